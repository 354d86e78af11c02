#include "component/monitor.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "component/receiver/command_receiver.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "platform/bus/command_manager.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/framework/json_member.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"
#include "store/store_keys.h"

namespace rs {
namespace monitor {

namespace {

using wn::kStatusOk;

// The annotation count of one review item.
std::size_t ItemCount(const web::json::value& item) {
  static const utility::string_t kAnnotations = fw::ToUtf8(rs::element::ANNOTATIONS);
  const web::json::value* annotations = fw::FindMember(item, kAnnotations);
  if (annotations == nullptr || !annotations->is_array()) return 0;
  std::size_t count = annotations->size();
  for (const web::json::value& annotation : annotations->as_array()) {
    if (!annotation.is_null()) count += fw::ArraySize(annotation, wn::api::params::COMMENTS);
  }
  return count;
}

// One cycle's checks and, when the counts differ, the post.
void RunCycle(SharedState& state) {
  std::wstring reviewId;
  int notifyFlag = 0;
  {
    CCriticalSectionGuard guard(state.lock);
    reviewId = state.watchedReviewId;
    notifyFlag = state.notifyFlag;
  }
  if (notifyFlag != 0) return;

  wn::Client& client = wn::Client::instance();
  if (client.signedIn != 1 || reviewId.empty()) return;

  web::json::value serviceItems = web::json::value::array();
  if (client.getReviewItems(reviewId, serviceItems) != kStatusOk) return;

  web::json::value storeItems = web::json::value::array();
  if (!rs::cache::ReadJSONFile(state.StorePath(), rs::cache::Element::ReviewItems, &storeItems)) {
    return;
  }
  if (ReviewAnnotationCount(storeItems, reviewId) == AnnotationCount(serviceItems)) return;

  // From the stop check to the post, RequestStop waits: a component that
  // stopped its monitor never sees a receiver made or a command posted
  // by it afterwards.
  std::lock_guard<std::mutex> post(state.postMutex);
  if (state.stop.IsSet()) return;
  hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance;
  if (manager == nullptr) return;
  CVuvuzaZedodCommandReceiver::AquireInstance();
  auto argument = std::make_unique<wn::CVuvuzaZedodDataChangeArgument>(serviceItems);
  hsk::CCommandContext context(wn::command_names::REFRESH_NEEDED);
  context.SetArgument(argument.release());
  manager->DoCommandInMainThread(context);
}

}  // namespace

void SharedState::SetStorePath(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(pathMutex_);
  storePath_ = path;
}

std::wstring SharedState::StorePath() const {
  std::lock_guard<std::mutex> guard(pathMutex_);
  return storePath_;
}

void SharedState::RequestStop() {
  stop.Set();
  std::lock_guard<std::mutex> wait_for_post(postMutex);
}

std::size_t AnnotationCount(const web::json::value& items) {
  if (!items.is_array()) return 0;
  std::size_t count = 0;
  for (const web::json::value& item : items.as_array()) {
    if (!item.is_null()) count += ItemCount(item);
  }
  return count;
}

std::size_t ReviewAnnotationCount(const web::json::value& items, const std::wstring& reviewId) {
  if (!items.is_array()) return 0;
  const std::string wanted = fw::ToUtf8(reviewId);
  std::size_t count = 0;
  for (const web::json::value& item : items.as_array()) {
    const web::json::value* id = fw::FindMember(item, wn::api::params::REVIEW_ID);
    if (id != nullptr && id->is_string() && id->as_string() == wanted) count += ItemCount(item);
  }
  return count;
}

int Run(const std::shared_ptr<SharedState>& state) {
  while (!state->stop.IsSet()) {
    try {
      RunCycle(*state);
    } catch (...) {
      // Malformed data or a failure of the platform skips this cycle only.
    }
    try {
      if (state->clock->Pause(state->stop, std::chrono::milliseconds(kDefaultPauseMs))) break;
    } catch (...) {
      // A clock that fails to pause: pause on the stop signal itself.
      if (state->stop.WaitFor(kDefaultPauseMs)) break;
    }
  }
  return 0;
}

std::unique_ptr<fw::WorkerThread> Start(const std::shared_ptr<SharedState>& state) {
  // The thread keeps its own reference to the state, so the state outlives
  // the component when the thread does.
  return fw::WorkerThread::Start([state]() { return Run(state); }, fw::ThreadPriority::kLowest);
}

}  // namespace monitor
}  // namespace rs
