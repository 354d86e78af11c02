// Sign-in, and the progress dialog with its messages.
#include <cstdint>
#include <memory>
#include <string>

#include "component/monitor.h"
#include "component/rs_component.h"
#include "component/service_status.h"
#include "platform/client/client.h"
#include "platform/framework/critical_section.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/status.h"
#include "platform/framework/string_table.h"
#include "platform/utility/confirmation.h"

namespace {

constexpr int kProgressRange = 100;

}  // namespace

fw::Status RSComponent::SignIn() {
  wn::Client& client = wn::Client::instance();
  if (client.signedIn == 1) return fw::Status::Ok();
  const std::uint16_t status = client.authenticate(m_strSignInText);
  {
    // A fresh sign-in lets the monitor start checking.
    CCriticalSectionGuard guard(m_pShared->lock);
    m_pShared->notifyFlag = 0;
  }
  // The sign-in state decides; the request's answer says why it failed.
  if (client.signedIn == 1) return fw::Status::Ok();
  FW_RETURN_IF_ERROR(ServiceCallStatus(client, status));
  return fw::Status(fw::Status::Code::kUnavailable, 0, "not signed in to the service");
}

fw::Status RSComponent::SignInInteractive() {
  if (wn::Client::instance().signedIn == 1) return fw::Status::Ok();
  if (wn::ShowConfirmationForWendrelServicesEx(fw::GetMainWnd()) < 0) {
    return fw::Status(fw::Status::Code::kRefused, 0, "the user did not confirm the service");
  }
  return SignIn();
}

bool RSComponent::Authenticate() {
  return fw::NoExceptionLeaves<bool>(false, [&] { return SignIn().ok(); });
}

bool RSComponent::AuthenticateEx() { return EnsureSignedInInteractive(); }

bool RSComponent::EnsureSignedInInteractive() {
  return fw::NoExceptionLeaves<bool>(false, [&] { return SignInInteractive().ok(); });
}

void RSComponent::ShowProgressDlg(CWnd* parent) {
  fw::NoExceptionLeaves([&] {
    m_pProgressDlg.reset();
    m_pProgressDlg = std::make_unique<CProgressDialog>(parent);
    m_pProgressDlg->Start();
    m_pProgressDlg->ShowCancelButton(0);
    m_pProgressDlg->SetMarquee(1);
    m_pProgressDlg->m_nRange = kProgressRange;
  });
}

void RSComponent::StopProgressDlg() {
  fw::NoExceptionLeaves([&] {
    if (m_pProgressDlg) m_pProgressDlg->Stop();
  });
  m_pProgressDlg.reset();
}

void RSComponent::ShowMessage(unsigned id, unsigned type, bool unused) {
  if (!m_pProgressDlg) return;
  fw::NoExceptionLeaves([&] {
    CString text(fw::LoadString(id));
    ShowMessage(text, type, unused);
  });
}

void RSComponent::ShowMessage(CString& text, unsigned type, bool unused) {
  if (!m_pProgressDlg) return;
  fw::NoExceptionLeaves([&] { m_pProgressDlg->ShowMessage(text.str(), type); });
}
