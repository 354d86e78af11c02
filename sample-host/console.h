// Where the sample host writes: ordinary lines (the narration, which -q
// silences), data lines (what a command was asked to print, never silenced),
// error lines, and (when asked for) a trace of the bus traffic. Colour is used
// only on a terminal and never when NO_COLOR is set. On a terminal a transient line (the
// wait spinner) may stand at the bottom; any other line first clears it.
// Safe to call from any thread.
#ifndef VZ_SAMPLE_HOST_CONSOLE_H_
#define VZ_SAMPLE_HOST_CONSOLE_H_

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vzhost {

class Console {
 public:
  // terminal: out is a terminal (spinners and prompts may be shown there).
  Console(std::ostream& out, std::ostream& err, bool terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Each line of text, at the current indentation; nothing when quiet.
  void Say(const std::string& text);
  // Like Say, but also when quiet: the data the command prints.
  void Data(const std::string& text);
  // Data of each text in turn, written out once at the end: a long listing
  // costs one write, not one per line.
  void Data(const std::vector<std::string>& texts);
  // "error: " and the text, on the error stream.
  void Error(const std::string& text);
  // Only when verbose: the text, one level further in.
  void Trace(const std::string& text);
  // A prompt: the text without a line end, on out.
  void Prompt(const std::string& text);
  // Terminal only: replaces the transient line.
  void ShowTransient(const std::string& text);
  void ClearTransient();

  void SetVerbose(bool verbose);
  bool verbose() const;
  void SetQuiet(bool quiet);
  bool quiet() const;
  // Colour on (a terminal and NO_COLOR unset or empty) or off.
  void SetColour(bool colour);

  enum class Colour { kBold, kRed, kGreen, kYellow, kDim };
  // The text in that colour when colour is on, else as it is.
  std::string Paint(const std::string& text, Colour colour) const;
  // True for a terminal output without NO_COLOR (or with it empty) and with
  // TERM other than "dumb".
  static bool ColourWanted(bool terminal);
  bool terminal() const { return terminal_; }

  // Indents the lines written while it lives by two more blanks.
  class Indent {
   public:
    explicit Indent(Console& console);
    ~Indent();
    Indent(const Indent&) = delete;
    Indent& operator=(const Indent&) = delete;

   private:
    Console& console_;
  };

 private:
  // PutLines, then the stream flushed.
  void WriteLines(std::ostream& stream, const std::string& prefix, const std::string& text);
  // Each line of text, indented, the first after prefix; not flushed.
  void PutLines(std::ostream& stream, const std::string& prefix, const std::string& text);
  void ClearTransientLocked();

  mutable std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  const bool terminal_;
  bool verbose_ = false;
  bool quiet_ = false;
  bool colour_ = false;
  int indent_ = 0;
  bool transient_ = false;
};

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_CONSOLE_H_
