/*
 * Builds a view of the two store texts ahead of need on one worker thread and hands it to a single
 * taker. Start shares a Build between the member and the worker's closure; TakeFor compares its
 * arguments with that Build, and TakeLocked joins the worker before reading the result. The mutex
 * guards the members, while the join is what makes the Build's view and built flag readable.
 */
#include "sample-host/store_snapshot.h"

#include <utility>

namespace vzhost {

bool SameFileContent(const fw::FileSystem::Info& a, const fw::FileSystem::Info& b) {
  return a.inode != 0 && a.isRegular && b.isRegular && a.device == b.device && a.inode == b.inode &&
         a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

// What a build reads and writes; the worker has it alone until its join.
struct StoreSnapshot::Build {
  fw::FileSystem::Info file;
  std::string reviews;
  std::string items;
  StoreView view;
  bool built = false;
};

StoreSnapshot::~StoreSnapshot() {
  const std::lock_guard<std::mutex> lock(mutex_);
  fw::JoinToEnd(&worker_);
}

void StoreSnapshot::Start(const fw::FileSystem::Info& file, std::string reviews,
                          std::string items) {
  const std::lock_guard<std::mutex> lock(mutex_);
  fw::JoinToEnd(&worker_);
  auto build = std::make_shared<Build>();
  build->file = file;
  build->reviews = std::move(reviews);
  build->items = std::move(items);
  const auto run = [build]() -> int {
    build->built = StoreView::FromText(build->reviews, build->items, &build->view);
    return 0;
  };
  worker_ = fw::WorkerThread::Start(run);
  // Without a worker the build runs here, under the mutex, so it is complete before build_ is set.
  if (!worker_) run();
  build_ = std::move(build);
}

bool StoreSnapshot::TakeLocked(StoreView* out) {
  fw::JoinToEnd(&worker_);
  // Leaves build_ null, so a second take finds nothing, and a failed build is forgotten too.
  const std::shared_ptr<Build> build = std::move(build_);
  if (!build->built) return false;
  *out = std::move(build->view);
  return true;
}

bool StoreSnapshot::TakeFor(const fw::FileSystem::Info& file, StoreView* out) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!build_ || !SameFileContent(build_->file, file)) return false;
  return TakeLocked(out);
}

bool StoreSnapshot::TakeFor(const std::string& reviews, const std::string& items, StoreView* out) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The worker only reads the texts, so they are compared while it runs.
  if (!build_ || build_->reviews != reviews || build_->items != items) return false;
  return TakeLocked(out);
}

}  // namespace vzhost
