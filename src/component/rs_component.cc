// RSComponent's lifecycle, settings, store path and lock.
#include "component/rs_component.h"

#include <cpprest/base_uri.h>

#include <cctype>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "component/monitor.h"
#include "component/receiver/command_receiver.h"
#include "component/receiver/document_prefetch.h"
#include "platform/client/client.h"
#include "platform/framework/clock.h"
#include "platform/framework/critical_section.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/settings.h"
#include "store/cache.h"
#include "store/store_edits.h"

RSComponent* RSComponent::m_pInstance = nullptr;

namespace {

constexpr wchar_t kStoreFileName[] = L"vuvuzaZedod.json";
constexpr unsigned kMonitorStopWaitMs = 5000;
// Requests at once for the documents of the items Init reads, besides the
// one the editor's notification asks for on the host's thread.
constexpr std::size_t kPrefetchThreads = 5;

// A host name or IPv4 address (letters, digits, '-', '.'), or an IPv6
// literal in brackets. The URI parser itself takes "http://[::1" whole.
bool IsHostName(const std::string& host) {
  if (host.empty()) return false;
  const bool bracketed = host.front() == '[';
  if (bracketed && (host.size() < 3 || host.back() != ']')) return false;
  const std::string inner = bracketed ? host.substr(1, host.size() - 2) : host;
  for (char c : inner) {
    const bool alnum = std::isalnum(static_cast<unsigned char>(c)) != 0;
    const bool allowed =
        bracketed ? (std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.')
                  : (alnum || c == '-' || c == '.');
    if (!allowed) return false;
  }
  return true;
}

// The service address setting as a URI the client can use: an absolute http
// or https address with a host. Anything else is ignored, so a mistyped
// setting leaves the client's address as it was.
bool ServiceAddressFromSetting(const std::wstring& setting, web::uri* address) {
  const std::string text = fw::ToUtf8(setting);
  if (!web::uri::validate(text)) return false;
  web::uri uri(text);
  const std::string& scheme = uri.scheme();
  if ((scheme != "http" && scheme != "https") || !IsHostName(uri.host())) return false;
  *address = uri;
  return true;
}

// Deletes the review context that the module-level pointer names, if any.
void DeleteModuleReviewContext() {
  ReviewContext*& context = rs::detail::ModuleReviewContext();
  delete context;
  context = nullptr;
}

}  // namespace

RSComponent::RSComponent() {
  m_pShared = std::make_shared<rs::monitor::SharedState>(fw::CurrentClock());
  m_pShared->SetStorePath(RSJsonPath());
  m_pMonitorThread = rs::monitor::Start(m_pShared);
}

void RSComponent::ReleaseInBackground(web::json::value value) {
  const std::lock_guard<std::mutex> lock(m_releaseMutex);
  // One release at a time: the one before ends first.
  fw::JoinToEnd(&m_pReleaseThread);
  // The worker moves the tree out of the box, so it is taken apart there
  // whichever copy of the box is the last; without a worker the box still
  // holds it when it goes, here.
  auto box = std::make_shared<web::json::value>(std::move(value));
  m_pReleaseThread = fw::WorkerThread::Start([box]() -> int {
    const web::json::value released = std::move(*box);
    return 0;
  });
}

RSComponent::~RSComponent() {
  fw::NoExceptionLeaves([&] {
    {
      const std::lock_guard<std::mutex> lock(m_releaseMutex);
      fw::JoinToEnd(&m_pReleaseThread);
    }
    m_pProgressDlg.reset();
    if (m_pMonitorThread) {
      m_pShared->RequestStop();
      m_pMonitorThread->SetPriority(fw::ThreadPriority::kHighest);
      // A monitor still inside a service call after the wait is let go; it
      // holds its own reference to the shared state and touches nothing else
      // of this component.
      m_pMonitorThread->Join(kMonitorStopWaitMs);
    }
  });
  if (m_pInstance == this) m_pInstance = nullptr;
}

void RSComponent::Init(const std::wstring& clientCode, client_source source,
                       const std::wstring& projectPath, const std::wstring& storeFolder) {
  // Out of memory or a failure of the platform: whatever was made stays
  // consistent (Instance() is a whole component or null).
  fw::NoExceptionLeaves([&] {
    if (m_pInstance != nullptr) {
      // The old component's destructor stops its monitor before the receiver
      // goes, so that monitor cannot make a receiver again afterwards.
      RSComponent* previous = m_pInstance;
      m_pInstance = nullptr;
      delete previous;
      CVuvuzaZedodCommandReceiver::Destroy();
    }

    m_pInstance = new RSComponent();
    CVuvuzaZedodCommandReceiver::AquireInstance();

    DeleteModuleReviewContext();
    rs::detail::ModuleReviewContext() = new ReviewContext();
    m_pInstance->m_pReviewContext = rs::detail::ModuleReviewContext();

    m_pInstance->m_strClientCode = clientCode;
    m_pInstance->m_clientSource = source;
    m_pInstance->m_strProjectPath = projectPath;
    m_pInstance->SetStorePath(storeFolder);

    const std::wstring address = GetRegistryItem(
        wn::reg_key::PRODUCT_KEY, wn::reg_key::section::COMMON, wn::reg_key::value::WENDREL_PATH);
    web::uri uri;
    if (!address.empty() && ServiceAddressFromSetting(address, &uri)) wn::Client::instance(uri);

    const int enabled = GetRegistryItem(wn::reg_key::PRODUCT_KEY, wn::reg_key::section::COMMON,
                                        wn::reg_key::value::ENABLE_WENDREL_SERVICES, 0);
    if (enabled != 0) m_pInstance->Authenticate();

    // One read of the store gives the review items and the texts the views
    // are told; in the store's own form only the review items are parsed,
    // on several threads, and the editor's documents are asked for as their
    // items come out of the parse.
    std::shared_ptr<rs::DocumentPrefetch> prefetch;
    if (wn::Client::instance().signedIn == 1) {
      prefetch = std::make_shared<rs::DocumentPrefetch>(m_pInstance, kPrefetchThreads);
    }
    rs::cache::ReviewItemParsed offer;
    if (prefetch) {
      offer = [&prefetch](std::size_t index, std::size_t count, const web::json::value& item) {
        prefetch->Offer(index, count, item);
      };
    }
    web::json::value items = web::json::value::array();
    std::string itemsText;
    std::string reviewsText;
    const bool read = rs::cache::ReadReviewItemsWithTexts(m_pInstance->RSJsonPath(), &items,
                                                          &itemsText, &reviewsText, offer);
    if (prefetch) prefetch->Finish();
    if (read) {
      // Only this notification may take the answers; the prefetch's workers
      // end with it, before Init returns, however it is left.
      struct Withdraw {
        RSComponent* component;
        ~Withdraw() { component->m_pDocumentPrefetch.reset(); }
      } withdraw{m_pInstance};
      m_pInstance->m_pDocumentPrefetch = prefetch;
      NotifyReviewDataChange(std::move(items), std::move(itemsText), std::move(reviewsText));
    }
  });
}

RSComponent* RSComponent::Instance() { return m_pInstance; }

std::shared_ptr<rs::DocumentPrefetch> RSComponent::TakeDocumentPrefetch() {
  return std::move(m_pDocumentPrefetch);
}

void RSComponent::Finalize() {
  fw::NoExceptionLeaves([&] {
    // Quieten the monitor first, so that it does not make the receiver again
    // between its destruction here and this component's.
    if (m_pShared) m_pShared->RequestStop();
    CVuvuzaZedodCommandReceiver::Destroy();
    if (m_pInstance != nullptr && m_pInstance->m_pReviewContext != nullptr) {
      ReviewContext* context = m_pInstance->m_pReviewContext;
      m_pInstance->m_pReviewContext = nullptr;
      if (rs::detail::ModuleReviewContext() == context) rs::detail::ModuleReviewContext() = nullptr;
      delete context;
    }
    m_pInstance = nullptr;
  });
  delete this;
}

std::wstring RSComponent::GetStorePath() const { return m_strStoreFolder; }

void RSComponent::SetStorePath(const std::wstring& storeFolder) {
  m_strStoreFolder = storeFolder;
  m_pShared->SetStorePath(RSJsonPath());
}

std::wstring RSComponent::RSJsonPath() const { return m_strStoreFolder + L"/" + kStoreFileName; }

void RSComponent::Lock() { m_pShared->lock.Lock(); }

void RSComponent::Unlock() { m_pShared->lock.Unlock(); }

void RSComponent::SetNotifyFlag(int flag) {
  CCriticalSectionGuard guard(m_pShared->lock);
  m_pShared->notifyFlag = flag;
}

int RSComponent::GetNotifyFlag() const {
  CCriticalSectionGuard guard(m_pShared->lock);
  return m_pShared->notifyFlag;
}

std::wstring RSComponent::GetWatchedReviewId() const {
  CCriticalSectionGuard guard(m_pShared->lock);
  return m_pShared->watchedReviewId;
}
