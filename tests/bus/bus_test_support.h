// Small doubles shared by the bus suites: an argument that counts its copies
// and lifetimes, and a command receiver that records what it was given.
#ifndef VZ_TESTS_BUS_BUS_TEST_SUPPORT_H_
#define VZ_TESTS_BUS_BUS_TEST_SUPPORT_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/bus/bus.h"

namespace bus_test {

// Counters shared by an argument and all its clones.
struct ArgumentLog {
  std::atomic<int> alive{0};
  std::atomic<int> clones{0};
};

class CountingArgument : public hsk::CCommandArgument {
 public:
  CountingArgument(std::shared_ptr<ArgumentLog> log, int value, bool clone_fails = false)
      : log_(std::move(log)), value_(value), clone_fails_(clone_fails) {
    ++log_->alive;
  }
  CountingArgument(const CountingArgument& other)
      : hsk::CCommandArgument(other),
        log_(other.log_),
        value_(other.value_),
        clone_fails_(other.clone_fails_),
        is_clone_(true) {
    ++log_->alive;
  }
  ~CountingArgument() override { --log_->alive; }

  hsk::CCommandArgument* Clone() const override {
    if (clone_fails_) return nullptr;
    ++log_->clones;
    return new (std::nothrow) CountingArgument(*this);
  }

  int value() const { return value_; }
  bool is_clone() const { return is_clone_; }
  int result = 0;  // written by receivers

 private:
  std::shared_ptr<ArgumentLog> log_;
  int value_;
  bool clone_fails_;
  bool is_clone_ = false;
};

// Records every command it runs; answers `result` (and CanDoCommand `can`).
// `on_command`, when set, runs inside DoCommand.
class RecordingReceiver : public hsk::ICommandReceiver {
 public:
  struct Call {
    hsk::CCommandId id;
    hsk::CCommandArgument* argument;
    std::thread::id thread;
  };

  int DoCommand(hsk::CCommandContext& context) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back({context.GetCommandID(), context.GetArgument(), std::this_thread::get_id()});
    }
    if (on_command) on_command(context);
    return result;
  }
  int CanDoCommand(hsk::CCommandContext& context) override {
    if (on_can_do) on_can_do(context);
    return can;
  }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  int result = 1;
  int can = 1;
  std::function<void(hsk::CCommandContext&)> on_command;
  std::function<void(hsk::CCommandContext&)> on_can_do;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

inline hsk::CCommandManager& Commands() { return *hsk::CCommandManager::m_pGlobalInstance; }
inline hsk::CEventManager& Events() { return *hsk::CEventManager::m_pGlobalInstance; }

}  // namespace bus_test

#endif  // VZ_TESTS_BUS_BUS_TEST_SUPPORT_H_
