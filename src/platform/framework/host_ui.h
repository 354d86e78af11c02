// The host-UI seam: everything the component shows (message boxes, the
// confirmation prompt for the review service, the wait cursor and the
// progress dialog) goes through one interface that a host, or a test,
// installs. Without one the default UI shows nothing, answers message boxes
// with their safe choice and declines the confirmation.
#ifndef VZ_PLATFORM_FRAMEWORK_HOST_UI_H_
#define VZ_PLATFORM_FRAMEWORK_HOST_UI_H_

#include <memory>
#include <string>

#include "platform/framework/window.h"

// Message box types: one button set, optionally combined with one icon.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_TYPEMASK = 0xF;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;

// Message box answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

namespace fw {

// Names one progress dialog object for the whole of its life; ids are never
// reused within a process.
using ProgressDialogId = unsigned long long;

// What a host supplies. Called on the host's thread; implementations must
// not throw.
class HostUi {
 public:
  virtual ~HostUi() = default;

  // Asks the user to enable the review service. A negative result means
  // the user declined; zero or more means go on.
  virtual int ShowConfirmation(CWnd* parent) = 0;
  // Shows a message box; returns the answer (IDOK, IDYES, ...). An empty
  // caption lets the host choose its own.
  virtual int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) = 0;
  // Calls come in pairs, possibly nested.
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // The progress dialog's life: Start shows it over parent (may be null),
  // Stop ends it, Closed says the dialog object is gone (with or without a
  // Stop before). The other calls change what a started dialog shows.
  virtual void ProgressStart(ProgressDialogId dialog, CWnd* parent) = 0;
  virtual void ProgressShowCancelButton(ProgressDialogId dialog, int show) = 0;
  virtual void ProgressSetMarquee(ProgressDialogId dialog, int on) = 0;
  virtual void ProgressShowMessage(ProgressDialogId dialog, const std::wstring& text,
                                   unsigned type) = 0;
  virtual void ProgressStop(ProgressDialogId dialog) = 0;
  virtual void ProgressClosed(ProgressDialogId dialog) = 0;
};

// The answer of a message box nobody saw: OK for a lone OK button, else the
// choice that changes nothing (Cancel, No, Abort).
int DefaultMessageBoxResult(unsigned type);

// Shows nothing. Fakes may derive from it and override what they observe.
class DefaultHostUi : public HostUi {
 public:
  int ShowConfirmation(CWnd* parent) override;  // -1: declined
  int MessageBox(const std::wstring& text, const std::wstring& caption,
                 unsigned type) override;  // DefaultMessageBoxResult(type)
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void ProgressStart(ProgressDialogId dialog, CWnd* parent) override {}
  void ProgressShowCancelButton(ProgressDialogId dialog, int show) override {}
  void ProgressSetMarquee(ProgressDialogId dialog, int on) override {}
  void ProgressShowMessage(ProgressDialogId dialog, const std::wstring& text,
                           unsigned type) override {}
  void ProgressStop(ProgressDialogId dialog) override {}
  void ProgressClosed(ProgressDialogId dialog) override {}
};

// The installed UI, or the default one; never null. Callers keep the
// returned pointer for a whole exchange (a Begin/End pair, a dialog's life),
// so a UI replaced meanwhile stays alive until they are done with it.
std::shared_ptr<HostUi> GetHostUi();

// Installs ui (null means the default) and returns the UI it replaces.
// Safe from any thread.
std::shared_ptr<HostUi> InstallHostUi(std::shared_ptr<HostUi> ui);

// Puts the default UI back.
void UninstallHostUi();

// Installs a UI for the object's lifetime, then puts back the one it replaced.
class ScopedHostUi {
 public:
  explicit ScopedHostUi(std::shared_ptr<HostUi> ui) : previous_(InstallHostUi(std::move(ui))) {}
  ~ScopedHostUi() { InstallHostUi(std::move(previous_)); }
  ScopedHostUi(const ScopedHostUi&) = delete;
  ScopedHostUi& operator=(const ScopedHostUi&) = delete;

 private:
  std::shared_ptr<HostUi> previous_;
};

}  // namespace fw

// Shows the wait cursor for the object's lifetime, through the UI that was
// installed when it was made.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  std::shared_ptr<fw::HostUi> ui_;
};

// Shows a message box with the host's caption; returns the answer.
int AfxMessageBox(const std::wstring& text, unsigned type = MB_OK);
// The same with the text of a string table id (an empty text for an unknown id).
int AfxMessageBox(unsigned string_id, unsigned type = MB_OK);

#endif  // VZ_PLATFORM_FRAMEWORK_HOST_UI_H_
