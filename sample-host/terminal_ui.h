// The sample host's UI for the component (fw::HostUi) on a terminal:
// - the confirmation that enables the review service: yes when the settings
//   enable it or with --yes, a y/N prompt when the input is a terminal, else
//   declined with a hint;
// - message boxes printed as lines (questions answered like the
//   confirmation);
// - the wait cursor as a spinner, and the progress dialog as a spinner with
//   its message, both only when the output is a terminal; otherwise the
//   progress messages are printed as lines.
// The spinner runs on a thread of its own while shown; nothing else does.
#ifndef VZ_SAMPLE_HOST_TERMINAL_UI_H_
#define VZ_SAMPLE_HOST_TERMINAL_UI_H_

#include <condition_variable>
#include <istream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework/host_ui.h"
#include "sample-host/console.h"

namespace vzhost {

class TerminalHostUi : public fw::HostUi {
 public:
  // input: where a prompt's answer is read; only used when interactive.
  TerminalHostUi(Console& console, std::istream& input, bool assumeYes, bool interactive);
  ~TerminalHostUi() override;
  TerminalHostUi(const TerminalHostUi&) = delete;
  TerminalHostUi& operator=(const TerminalHostUi&) = delete;

  int ShowConfirmation(CWnd* parent) override;
  int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void ProgressStart(fw::ProgressDialogId dialog, CWnd* parent) override;
  void ProgressShowCancelButton(fw::ProgressDialogId dialog, int show) override {}
  void ProgressSetMarquee(fw::ProgressDialogId dialog, int on) override {}
  void ProgressShowMessage(fw::ProgressDialogId dialog, const std::wstring& text,
                           unsigned type) override;
  void ProgressStop(fw::ProgressDialogId dialog) override;
  void ProgressClosed(fw::ProgressDialogId dialog) override;

  // A progress line of the host's own ("sending 3 of 6 changes"), shown by
  // the spinner instead of its label while not empty, whether or not the
  // component shows a wait; terminal only. Empty ends it.
  void SetProgressDetail(const std::string& detail);

  // Named in the confirmation prompt.
  void SetServiceAddress(const std::string& address);
  // The settings enable the service already: the confirmation answers yes
  // without asking.
  void SetServiceEnabled(bool enabled);
  // The message box texts shown so far, in order.
  std::vector<std::wstring> Messages() const;
  std::size_t MessageCount() const;
  // How many confirmations were declined so far.
  int Declined() const;

 private:
  bool AskYesNo(const std::string& question);
  // Starts or stops the spinner to match the wait depth and the dialogs.
  void UpdateSpinnerLocked(std::unique_lock<std::mutex>& lock);
  void SpinnerLoop();

  Console& console_;
  std::istream& input_;
  const bool assumeYes_;
  const bool interactive_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string address_;
  bool enabled_ = false;
  std::vector<std::wstring> messages_;
  int declined_ = 0;
  int waitDepth_ = 0;
  std::vector<fw::ProgressDialogId> dialogs_;  // started, not yet stopped
  std::string label_ = "working";
  std::string detail_;
  bool spinning_ = false;
  std::thread spinner_;
};

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_TERMINAL_UI_H_
