/*
 * Implements the fixture and the probes that let tests observe a component working on other
 * threads. MonitorProbe installs a simulated clock and turns each pause into a counted cycle that
 * a test can wait for. CommandProbe and EventProbe register themselves on the bus and store what
 * arrives under a mutex, to be read later through seen(). The fixture clears the component and the
 * settings before a test and ends the component afterwards.
 */
#include "component/component_fixture.h"

#include <fstream>
#include <utility>

#include "component/receiver/view_texts.h"
#include "host/arguments.h"
#include "host/events.h"
#include "platform/client/client.h"
#include "platform/client/credentials.h"
#include "platform/framework/module_state.h"
#include "store/cache.h"
#include "support/component_world.h"

namespace vz_test {

namespace {

// Far longer than any cycle or request of these tests takes; only a fault
// makes a wait run this long.
constexpr auto kSafetyBound = std::chrono::seconds(20);

::testing::Environment* const g_world = ComponentWorld::Install(kServiceToken);

}  // namespace

std::filesystem::path SettingsFile() { return ComponentWorld::Settings(); }

void WriteSettings(const std::string& address, std::optional<int> enabled) {
  ComponentWorld::WriteSettings(address, enabled);
}

MonitorProbe::MonitorProbe(unsigned pause_ms)
    : counter_(std::make_shared<Counter>()),
      lifetime_(std::make_shared<int>(0)),
      weak_lifetime_(lifetime_) {
  auto clock = std::make_shared<fw::SimulatedClock>(std::chrono::milliseconds(pause_ms));
  // The hook captures shared pointers instead of this, so a monitor thread that outlives the probe
  // still reaches a valid counter.
  std::shared_ptr<Counter> counter = counter_;
  std::shared_ptr<void> lifetime = lifetime_;
  // The monitor pauses once after each cycle.
  clock->OnPause([counter, lifetime](unsigned) {
    std::lock_guard<std::mutex> guard(counter->mutex);
    ++counter->cycles;
    counter->changed.notify_all();
  });
  // Held weakly, because the clock owns the hook and the hook owns the lifetime token; a strong
  // pointer here would keep the token from expiring after Detach().
  clock_ = clock;
  installed_.emplace(std::move(clock));
}

MonitorProbe::~MonitorProbe() { Detach(); }

std::vector<std::chrono::milliseconds> MonitorProbe::Pauses() const {
  const std::shared_ptr<fw::SimulatedClock> clock = clock_.lock();
  // Empty once the clock is gone, which can happen after Detach() when no component holds it any
  // longer.
  return clock ? clock->Pauses() : std::vector<std::chrono::milliseconds>();
}

// May run twice, as the destructor calls it again after an explicit call; resetting empty members
// does nothing.
void MonitorProbe::Detach() {
  installed_.reset();
  lifetime_.reset();
}

unsigned MonitorProbe::cycles() const {
  std::lock_guard<std::mutex> guard(counter_->mutex);
  return counter_->cycles;
}

// The mutex guards the counter but not mark_, so Mark() and WaitForCycles() belong on the same
// thread.
void MonitorProbe::Mark() { mark_ = cycles(); }

bool MonitorProbe::WaitForCycles(unsigned count) {
  std::unique_lock<std::mutex> lock(counter_->mutex);
  const unsigned target = mark_ + count;
  // The predicate is checked before waiting and after each wake-up, so cycles that have already
  // run count and spurious wake-ups do no harm.
  const bool reached =
      counter_->changed.wait_for(lock, kSafetyBound, [&] { return counter_->cycles >= target; });
  // Moves the mark to what has actually run, even after a timeout. With mark 3 and count 2 the
  // target is 5; if 6 cycles have run by then, the next wait starts from 6.
  mark_ = counter_->cycles;
  return reached;
}

CommandProbe::CommandProbe(const hsk::CCommandId& id) : id_(id) {
  // The manager receives a bare pointer to this object, so the destructor must unregister it under
  // the same id.
  hsk::CCommandManager::m_pGlobalInstance->Register(id_, this);
}

CommandProbe::~CommandProbe() { hsk::CCommandManager::m_pGlobalInstance->UnRegister(id_, this); }

int CommandProbe::CanDoCommand(hsk::CCommandContext& context) {
  Seen seen;
  seen.thread = std::this_thread::get_id();
  // The cast gives null for any other kind of argument; the call is still recorded, with hasData
  // left false.
  if (const auto* argument =
          dynamic_cast<const wn::CVuvuzaZedodDataChangeArgument*>(context.GetArgument())) {
    seen.hasData = true;
    seen.data = argument->data;
  }
  // Locked only now, so that copying the JSON does not hold up a thread reading seen().
  std::lock_guard<std::mutex> guard(mutex_);
  seen_.push_back(std::move(seen));
  return 0;
}

std::vector<CommandProbe::Seen> CommandProbe::seen() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Returns a copy, so the caller can walk through it while further commands are being recorded.
  return seen_;
}

EventProbe::EventProbe(const hsk::CEventId& id, hsk::EventResult answer)
    : id_(id), answer_(answer) {
  hsk::CEventManager::m_pGlobalInstance->Register(id_, this);
}

EventProbe::~EventProbe() { hsk::CEventManager::m_pGlobalInstance->UnRegister(id_, this); }

hsk::EventResult EventProbe::OnEvent(hsk::CEvent* event) {
  Seen seen;
  seen.thread = std::this_thread::get_id();
  // Must be read here, on the delivering thread and during the call, to show the state the
  // receiver runs under.
  seen.moduleState = fw::GetCurrentModuleState();
  // An event of neither kind is recorded as well, with empty key and data, so the number of
  // entries equals the number of deliveries.
  if (const auto* data = dynamic_cast<const wn::CReviewDataChangeEvent*>(event)) {
    seen.key = data->key;
    seen.data = data->data;
    if (const auto* withText = dynamic_cast<const wn::CReviewDataChangeWithTextEvent*>(event)) {
      // Tells an event without text from one whose text is empty.
      seen.hasText = withText->text != nullptr;
      if (seen.hasText) seen.text = *withText->text;
    }
  } else if (const auto* refresh = dynamic_cast<const wn::CReviewRefreshNeededEvent*>(event)) {
    seen.key = refresh->key;
    seen.data = refresh->data;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  seen_.push_back(std::move(seen));
  return answer_;
}

std::vector<EventProbe::Seen> EventProbe::seen() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return seen_;
}

void ComponentTest::SetUp() {
  // A fatal failure here makes the test framework skip the test body, so no test runs without a
  // store folder.
  ASSERT_FALSE(store_.path().empty());
  ClearComponent();
  WriteSettings("", std::nullopt);
}

void ComponentTest::TearDown() { EndComponent(); }

std::unique_ptr<vz::service::LocalService> ComponentTest::StartService(const std::string& token) {
  return StartLocalService(token);
}

std::wstring ComponentTest::StoreFolder() const { return store_.path().wstring(); }

void ComponentTest::WriteStore(const web::json::value& reviewItems,
                               const web::json::value& reviews) {
  web::json::value store = web::json::value::object();
  store["review_items"] = reviewItems;
  store["reviews"] = reviews;
  // WriteFile replaces the whole store, so items from an earlier call do not survive.
  WriteFile(StorePath(), store.serialize());
}

void ComponentTest::InitComponent(const std::wstring& clientCode) {
  RSComponent::Init(clientCode, RSComponent::CLIENT_SOURCE_DEFAULT, L"/projects/book",
                    StoreFolder());
}

std::size_t ComponentTest::CountRequests(const vz::service::LocalService& service,
                                         const std::string& prefix) {
  std::size_t count = 0;
  for (const auto& request : service.requests()) {
    // Searching backwards from position 0 can match only at the start, so a prefix found later in
    // the target is not counted; an empty prefix counts every request.
    if (request.target.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

}  // namespace vz_test
