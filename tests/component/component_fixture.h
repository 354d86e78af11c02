// Support for the tests of RSComponent and its command receiver: an isolated
// environment (HOME, settings file and access token in a temporary folder,
// fixed for the whole run so that no thread reads the environment while it
// changes), a store folder per test, the local review service on loopback,
// and probes that watch commands and events on the bus.
#ifndef VZ_TESTS_COMPONENT_COMPONENT_FIXTURE_H_
#define VZ_TESTS_COMPONENT_COMPONENT_FIXTURE_H_

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/test_env.h"
#include "component/monitor.h"
#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "local_service.h"
#include "platform/bus/command_manager.h"
#include "platform/bus/event_manager.h"
#include "platform/framework/clock.h"

namespace vz_test {

inline const std::string kServiceToken = "tok-component-test-7d41";

// The settings file every test writes; fixed for the run.
std::filesystem::path SettingsFile();

// Writes the settings file: the service address (omitted when empty) and the
// enabling setting (omitted when not given).
void WriteSettings(const std::string& address, std::optional<int> enabled);

// Counts monitor cycles of the components constructed while it lives; tests
// wait on it instead of on the clock. The pause is short unless given.
class MonitorProbe {
 public:
  explicit MonitorProbe(unsigned pause_ms = 5);
  ~MonitorProbe();
  MonitorProbe(const MonitorProbe&) = delete;
  MonitorProbe& operator=(const MonitorProbe&) = delete;

  unsigned cycles() const;
  // Waits until `count` cycles have run since construction or since the
  // last Mark(); false when that takes far longer than any cycle should.
  bool WaitForCycles(unsigned count);
  // Starts counting afresh for WaitForCycles.
  void Mark();
  // A token that the hooks of the components made meanwhile hold; once the
  // probe is detached it expires when every such component and its monitor
  // thread are gone.
  std::weak_ptr<void> lifetime() const { return weak_lifetime_; }
  // Components constructed from now on no longer report here; the probe
  // gives up its own hold on the lifetime token. Cycles are still counted.
  void Detach();
  // The pauses that monitors on the probe's clock asked for so far.
  std::vector<std::chrono::milliseconds> Pauses() const;

 private:
  struct Counter {
    mutable std::mutex mutex;
    std::condition_variable changed;
    unsigned cycles = 0;
  };
  std::shared_ptr<Counter> counter_;
  std::shared_ptr<void> lifetime_;
  std::weak_ptr<void> weak_lifetime_;
  unsigned mark_ = 0;
  std::weak_ptr<fw::SimulatedClock> clock_;
  std::optional<fw::ScopedClock> installed_;
};

// A command receiver registered for one command before anyone else. Its
// CanDoCommand records the argument's JSON (when it carries one) and the
// thread, then answers 0, so the command goes on to the next receiver.
class CommandProbe : public hsk::ICommandReceiver {
 public:
  explicit CommandProbe(const hsk::CCommandId& id);
  ~CommandProbe() override;

  int DoCommand(hsk::CCommandContext& context) override { return 0; }
  int CanDoCommand(hsk::CCommandContext& context) override;

  struct Seen {
    bool hasData = false;
    web::json::value data;
    std::thread::id thread;
  };
  std::vector<Seen> seen() const;

 private:
  hsk::CCommandId id_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// An event receiver that records key and data of the component's events and
// answers as told.
class EventProbe : public hsk::IEventReceiver {
 public:
  EventProbe(const hsk::CEventId& id, hsk::EventResult answer = hsk::kEventResultHandled);
  ~EventProbe() override;

  hsk::EventResult OnEvent(hsk::CEvent* event) override;
  bool IsValid() const override { return true; }

  struct Seen {
    std::wstring key;
    std::wstring data;
    std::thread::id thread;
    const void* moduleState = nullptr;
    // The UTF-8 text a component's event carries beside its data.
    bool hasText = false;
    std::string text;
  };
  std::vector<Seen> seen() const;

 private:
  hsk::CEventId id_;
  hsk::EventResult answer_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// Each test: a fresh store folder, the shared client signed out with its
// address cleared, no component; the component is finalized afterwards.
class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a local service (token kServiceToken unless given).
  std::unique_ptr<vz::service::LocalService> StartService(const std::string& token = kServiceToken);

  std::wstring StoreFolder() const;
  std::filesystem::path StorePath() const { return store_.path() / "vuvuzaZedod.json"; }
  void WriteStore(const web::json::value& reviewItems,
                  const web::json::value& reviews = web::json::value::array());

  // Init with the fixture's store folder.
  void InitComponent(const std::wstring& clientCode = L"sv");

  // Requests the service received whose target starts with prefix.
  static std::size_t CountRequests(const vz::service::LocalService& service,
                                   const std::string& prefix);

 private:
  TempDir store_;
};

}  // namespace vz_test

#endif  // VZ_TESTS_COMPONENT_COMPONENT_FIXTURE_H_
