/*
 * Serialises what several threads write to an output and an error stream, so that lines do not
 * mix. The public writers take the one mutex, then go through WriteLines or PutLines, which clear
 * a standing transient line, indent and prefix the text. Indentation, the quiet and verbose
 * switches and the transient flag are shared state under that mutex; helpers called with it held
 * must not lock it again.
 */
#include "sample-host/console.h"

#include <cstdlib>
#include <cstring>

namespace vzhost {

Console::Console(std::ostream& out, std::ostream& err, bool terminal)
    : out_(out), err_(err), terminal_(terminal) {}

void Console::WriteLines(std::ostream& stream, const std::string& prefix, const std::string& text) {
  PutLines(stream, prefix, text);
  stream.flush();
}

// Needs mutex_ held. The body runs at least once, so empty text still writes one line, while a
// final line end adds none: "a\n" is one line. Later lines get blanks as wide as the prefix, seven
// under "error: ".
void Console::PutLines(std::ostream& stream, const std::string& prefix, const std::string& text) {
  ClearTransientLocked();
  const std::string indent(static_cast<std::size_t>(indent_) * 2, ' ');
  std::size_t begin = 0;
  do {
    const std::size_t end = text.find('\n', begin);
    const std::string line =
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    stream << indent << (begin == 0 ? prefix : std::string(prefix.size(), ' ')) << line << "\n";
    begin = end == std::string::npos ? std::string::npos : end + 1;
  } while (begin != std::string::npos && begin < text.size());
}

void Console::Say(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (quiet_) return;
  WriteLines(out_, "", text);
}

void Console::Data(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  WriteLines(out_, "", text);
}

void Console::Data(const std::vector<std::string>& texts) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& text : texts) PutLines(out_, "", text);
  out_.flush();
}

void Console::Error(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An error written to the same stream as the narration keeps its place in it.
  if (&err_ != &out_) out_.flush();
  // No colour here: the error stream may be a file while the output is a
  // terminal.
  WriteLines(err_, "error: ", text);
}

void Console::Trace(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!verbose_) return;
  // The extra level is added and taken back under one lock, so another thread's line cannot pick
  // it up.
  ++indent_;
  WriteLines(out_, "", text);
  --indent_;
}

void Console::Prompt(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearTransientLocked();
  out_ << std::string(static_cast<std::size_t>(indent_) * 2, ' ') << text;
  out_.flush();
}

void Console::ShowTransient(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!terminal_ || quiet_) return;
  // Back to the first column and erase to the line's end. No line end follows, so transient_ must
  // record that the line is still open.
  out_ << "\r\033[K" << text;
  out_.flush();
  transient_ = true;
}

void Console::ClearTransient() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearTransientLocked();
}

// Needs mutex_ held; the mutex is not recursive, so members that hold it call this and not
// ClearTransient.
void Console::ClearTransientLocked() {
  if (!transient_) return;
  out_ << "\r\033[K";
  out_.flush();
  transient_ = false;
}

void Console::SetVerbose(bool verbose) {
  std::lock_guard<std::mutex> lock(mutex_);
  verbose_ = verbose;
}

bool Console::verbose() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return verbose_;
}

void Console::SetQuiet(bool quiet) {
  std::lock_guard<std::mutex> lock(mutex_);
  quiet_ = quiet;
}

bool Console::quiet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return quiet_;
}

void Console::SetColour(bool colour) {
  std::lock_guard<std::mutex> lock(mutex_);
  colour_ = colour;
}

// The lock covers just the read of colour_; the rest works on the arguments.
std::string Console::Paint(const std::string& text, Colour colour) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!colour_) return text;
  }
  const char* code = "1";
  switch (colour) {
    case Colour::kBold:
      code = "1";
      break;
    case Colour::kRed:
      code = "31";
      break;
    case Colour::kGreen:
      code = "32";
      break;
    case Colour::kYellow:
      code = "33";
      break;
    case Colour::kDim:
      code = "2";
      break;
  }
  // The closing code resets all attributes, so painted text placed inside other painted text ends
  // the outer colour too.
  return std::string("\033[") + code + "m" + text + "\033[0m";
}

// An unset TERM does not rule colour out.
bool Console::ColourWanted(bool terminal) {
  if (!terminal) return false;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

// The level belongs to the console, not to a thread, so lines from other threads move in as well.
// The console must outlive this object.
Console::Indent::Indent(Console& console) : console_(console) {
  std::lock_guard<std::mutex> lock(console_.mutex_);
  ++console_.indent_;
}

Console::Indent::~Indent() {
  std::lock_guard<std::mutex> lock(console_.mutex_);
  --console_.indent_;
}

}  // namespace vzhost
