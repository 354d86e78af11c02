/*
 * Answers the host's confirmations, message boxes and progress calls on a terminal. Questions are
 * settled by assumeYes_, by a line of input when interactive_, or by a fixed fallback. Wait
 * cursors, progress dialogs and the detail text are separate reasons to show one spinner: each
 * change goes through UpdateSpinnerLocked, which starts or ends the thread running SpinnerLoop.
 * One mutex guards the shared state and is released around console output, input and joins.
 */
#include "sample-host/terminal_ui.h"

#include <algorithm>
#include <chrono>

#include "platform/framework/text_convert.h"

namespace vzhost {

namespace {

constexpr std::chrono::milliseconds kSpinnerStep(120);
constexpr const char* kFrames[] = {"|", "/", "-", "\\"};

std::string Kind(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return "[error] ";
    case MB_ICONWARNING:
      return "[warning] ";
    case MB_ICONQUESTION:
      return "[question] ";
    default:
      return "[message] ";
  }
}

}  // namespace

TerminalHostUi::TerminalHostUi(Console& console, std::istream& input, bool assumeYes,
                               bool interactive)
    : console_(console), input_(input), assumeYes_(assumeYes), interactive_(interactive) {}

// Removes every reason to spin, so that UpdateSpinnerLocked stops and joins the thread; destroying
// a std::thread that is still joinable would end the program.
TerminalHostUi::~TerminalHostUi() {
  std::unique_lock<std::mutex> lock(mutex_);
  waitDepth_ = 0;
  dialogs_.clear();
  detail_.clear();
  UpdateSpinnerLocked(lock);
}

void TerminalHostUi::SetServiceAddress(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  address_ = address;
}

// Only the four exact spellings below mean yes. An empty line, any other text and the end of input
// all mean no.
bool TerminalHostUi::AskYesNo(const std::string& question) {
  console_.Prompt(question + " [y/N] ");
  std::string answer;
  if (!std::getline(input_, answer)) {
    console_.Say("");
    return false;
  }
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

void TerminalHostUi::SetServiceEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = enabled;
}

// Returns 0 to go ahead and -1 to decline. The address is copied under the lock, so waiting for an
// answer does not block the other methods.
int TerminalHostUi::ShowConfirmation(CWnd* parent) {
  std::string address;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The user enabled the service in the settings; asking again would only
    // stand in the way of a sign-in they already chose.
    if (enabled_) return 0;
    address = address_.empty() ? std::string("the review service") : address_;
  }
  if (assumeYes_) {
    console_.Say("Enabling the review service at " + address + " (--yes).");
    return 0;
  }
  if (interactive_ && AskYesNo("The review service at " + address +
                               " is not enabled in the settings. Sign in to it now?")) {
    return 0;
  }
  if (!interactive_) {
    console_.Say("The review service at " + address +
                 " is not enabled in the settings; pass --yes to sign in to it anyway.");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++declined_;
  return -1;
}

// The text is recorded before any answer is sought, so Messages also includes boxes answered
// automatically. An interactive user is offered only yes or no, even for MB_YESNOCANCEL.
int TerminalHostUi::MessageBox(const std::wstring& text, const std::wstring& caption,
                               unsigned type) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(text);
  }
  const unsigned buttons = type & MB_TYPEMASK;
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
    if (assumeYes_) {
      console_.Say(Kind(type) + fw::ToUtf8(text) + " (yes)");
      return IDYES;
    }
    if (interactive_) return AskYesNo(fw::ToUtf8(text)) ? IDYES : IDNO;
  }
  console_.Say(Kind(type) + fw::ToUtf8(text));
  return fw::DefaultMessageBoxResult(type);
}

void TerminalHostUi::BeginWaitCursor() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waitDepth_;
  UpdateSpinnerLocked(lock);
}

void TerminalHostUi::EndWaitCursor() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An end without a matching begin is ignored, so it cannot cancel out a later begin.
  if (waitDepth_ > 0) --waitDepth_;
  UpdateSpinnerLocked(lock);
}

void TerminalHostUi::ProgressStart(fw::ProgressDialogId dialog, CWnd* parent) {
  std::unique_lock<std::mutex> lock(mutex_);
  dialogs_.push_back(dialog);
  UpdateSpinnerLocked(lock);
}

void TerminalHostUi::ProgressShowMessage(fw::ProgressDialogId dialog, const std::wstring& text,
                                         unsigned type) {
  const std::string message = fw::ToUtf8(text);
  std::unique_lock<std::mutex> lock(mutex_);
  label_ = message;
  // Nothing wakes the spinner for a new label, so a running one shows it with its next frame,
  // about 120 ms later at most.
  if (console_.terminal()) return;  // the spinner shows it
  lock.unlock();
  console_.Say("... " + message);
}

void TerminalHostUi::ProgressStop(fw::ProgressDialogId dialog) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Removes every entry with this id, so one stop ends a dialog that was started twice, and
  // stopping an unknown one changes nothing.
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
  if (dialogs_.empty()) label_ = "working";
  UpdateSpinnerLocked(lock);
}

void TerminalHostUi::ProgressClosed(fw::ProgressDialogId dialog) { ProgressStop(dialog); }

std::vector<std::wstring> TerminalHostUi::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::size_t TerminalHostUi::MessageCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

int TerminalHostUi::Declined() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return declined_;
}

void TerminalHostUi::SetProgressDetail(const std::string& detail) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (detail_ == detail) return;
  detail_ = detail;
  wake_.notify_all();  // shown at once, not at the next frame
  UpdateSpinnerLocked(lock);
}

// Call with the lock held. It is held again on return but may be released in between, so callers
// must not rely on guarded state read before the call.
void TerminalHostUi::UpdateSpinnerLocked(std::unique_lock<std::mutex>& lock) {
  const bool wanted =
      console_.terminal() && (waitDepth_ > 0 || !dialogs_.empty() || !detail_.empty());
  if (wanted && !spinning_) {
    if (spinner_.joinable()) {
      // A spinner told to stop that has not ended yet: let it end first.
      lock.unlock();
      spinner_.join();
      lock.lock();
    }
    spinning_ = true;
    spinner_ = std::thread([this]() { SpinnerLoop(); });
  } else if (!wanted && spinning_) {
    spinning_ = false;
    wake_.notify_all();
    // Moved to a local first, so a thread that starts a new spinner while the lock is released
    // finds spinner_ free. The join must run unlocked, because SpinnerLoop needs the mutex to see
    // that spinning_ is false.
    std::thread finished = std::move(spinner_);
    lock.unlock();
    finished.join();
    // Cleared only after the join, when the ended loop can no longer draw another frame.
    console_.ClearTransient();
    lock.lock();
  }
}

void TerminalHostUi::SpinnerLoop() {
  std::size_t frame = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (spinning_) {
    // The detail text takes precedence over the label. It is copied because both may change while
    // the lock is released for drawing.
    const std::string shown = detail_.empty() ? label_ : detail_;
    const std::string text = std::string(kFrames[frame % 4]) + " " + shown + "...";
    lock.unlock();
    console_.ShowTransient(text);
    lock.lock();
    ++frame;
    // Ends early when the spinner is stopped or its text changes; a wake-up for any other reason
    // goes back to waiting, so the frames keep their pace.
    wake_.wait_for(lock, kSpinnerStep, [this, &shown]() {
      return !spinning_ || (detail_.empty() ? label_ : detail_) != shown;
    });
  }
}

}  // namespace vzhost
