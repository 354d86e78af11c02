#include "platform/framework/host_ui.h"

#include <mutex>
#include <utility>

#include "platform/framework/no_exception.h"
#include "platform/framework/string_table.h"

namespace fw {

namespace {

// The one installed UI of the process; the seam's singleton.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<HostUi> installed;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();  // never destroyed: usable during exit
  return *registry;
}

std::shared_ptr<HostUi> DefaultUi() {
  static const std::shared_ptr<HostUi>* ui =
      new std::shared_ptr<HostUi>(std::make_shared<DefaultHostUi>());
  return *ui;
}

}  // namespace

int DefaultMessageBoxResult(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      return IDOK;
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:  // OK/Cancel, Yes/No/Cancel, Retry/Cancel and unknown sets
      return IDCANCEL;
  }
}

int DefaultHostUi::ShowConfirmation(CWnd* parent) { return -1; }

int DefaultHostUi::MessageBox(const std::wstring& text, const std::wstring& caption,
                              unsigned type) {
  return DefaultMessageBoxResult(type);
}

std::shared_ptr<HostUi> GetHostUi() {
  Registry& registry = GetRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.installed) return registry.installed;
  }
  return DefaultUi();
}

std::shared_ptr<HostUi> InstallHostUi(std::shared_ptr<HostUi> ui) {
  Registry& registry = GetRegistry();
  std::shared_ptr<HostUi> previous;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    previous = std::exchange(registry.installed, std::move(ui));
  }
  // The previous UI may be released here, outside the lock, by our caller.
  return previous ? previous : DefaultUi();
}

void UninstallHostUi() { InstallHostUi(nullptr); }

}  // namespace fw

CWaitCursor::CWaitCursor() : ui_(fw::GetHostUi()) { ui_->BeginWaitCursor(); }

CWaitCursor::~CWaitCursor() {
  // A destructor must not throw, whatever the host's UI does.
  fw::NoExceptionLeaves([&] { ui_->EndWaitCursor(); });
}

int AfxMessageBox(const std::wstring& text, unsigned type) {
  return fw::GetHostUi()->MessageBox(text, std::wstring(), type);
}

int AfxMessageBox(unsigned string_id, unsigned type) {
  return AfxMessageBox(fw::LoadString(string_id), type);
}
