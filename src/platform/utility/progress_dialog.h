// The host library's progress dialog. It draws nothing itself: every call is
// passed, with the dialog's id, to the host-UI seam that was installed when
// the dialog was made, so one dialog always talks to one UI.
#ifndef VZ_PLATFORM_UTILITY_PROGRESS_DIALOG_H_
#define VZ_PLATFORM_UTILITY_PROGRESS_DIALOG_H_

#include <memory>
#include <string>

#include "platform/framework/host_ui.h"
#include "platform/framework/window.h"

class CProgressDialog {
 public:
  explicit CProgressDialog(CWnd* parent = nullptr);
  // Tells the UI the dialog is gone (ProgressClosed), whether or not Stop
  // was called.
  ~CProgressDialog();
  CProgressDialog(const CProgressDialog&) = delete;
  CProgressDialog& operator=(const CProgressDialog&) = delete;

  void Start();
  void ShowCancelButton(int show);
  void SetMarquee(int on);
  void ShowMessage(const std::wstring& text, unsigned type);
  void Stop();

  fw::ProgressDialogId GetId() const { return id_; }
  CWnd* GetParent() const { return parent_; }

  // The extent of the dialog's bar; what it means is the host's business.
  int m_nRange = 0;

 private:
  CWnd* parent_;
  fw::ProgressDialogId id_;
  std::shared_ptr<fw::HostUi> ui_;
};

#endif  // VZ_PLATFORM_UTILITY_PROGRESS_DIALOG_H_
