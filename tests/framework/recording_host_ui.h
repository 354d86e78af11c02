// A host UI for tests that records every call as one line of text and gives
// the confirmation answer it was told to.
#ifndef VZ_TESTS_FRAMEWORK_RECORDING_HOST_UI_H_
#define VZ_TESTS_FRAMEWORK_RECORDING_HOST_UI_H_

#include <mutex>
#include <string>
#include <vector>

#include "platform/framework/host_ui.h"
#include "platform/framework/text_convert.h"

namespace vz_test {

// Each override formats its line first and then hands it to Record, so the lines stand in the
// order in which Record was reached. The lists are guarded by one mutex, which lets calls come
// from several threads.
class RecordingHostUi : public fw::HostUi {
 public:
  explicit RecordingHostUi(int confirmation_answer = 0, int message_box_answer = IDOK)
      : confirmation_answer_(confirmation_answer), message_box_answer_(message_box_answer) {}

  // The answer members are const, so they are read without the lock.
  int ShowConfirmation(CWnd* parent) override {
    Record("ShowConfirmation " + Window(parent));
    return confirmation_answer_;
  }
  int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) override {
    Record("MessageBox '" + fw::ToUtf8(text) + "' '" + fw::ToUtf8(caption) + "' " +
           std::to_string(type));
    return message_box_answer_;
  }
  void BeginWaitCursor() override { Record("BeginWaitCursor"); }
  void EndWaitCursor() override { Record("EndWaitCursor"); }
  void ProgressStart(fw::ProgressDialogId dialog, CWnd* parent) override {
    Record("Start " + Id(dialog) + " " + Window(parent));
  }
  void ProgressShowCancelButton(fw::ProgressDialogId dialog, int show) override {
    Record("ShowCancelButton " + Id(dialog) + " " + std::to_string(show));
  }
  void ProgressSetMarquee(fw::ProgressDialogId dialog, int on) override {
    Record("SetMarquee " + Id(dialog) + " " + std::to_string(on));
  }
  void ProgressShowMessage(fw::ProgressDialogId dialog, const std::wstring& text,
                           unsigned type) override {
    Record("ShowMessage " + Id(dialog) + " '" + fw::ToUtf8(text) + "' " + std::to_string(type));
  }
  void ProgressStop(fw::ProgressDialogId dialog) override { Record("Stop " + Id(dialog)); }
  void ProgressClosed(fw::ProgressDialogId dialog) override { Record("Closed " + Id(dialog)); }

  // Returns a copy made under the lock, so a test can inspect it while other threads go on
  // recording.
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // Public, so a test can put its own marks among the UI calls.
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }

 private:
  // Dialog ids vary from run to run; the first one met is written "#1", the
  // next "#2".
  std::string Id(fw::ProgressDialogId dialog) {
    // The lock is released on return, before the caller reaches Record. Holding it across both
    // would deadlock, since std::mutex cannot be taken twice by one thread.
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < dialogs_.size(); ++i) {
      // The number is the position in dialogs_ plus one: ids met in the order 40, 7, 40 are
      // written "#1", "#2", "#1".
      if (dialogs_[i] == dialog) return "#" + std::to_string(i + 1);
    }
    dialogs_.push_back(dialog);
    return "#" + std::to_string(dialogs_.size());
  }
  static std::string Window(CWnd* window) {
    // A title is put in quotes and the null case is not, so a window titled "(none)" still reads
    // differently.
    return window == nullptr ? "(none)" : "'" + fw::ToUtf8(window->GetTitle()) + "'";
  }

  const int confirmation_answer_;
  const int message_box_answer_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  // Entries are not removed when a dialog stops or closes, so its later lines keep the same
  // number. Reordering the list would change the numbers.
  std::vector<fw::ProgressDialogId> dialogs_;
};

}  // namespace vz_test

#endif  // VZ_TESTS_FRAMEWORK_RECORDING_HOST_UI_H_
