// Sign-in, and the progress dialog with its messages.
#include <memory>
#include <string>

#include "component/monitor.h"
#include "component/rs_component.h"
#include "platform/client/client.h"
#include "platform/framework/critical_section.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/string_table.h"
#include "platform/utility/confirmation.h"

namespace {

constexpr int kProgressRange = 100;

}  // namespace

bool RSComponent::Authenticate() {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    wn::Client& client = wn::Client::instance();
    if (client.signedIn == 1) return true;
    // The status is not looked at: the sign-in state says it all.
    client.authenticate(m_strSignInText);
    {
      // A fresh sign-in lets the monitor start checking.
      CCriticalSectionGuard guard(m_pShared->lock);
      m_pShared->notifyFlag = 0;
    }
    return client.signedIn == 1;
  });
}

bool RSComponent::AuthenticateEx() { return EnsureSignedInInteractive(); }

bool RSComponent::EnsureSignedInInteractive() {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    if (wn::Client::instance().signedIn == 1) return true;
    if (wn::ShowConfirmationForWendrelServicesEx(fw::GetMainWnd()) < 0) return false;
    return Authenticate();
  });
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
  try {
    if (m_pProgressDlg) m_pProgressDlg->Stop();
  } catch (...) {
  }
  m_pProgressDlg.reset();
}

void RSComponent::ShowMessage(unsigned id, unsigned type, bool unused) {
  if (!m_pProgressDlg) return;
  try {
    CString text(fw::LoadString(id));
    ShowMessage(text, type, unused);
  } catch (...) {
  }
}

void RSComponent::ShowMessage(CString& text, unsigned type, bool unused) {
  if (!m_pProgressDlg) return;
  try {
    m_pProgressDlg->ShowMessage(text.str(), type);
  } catch (...) {
  }
}
