// The refresh-needed monitor: its count rule, when it asks the service, what
// it posts, and how it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "component/component_fixture.h"
#include "component/monitor.h"
#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "host/command_ids.h"
#include "host/event_ids.h"
#include "host/keys.h"
#include "platform/bus/command_manager.h"
#include "platform/client/client.h"
#include "platform/framework/clock.h"
#include "platform/framework/file_system.h"
#include "platform/framework/status.h"
#include "platform/framework/text_convert.h"
#include "store/store_lock.h"

namespace vz_test {
namespace {

using ::testing::IsEmpty;

const std::string kReviewItemsRoute = "/api/v1/reviews/";

web::json::value Json(const std::string& text) { return web::json::value::parse(text); }

// Polls cond until it holds; false when it still does not after a bound far
// beyond what the awaited event takes.
bool Eventually(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(MonitorCountRule, CountsAnnotationsAndTheirComments) {
  const struct {
    const char* items;
    std::size_t count;
  } cases[] = {
      {"[]", 0},
      {"{}", 0},
      {"[null, {}, 1, \"item\", true]", 0},
      {R"([{"annotations":{}}, {"annotations":"x"}, {"annotations":null}])", 0},
      {R"([{"annotations":[]}])", 0},
      // Each annotation counts once, and each of its comments once more.
      {R"([{"annotations":[{"comments":[{},{}]}, {"comments":[]}]}])", 4},
      // Comments missing or not an array: the annotation counts alone.
      {R"([{"annotations":[{}, {"comments":"x"}, {"comments":{}}, {"comments":null}]}])", 4},
      // A null annotation is an element of the array but has no comments.
      {R"([{"annotations":[null, 7]}])", 2},
      {R"([{"annotations":[{"comments":[1]}]}, null, {"annotations":[{"comments":[1,2]}]}])", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    EXPECT_EQ(rs::monitor::AnnotationCount(Json(c.items)), c.count);
  }
}

TEST(MonitorCountRule, StoreCountTakesOnlyTheWatchedReview) {
  const web::json::value items = Json(R"([{"review_id":"r-1","annotations":[{"comments":[{}]}]},)"
                                      R"( {"review_id":"r-1","annotations":[{}, {}]},)"
                                      R"( {"review_id":"R-1","annotations":[{}]},)"
                                      R"( {"review_id":"r-10","annotations":[{}]},)"
                                      R"( {"review_id":1,"annotations":[{}]},)"
                                      R"( {"annotations":[{}]}, null])");
  EXPECT_EQ(rs::monitor::ReviewAnnotationCount(items, L"r-1"), 4u);
  EXPECT_EQ(rs::monitor::ReviewAnnotationCount(items, L"R-1"), 1u);
  EXPECT_EQ(rs::monitor::ReviewAnnotationCount(items, L"r-2"), 0u);
  EXPECT_EQ(rs::monitor::ReviewAnnotationCount(Json("{}"), L"r-1"), 0u);
}

TEST(MonitorSettings, DefaultPauseIsTenSeconds) { EXPECT_EQ(rs::monitor::kDefaultPauseMs, 10000u); }

// A signed-in component over a service holding one review with one item,
// one annotation and one reply. The probes see "WN.RefreshNeeded" before the
// receiver does.
class MonitorTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    service_ = StartService();
    WriteSettings(service_->base_url(), 1);

    vz::service::SeedReview seed;
    seed.description = "Chapter one";
    seed.project_path = "/projects/book";
    vz::service::SeedItem item;
    item.subject_id = "doc/ch1.htm";
    item.local_path = "ch1.htm";
    item.file_label = "Chapter 1";
    item.content = "<html><body><p>It was a dark night.</p></body></html>";
    seed.items.push_back(item);
    const vz::service::Reply seeded = service_->SeedReviewWithItems(seed);
    ASSERT_EQ(seeded.status, 200u);
    review_id_ = fw::FromUtf8(seeded.body.at("review").at("id").as_string());
    item_id_ = seeded.body.at("items").at(0).at("id").as_string();
    vz::service::Bookmark bookmark;
    bookmark.start_data = {0, 1};
    bookmark.end_data = {0, 1};
    bookmark.end_offset = 4;
    const vz::service::Reply annotation =
        service_->AddAnnotation(item_id_, "comment", "Darker?", "dark", bookmark);
    ASSERT_TRUE(annotation.ok());
    annotation_id_ = annotation.id();
    ASSERT_TRUE(service_->AddReply(annotation_id_, "Much darker").ok());

    refresh_needed_ = std::make_unique<CommandProbe>(wn::kRefreshNeededCommand);
    refresh_event_ = std::make_unique<EventProbe>(wn::kEventReviewRefreshNeeded);
    monitor_ = std::make_unique<MonitorProbe>();
    InitComponent();
    ASSERT_EQ(wn::Client::instance().signedIn.load(), 1);
    ASSERT_EQ(RSComponent::Instance()->GetNotifyFlag(), 0);
  }
  void TearDown() override {
    ComponentTest::TearDown();
    monitor_.reset();
    refresh_event_.reset();
    refresh_needed_.reset();
  }

  // The review's items as the service gives them now.
  web::json::value ServiceItems() {
    web::json::value items = web::json::value::array();
    EXPECT_EQ(wn::Client::instance().getReviewItems(review_id_, items), 200);
    return items;
  }

  // Runs cycles that all began after the call, and reports how many
  // requests for review items the service saw meanwhile.
  std::size_t ReviewItemRequestsOverCycles(unsigned cycles) {
    service_->ClearRequests();
    monitor_->Mark();
    // The cycle under way may have read the state from before; the ones
    // after it have not.
    EXPECT_TRUE(monitor_->WaitForCycles(cycles + 1));
    return CountRequests(*service_, kReviewItemsRoute);
  }

  std::unique_ptr<vz::service::LocalService> service_;
  std::wstring review_id_;
  std::string item_id_;
  std::string annotation_id_;
  std::unique_ptr<CommandProbe> refresh_needed_;
  std::unique_ptr<EventProbe> refresh_event_;
  std::unique_ptr<MonitorProbe> monitor_;
};

TEST_F(MonitorTest, AsksNothingWhileTheNotifyFlagIsSet) {
  WriteStore(web::json::value::array());
  RSComponent::Instance()->SetNotifyFlag(1);
  RSComponent::Instance()->SetFilteredReviewData(review_id_, fw::FromUtf8(item_id_));
  EXPECT_EQ(ReviewItemRequestsOverCycles(3), 0u);
  // Clearing the flag switches the checks on again without a new thread.
  RSComponent::Instance()->SetNotifyFlag(0);
  EXPECT_GE(ReviewItemRequestsOverCycles(2), 2u);
}

TEST_F(MonitorTest, AsksNothingWhenSignedOut) {
  WriteStore(web::json::value::array());
  wn::ClientOptions options;
  options.address = web::uri(service_->base_url());
  wn::Client::instance().reset(options);
  RSComponent::Instance()->SetFilteredReviewData(review_id_, fw::FromUtf8(item_id_));
  EXPECT_EQ(ReviewItemRequestsOverCycles(3), 0u);
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 0u);
}

TEST_F(MonitorTest, AsksNothingWithoutAWatchedReview) {
  WriteStore(web::json::value::array());
  EXPECT_EQ(ReviewItemRequestsOverCycles(3), 0u);
  RSComponent::Instance()->SetFilteredReviewData(L"", fw::FromUtf8(item_id_));
  EXPECT_EQ(RSComponent::Instance()->GetWatchedReviewId(), L"");
  EXPECT_EQ(ReviewItemRequestsOverCycles(3), 0u);
}

TEST_F(MonitorTest, EqualCountsSendNothing) {
  // The store holds the review as the service does, with other texts, and
  // an item of another review that must not be counted.
  web::json::value items = ServiceItems();
  ASSERT_EQ(rs::monitor::AnnotationCount(items), 2u);
  items[0]["annotations"][0]["text"] = web::json::value::string("an older text");
  items[1] = Json(R"({"id":"x-1","review_id":"other","annotations":[{},{},{}]})");
  WriteStore(items);
  RSComponent::Instance()->SetFilteredReviewData(review_id_, fw::FromUtf8(item_id_));

  EXPECT_GE(ReviewItemRequestsOverCycles(3), 3u);
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 0u);
  EXPECT_THAT(refresh_needed_->seen(), IsEmpty());
  EXPECT_THAT(refresh_event_->seen(), IsEmpty());
}

TEST_F(MonitorTest, UnequalCountsPostRefreshNeededToTheMainThread) {
  WriteStore(ServiceItems());
  ASSERT_TRUE(service_->AddReply(annotation_id_, "Darker still").ok());
  const web::json::value now = ServiceItems();
  RSComponent::Instance()->SetFilteredReviewData(review_id_, fw::FromUtf8(item_id_));

  EXPECT_GE(ReviewItemRequestsOverCycles(1), 1u);
  // Nothing ran on the monitor thread: the commands wait for the pump.
  EXPECT_THAT(refresh_needed_->seen(), IsEmpty());
  EXPECT_GE(hsk::PumpMainThreadQueue(), 1u);

  const auto commands = refresh_needed_->seen();
  ASSERT_FALSE(commands.empty());
  EXPECT_TRUE(commands[0].hasData);
  EXPECT_EQ(commands[0].data, now);
  EXPECT_EQ(commands[0].thread, std::this_thread::get_id());
  // The receiver turned it into the refresh-needed event, on this thread.
  const auto events = refresh_event_->seen();
  ASSERT_EQ(events.size(), commands.size());
  EXPECT_EQ(events[0].key, wn::keys::REFRESH_NEEDED);
  EXPECT_EQ(events[0].data, L"");
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());
}

TEST_F(MonitorTest, AServiceWithoutItemsAgainstAStoreWithAnnotationsPostsAnEmptyArray) {
  vz::service::SeedReview empty;
  empty.description = "Nothing yet";
  empty.project_path = "/projects/book";
  const vz::service::Reply seeded = service_->SeedReviewWithItems(empty);
  ASSERT_EQ(seeded.status, 200u);
  const std::string empty_id = seeded.body.at("review").at("id").as_string();
  web::json::value items = web::json::value::array();
  items[0] = Json(R"({"id":"i-9","review_id":")" + empty_id + R"(","annotations":[{}]})");
  WriteStore(items);
  RSComponent::Instance()->SetFilteredReviewData(fw::FromUtf8(empty_id), L"");

  EXPECT_GE(ReviewItemRequestsOverCycles(1), 1u);
  EXPECT_GE(hsk::PumpMainThreadQueue(), 1u);
  const auto commands = refresh_needed_->seen();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0].data, web::json::value::array());
}

TEST_F(MonitorTest, AStoreThatCannotBeReadSkipsTheCycle) {
  WriteFile(StorePath(), "{ not json");
  RSComponent::Instance()->SetFilteredReviewData(review_id_, fw::FromUtf8(item_id_));
  EXPECT_GE(ReviewItemRequestsOverCycles(2), 2u);
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 0u);
}

// One cycle answers why it could not compare the counts, as the step that
// failed gave it: the service's answer to the fetch, or the store's read.
TEST_F(MonitorTest, ACycleAnswersTheFirstCauseOfItsFailure) {
  struct Case {
    const char* name;
    std::string store;  // the store file's bytes
    unsigned service_fails_with;
    int read_fails_with;
    fw::Status::Code code;
    int number;
    rs::cache::StoreFailure::Kind recorded;
  };
  web::json::value healthy = web::json::value::object();
  healthy["review_items"] = ServiceItems();
  healthy["reviews"] = web::json::value::array();
  const std::string store = healthy.serialize();
  const Case cases[] = {
      {"counts equal", store, 0, 0, fw::Status::Code::kOk, 0, rs::cache::StoreFailure::Kind::kNone},
      {"service failure", store, 503, 0, fw::Status::Code::kServiceError, 503,
       rs::cache::StoreFailure::Kind::kNone},
      // The fetch failed first: the store is not read.
      {"service failure, damaged store", "{ not json", 503, 0, fw::Status::Code::kServiceError, 503,
       rs::cache::StoreFailure::Kind::kNone},
      {"damaged store", "{ not json", 0, 0, fw::Status::Code::kCorruption, 0,
       rs::cache::StoreFailure::Kind::kNotJson},
      {"store that cannot be read", store, 0, EIO, fw::Status::Code::kReadError, EIO,
       rs::cache::StoreFailure::Kind::kRead},
  };
  // A state of the test's own: the component's monitor watches no review
  // and so neither asks the service nor reads the store meanwhile.
  rs::monitor::SharedState state(fw::CurrentClock());
  state.notifyFlag = 0;
  state.watchedReviewId = review_id_;
  state.SetStorePath(StorePath().wstring());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(StorePath(), c.store);
    vz::service::Faults faults;
    if (c.service_fails_with != 0) {
      faults.fail_nth = 1;
      faults.fail_status = c.service_fails_with;
    }
    service_->SetFaults(faults);
    auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
    if (c.read_fails_with != 0) {
      fs->FailNth(fw::FaultInjectingFileSystem::Op::kOpen, 1, c.read_fails_with);
    }
    rs::cache::ClearStoreFailure();
    fw::Status status;
    {
      const fw::ScopedFileSystem installed(fs);
      status = rs::monitor::RunCycle(state);
    }
    EXPECT_EQ(status.code(), c.code) << status.ToString();
    EXPECT_EQ(status.number(), c.number);
    EXPECT_EQ(rs::cache::LastStoreFailure().kind, c.recorded);
    if (c.recorded != rs::cache::StoreFailure::Kind::kNone) {
      EXPECT_NE(status.message().find("vuvuzaZedod.json"), std::string::npos) << status.message();
    }
    service_->ClearFaults();
  }
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 0u);
  EXPECT_THAT(refresh_needed_->seen(), IsEmpty());

  // Counts that differ: the post is made and the cycle succeeds.
  WriteStore(web::json::value::array());
  EXPECT_TRUE(rs::monitor::RunCycle(state).ok());
  // Posted from the main thread itself, the command may run at once.
  hsk::PumpMainThreadQueue();
  EXPECT_EQ(refresh_needed_->seen().size(), 1u);
}

TEST_F(MonitorTest, StopFlagEndsTheThreadDuringItsPause) {
  RSComponent::Instance()->Finalize();
  MonitorProbe slow(rs::monitor::kDefaultPauseMs);
  InitComponent();
  ASSERT_TRUE(slow.WaitForCycles(1));
  slow.Detach();
  // The destructor waits at most 5000 ms, half the pause: the thread has
  // ended only if the stop flag cut the pause short.
  RSComponent::Instance()->Finalize();
  EXPECT_TRUE(slow.lifetime().expired());
  EXPECT_EQ(slow.cycles(), 1u);
}

TEST_F(MonitorTest, AMonitorStillInAServiceCallOutlivesItsComponentSafely) {
  // Unequal counts, and a reply that comes after the destructor has given up
  // waiting: the monitor then finds its component gone and must neither
  // make a receiver nor post.
  WriteStore(web::json::value::array());
  vz::service::Faults faults;
  faults.delay_ms = 6000;
  service_->SetFaults(faults);
  service_->ClearRequests();
  RSComponent::Instance()->SetFilteredReviewData(review_id_, fw::FromUtf8(item_id_));
  ASSERT_TRUE(Eventually([&] { return CountRequests(*service_, kReviewItemsRoute) > 0; }));

  monitor_->Detach();
  RSComponent::Instance()->Finalize();
  EXPECT_EQ(RSComponent::Instance(), nullptr);
  EXPECT_FALSE(monitor_->lifetime().expired());  // still waiting for the reply

  ASSERT_TRUE(Eventually([&] { return monitor_->lifetime().expired(); }));
  EXPECT_FALSE(CVuvuzaZedodCommandReceiver::HasInstance());
  EXPECT_EQ(hsk::PumpMainThreadQueue(), 0u);
  EXPECT_THAT(refresh_needed_->seen(), IsEmpty());
}

TEST_F(MonitorTest, EachCyclePausesTenSecondsOnTheClock) {
  ASSERT_TRUE(monitor_->WaitForCycles(2));
  const std::vector<std::chrono::milliseconds> pauses = monitor_->Pauses();
  ASSERT_GE(pauses.size(), 2u);
  for (const std::chrono::milliseconds pause : pauses) EXPECT_EQ(pause.count(), 10000);
}

}  // namespace
}  // namespace vz_test
