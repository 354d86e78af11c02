/*
 * Relays a progress dialog's calls to the host UI under an id drawn from a process-wide counter at
 * construction, ending with ProgressClosed from the destructor.
 */
#include "platform/utility/progress_dialog.h"

#include <atomic>

#include "platform/framework/no_exception.h"

namespace {
// Atomic, so that dialogs made on different threads get distinct ids; the first dialog gets 1.
std::atomic<fw::ProgressDialogId> g_next_id{1};
}  // namespace

CProgressDialog::CProgressDialog(CWnd* parent)
    : parent_(parent), id_(g_next_id.fetch_add(1)), ui_(fw::GetHostUi()) {}

CProgressDialog::~CProgressDialog() {
  // A destructor must not throw, whatever the host's UI does.
  fw::NoExceptionLeaves([&] { ui_->ProgressClosed(id_); });
}

void CProgressDialog::Start() { ui_->ProgressStart(id_, parent_); }

void CProgressDialog::ShowCancelButton(int show) { ui_->ProgressShowCancelButton(id_, show); }

void CProgressDialog::SetMarquee(int on) { ui_->ProgressSetMarquee(id_, on); }

void CProgressDialog::ShowMessage(const std::wstring& text, unsigned type) {
  ui_->ProgressShowMessage(id_, text, type);
}

void CProgressDialog::Stop() { ui_->ProgressStop(id_); }
