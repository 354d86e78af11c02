#include "component/monitor.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "component/receiver/command_receiver.h"
#include "component/service_status.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "platform/bus/command_manager.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/framework/json_member.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"
#include "store/store_keys.h"
#include "store/store_lock.h"

namespace rs {
namespace monitor {

namespace {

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

}  // namespace

fw::Status RunCycle(SharedState& state) {
  std::wstring reviewId;
  int notifyFlag = 0;
  {
    CCriticalSectionGuard guard(state.lock);
    reviewId = state.watchedReviewId;
    notifyFlag = state.notifyFlag;
  }
  if (notifyFlag != 0) return fw::Status::Ok();

  wn::Client& client = wn::Client::instance();
  if (client.signedIn != 1 || reviewId.empty()) return fw::Status::Ok();

  web::json::value serviceItems = web::json::value::array();
  FW_RETURN_IF_ERROR(ServiceCallStatus(client, client.getReviewItems(reviewId, serviceItems)));

  web::json::value storeItems = web::json::value::array();
  {
    const rs::cache::StoreFailureWatch watch;
    if (!rs::cache::ReadJSONFile(state.StorePath(), rs::cache::Element::ReviewItems, &storeItems)) {
      return watch.Failure(
          fw::Status(fw::Status::Code::kReadError, 0, "the store could not be read"));
    }
  }
  if (ReviewAnnotationCount(storeItems, reviewId) == AnnotationCount(serviceItems)) {
    return fw::Status::Ok();
  }

  // From the stop check to the post, RequestStop waits: a component that
  // stopped its monitor never sees a receiver made or a command posted
  // by it afterwards.
  std::lock_guard<std::mutex> post(state.postMutex);
  if (state.stop.IsSet()) return fw::Status::Ok();
  hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance;
  if (manager == nullptr) {
    return fw::Status(fw::Status::Code::kUnavailable, 0, "no command manager to post to");
  }
  CVuvuzaZedodCommandReceiver::AquireInstance();
  auto argument = std::make_unique<wn::CVuvuzaZedodDataChangeArgument>(serviceItems);
  hsk::CCommandContext context(wn::command_names::REFRESH_NEEDED);
  context.SetArgument(argument.release());
  manager->DoCommandInMainThread(context);
  return fw::Status::Ok();
}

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
    // A failed cycle, malformed data or a failure of the platform included,
    // skips this cycle only: the next one checks again.
    fw::NoExceptionLeaves<fw::Status>(StepThrew("the monitor's check"),
                                      [&] { return RunCycle(*state); });
    const std::optional<bool> stopped =
        fw::NoExceptionLeaves<std::optional<bool>>(std::nullopt, [&]() -> std::optional<bool> {
          return state->clock->Pause(state->stop, std::chrono::milliseconds(kDefaultPauseMs));
        });
    // A clock that fails to pause: pause on the stop signal itself.
    if (stopped.has_value() ? *stopped : state->stop.WaitFor(kDefaultPauseMs)) break;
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
