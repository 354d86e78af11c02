// RSComponent's lifecycle: Init and Finalize, the settings, the review
// context, the notify flag, the store path and the start-up announcement.
#include <gtest/gtest.h>

#include <string>

#include "component/component_fixture.h"
#include "component/receiver/command_receiver.h"
#include "component/review_context.h"
#include "component/rs_component.h"
#include "host/command_ids.h"
#include "host/event_ids.h"
#include "host/keys.h"
#include "platform/client/client.h"
#include "platform/framework/text_convert.h"

namespace vz_test {
namespace {

// The tests start the component through InitComponent or RSComponent::Init and check what that
// leaves behind in process-wide objects: the component instance, the module's review context, the
// wn::Client singleton and the command receiver. Settings, store files and probes are put in place
// before the start, because Init reads the files and sends the first messages itself. A local
// service records its requests, so a sign-in is judged by counting those to kSession. The client
// keeps its state from one Init to the next, and some tests depend on that.
const std::string kSession = "/api/v1/session";

web::json::value Json(const std::string& text) { return web::json::value::parse(text); }

class LifecycleTest : public ComponentTest {};

TEST_F(LifecycleTest, InstanceExistsOnlyBetweenInitAndFinalize) {
  EXPECT_EQ(RSComponent::Instance(), nullptr);
  MonitorProbe monitor;
  InitComponent();
  RSComponent* component = RSComponent::Instance();
  ASSERT_NE(component, nullptr);
  EXPECT_TRUE(CVuvuzaZedodCommandReceiver::HasInstance());
  ASSERT_NE(component->GetReviewContext(), nullptr);
  // Compares pointers: the component and the module must hand out the same context object, not
  // equal copies.
  EXPECT_EQ(component->GetReviewContext(), rs::detail::ModuleReviewContext());
  EXPECT_EQ(component->GetClientCode(), L"sv");
  EXPECT_EQ(component->GetProjectPath(), L"/projects/book");
  EXPECT_EQ(component->GetStorePath(), StoreFolder());
  // One finished cycle proves the monitor thread really ran, so the expiry check after Finalize
  // cannot pass merely because no thread had started.
  ASSERT_TRUE(monitor.WaitForCycles(1));

  monitor.Detach();
  // Finalize destroys the component, so the local pointer must not be used after this call; the
  // checks below go through Instance() and the module functions.
  component->Finalize();
  EXPECT_EQ(RSComponent::Instance(), nullptr);
  EXPECT_FALSE(CVuvuzaZedodCommandReceiver::HasInstance());
  EXPECT_EQ(rs::detail::ModuleReviewContext(), nullptr);
  // The monitor thread ended and let go of everything it shared.
  EXPECT_TRUE(monitor.lifetime().expired());
}

TEST_F(LifecycleTest, InitKeepsAReceiverMadeBeforeAnyComponent) {
  // AquireInstance makes the receiver when there is none. Init must then reuse it, which the equal
  // addresses show.
  CVuvuzaZedodCommandReceiver* before = &CVuvuzaZedodCommandReceiver::AquireInstance();
  InitComponent();
  EXPECT_EQ(&CVuvuzaZedodCommandReceiver::AquireInstance(), before);
}

TEST_F(LifecycleTest, WithoutTheEnablingSettingNoServiceCallIsMade) {
  // An absent setting and an explicit 0 must behave alike, so both go through the same steps.
  for (std::optional<int> enabled : {std::optional<int>(), std::optional<int>(0)}) {
    SCOPED_TRACE(enabled ? "enabled=0" : "enabled absent");
    auto service = StartService();
    WriteSettings(service->base_url(), enabled);
    MonitorProbe monitor;
    InitComponent();
    ASSERT_NE(RSComponent::Instance(), nullptr);
    // The address is set all the same.
    EXPECT_EQ(wn::Client::instance().address().to_string(), service->base_url());
    EXPECT_EQ(wn::Client::instance().signedIn.load(), 0);
    // The flag starts at 1, and only an attempted sign-in would have cleared it during Init.
    EXPECT_EQ(RSComponent::Instance()->GetNotifyFlag(), 1);
    // The monitor asks nothing without a watched review. Setting one rules that out as the reason
    // for the silence checked below.
    RSComponent::Instance()->SetFilteredReviewData(L"r-1", L"i-1");
    monitor.Mark();
    // The cycle under way at Mark may have read the state from before, so three cycles leave at
    // least two that began with the review set.
    ASSERT_TRUE(monitor.WaitForCycles(3));
    EXPECT_TRUE(service->requests().empty());
    // Ends the component while this pass's probe and service still exist, and lets the next pass
    // start with no component.
    RSComponent::Instance()->Finalize();
  }
}

TEST_F(LifecycleTest, TheEnablingSettingSignsInAndClearsTheNotifyFlag) {
  auto service = StartService();
  WriteSettings(service->base_url(), 1);
  InitComponent();
  EXPECT_EQ(wn::Client::instance().signedIn.load(), 1);
  EXPECT_EQ(CountRequests(*service, kSession), 1u);
  EXPECT_EQ(RSComponent::Instance()->GetNotifyFlag(), 0);
}

TEST_F(LifecycleTest, AFailedSignInClearsTheNotifyFlagAllTheSame) {
  // The service expects another author's token, so it gets the sign-in request but refuses it. The
  // flag therefore follows the attempt, not its success.
  auto service = StartService("tok-some-other-author");
  WriteSettings(service->base_url(), 1);
  InitComponent();
  EXPECT_EQ(wn::Client::instance().signedIn.load(), 0);
  EXPECT_EQ(CountRequests(*service, kSession), 1u);
  EXPECT_EQ(RSComponent::Instance()->GetNotifyFlag(), 0);
}

TEST_F(LifecycleTest, NotifyFlagStaysSetWhenAlreadySignedInAndFollowsTheHost) {
  auto service = StartService();
  WriteSettings(service->base_url(), 1);
  InitComponent();
  ASSERT_EQ(wn::Client::instance().signedIn.load(), 1);
  InitComponent();  // the same address: the client stays signed in
  RSComponent* component = RSComponent::Instance();
  // Still the one request of the first Init: the second found the client signed in and made no
  // attempt, so the new component's flag kept its starting value of 1.
  EXPECT_EQ(CountRequests(*service, kSession), 1u);
  EXPECT_EQ(component->GetNotifyFlag(), 1);
  // Authenticate with a signed-in client changes nothing either.
  EXPECT_TRUE(component->Authenticate());
  EXPECT_EQ(component->GetNotifyFlag(), 1);
  EXPECT_EQ(CountRequests(*service, kSession), 1u);

  component->SetNotifyFlag(0);
  EXPECT_EQ(component->GetNotifyFlag(), 0);
  // The value is stored as given, not reduced to 0 or 1.
  component->SetNotifyFlag(7);
  EXPECT_EQ(component->GetNotifyFlag(), 7);
}

TEST_F(LifecycleTest, SecondInitReplacesTheFirstWhole) {
  auto first_service = StartService();
  auto second_service = StartService();
  WriteSettings(first_service->base_url(), std::nullopt);
  auto first_monitor = std::make_unique<MonitorProbe>();
  InitComponent(L"kd");
  RSComponent* first = RSComponent::Instance();
  // Fills the first context, so that the empty strings checked later prove a new one was made.
  first->SetFilteredReviewData(L"r-1", L"i-1");
  first->SetActiveDoc(L"chapter1.htm");
  ASSERT_TRUE(first_monitor->WaitForCycles(1));
  first_monitor->Detach();

  WriteSettings(second_service->base_url(), 1);
  MonitorProbe second_monitor;
  // Called with no Finalize before it: Init itself must end the running component, which leaves
  // the pointer first invalid.
  RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_EXTERNAL, L"/projects/other", StoreFolder());
  RSComponent* second = RSComponent::Instance();
  ASSERT_NE(second, nullptr);
  // The first monitor has ended.
  EXPECT_TRUE(first_monitor->lifetime().expired());
  const unsigned first_cycles = first_monitor->cycles();
  // Two cycles of the new monitor give a surviving old thread time to show itself; the old count
  // must not move meanwhile.
  ASSERT_TRUE(second_monitor.WaitForCycles(2));
  EXPECT_EQ(first_monitor->cycles(), first_cycles);
  // A fresh, empty context.
  const ReviewContext* context = second->GetReviewContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context, rs::detail::ModuleReviewContext());
  EXPECT_EQ(context->m_strReviewId, L"");
  EXPECT_EQ(context->m_strActiveDoc, L"");
  EXPECT_EQ(context->m_strReviewItemId, L"");
  EXPECT_EQ(second->GetWatchedReviewId(), L"");
  // The new arguments and the settings as they are now.
  EXPECT_EQ(second->GetClientCode(), L"sv");
  EXPECT_EQ(second->GetClientSource(), RSComponent::CLIENT_SOURCE_EXTERNAL);
  EXPECT_EQ(second->GetProjectPath(), L"/projects/other");
  EXPECT_EQ(wn::Client::instance().address().to_string(), second_service->base_url());
  // Only the second settings enable sign-in, so the single request belongs to the second service
  // and the first sees none.
  EXPECT_EQ(CountRequests(*second_service, kSession), 1u);
  EXPECT_TRUE(first_service->requests().empty());
  EXPECT_TRUE(CVuvuzaZedodCommandReceiver::HasInstance());
}

TEST_F(LifecycleTest, AnAddressThatIsNoServiceURILeavesTheClientAddress) {
  auto service = StartService();
  // Gives the client a known address first, so that a rejected setting can be told from one that
  // was applied.
  wn::Client::instance(web::uri(service->base_url()));
  // Covers text that does not parse, a reference without scheme or host, and well-formed addresses
  // with other schemes. None may reach the client, yet the component must start each time.
  for (const std::string& address :
       {std::string("not a uri at all"), std::string("http://[::1"), std::string("relative/path"),
        std::string("ftp://files.example.org/"), std::string("mailto:someone@example.org")}) {
    SCOPED_TRACE(address);
    WriteSettings(address, std::nullopt);
    InitComponent();
    EXPECT_NE(RSComponent::Instance(), nullptr);
    EXPECT_EQ(wn::Client::instance().address().to_string(), service->base_url());
  }
}

TEST_F(LifecycleTest, StorePathJoinsTheFolderAsItIsWithAForwardSlash) {
  InitComponent();
  RSComponent* component = RSComponent::Instance();
  // The slash is added whatever the folder ends in: "/data/store/" gives a double slash, and an
  // empty folder gives "/vuvuzaZedod.json".
  const struct {
    std::wstring folder;
    std::wstring path;
  } cases[] = {
      {L"/data/store", L"/data/store/vuvuzaZedod.json"},
      {L"/data/store/", L"/data/store//vuvuzaZedod.json"},
      {L"C:\\Projects\\Book", L"C:\\Projects\\Book/vuvuzaZedod.json"},
      {L"C:\\Projects\\Book\\", L"C:\\Projects\\Book\\/vuvuzaZedod.json"},
      {L"", L"/vuvuzaZedod.json"},
  };
  for (const auto& c : cases) {
    component->SetStorePath(c.folder);
    EXPECT_EQ(component->GetStorePath(), c.folder);
    EXPECT_EQ(component->RSJsonPath(), c.path);
  }
}

TEST_F(LifecycleTest, StartUpAnnouncesTheStoresReviewItems) {
  const web::json::value items =
      Json(R"([{"id":"i-1","review_id":"r-1","data":{"local_path":"a.htm"},"annotations":[]},)"
           R"({"id":"i-2","review_id":"r-1","data":{"local_path":"b.htm"},"annotations":[]}])");
  const web::json::value reviews = Json(R"([{"id":"r-1","description":"Chapter one"}])");
  WriteStore(items, reviews);
  CommandProbe command(wn::kReviewDataChangeCommand);
  EventProbe views(wn::kEventReviewDataChange);

  InitComponent();

  // Read straight after Init with no pump of the main thread queue, so the announcement must have
  // been delivered during Init.
  const auto seen = command.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].hasData);
  EXPECT_EQ(seen[0].data, items);
  // The receiver passes the store on to the views, review items first.
  const auto events = views.seen();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, wn::keys::REVIEW_ITEMS);
  // The event carries text, so it is parsed and compared as JSON, which keeps formatting out of
  // the comparison.
  EXPECT_EQ(Json(fw::ToUtf8(events[0].data)), items);
  EXPECT_EQ(events[1].key, wn::keys::REVIEWS);
  EXPECT_EQ(Json(fw::ToUtf8(events[1].data)), reviews);
}

TEST_F(LifecycleTest, StartUpAnnouncesAnEmptyStoreAndNothingWithoutOne) {
  {
    // No store file exists yet. The inner scope removes this probe before the second one is made.
    CommandProbe command(wn::kReviewDataChangeCommand);
    InitComponent();
    EXPECT_TRUE(command.seen().empty());
  }
  // An empty array is still a store: it is announced once with no items, unlike a missing file.
  WriteStore(web::json::value::array());
  CommandProbe command(wn::kReviewDataChangeCommand);
  InitComponent();
  const auto seen = command.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].data, web::json::value::array());
}

}  // namespace
}  // namespace vz_test
