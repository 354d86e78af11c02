// A view of the review store built on a worker from texts already read,
// kept with the identity of the file they came from: the first reader after
// start-up that finds the file unchanged, or holds the same texts, takes the
// view instead of reading and parsing the store again.
#ifndef VZ_SAMPLE_HOST_STORE_SNAPSHOT_H_
#define VZ_SAMPLE_HOST_STORE_SNAPSHOT_H_

#include <memory>
#include <mutex>
#include <string>

#include "platform/framework/file_system.h"
#include "platform/framework/thread.h"
#include "sample-host/store_view.h"

namespace vzhost {

// Whether two answers of Stat name the same file with the same content: the
// same file (device and inode, which a file system that tells neither leaves
// 0, and then nothing is the same), size and change times.
bool SameFileContent(const fw::FileSystem::Info& a, const fw::FileSystem::Info& b);

class StoreSnapshot {
 public:
  StoreSnapshot() = default;
  // Waits for a build still running.
  ~StoreSnapshot();
  StoreSnapshot(const StoreSnapshot&) = delete;
  StoreSnapshot& operator=(const StoreSnapshot&) = delete;

  // Drops an earlier snapshot and builds the view of the texts (as
  // StoreView::FromText does) on a worker, or here when none starts. file is
  // the identity of the file they were read from.
  void Start(const fw::FileSystem::Info& file, std::string reviews, std::string items);

  // Moves the view into *out and forgets the snapshot when it was built, and
  // taken of a file that SameFileContent with file; false otherwise.
  bool TakeFor(const fw::FileSystem::Info& file, StoreView* out);
  // The same for a snapshot of exactly these texts.
  bool TakeFor(const std::string& reviews, const std::string& items, StoreView* out);

 private:
  struct Build;
  // Waits for the build and moves its view out; false when it failed.
  bool TakeLocked(StoreView* out);

  std::mutex mutex_;  // guards the members below
  std::shared_ptr<Build> build_;
  std::unique_ptr<fw::WorkerThread> worker_;
};

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_STORE_SNAPSHOT_H_
