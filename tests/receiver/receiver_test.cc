// The command receiver: registration, the dispatch table and its argument
// checks, CanDoCommand, the active-pane event, re-creation and creation
// from two threads at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "component/component_fixture.h"
#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "host/event_ids.h"
#include "host/keys.h"
#include "platform/bus/command_manager.h"
#include "platform/bus/event_manager.h"
#include "platform/framework/module_state.h"
#include "platform/framework/text_convert.h"

namespace vz_test {
namespace {

using ::testing::IsEmpty;

// The global pointer is read anew on each call, so nothing here holds on to an instance from an
// earlier test.
hsk::CCommandManager& Commands() { return *hsk::CCommandManager::m_pGlobalInstance; }
hsk::CEventManager& Events() { return *hsk::CEventManager::m_pGlobalInstance; }

// The fifteen commands with their names.
const std::vector<const hsk::CCommandId*>& AllCommands() {
  // Built once and shared by the tests that check registration. A command added to the receiver
  // has to be added here too, or those tests will not notice whether it is registered and
  // released.
  static const std::vector<const hsk::CCommandId*> ids = {
      &wn::kReviewDataChangeCommand,     &wn::kReviewsChangeCommand,
      &wn::kReviewItemChangeCommand,     &wn::kAddCommentToAnnotationCommand,
      &wn::kResolveAnnotationCommand,    &wn::kAcceptAnnotationCommand,
      &wn::kRejectAnnotationCommand,     &wn::kFilterReviewDataCommand,
      &wn::kSyncActiveDocChangesCommand, &wn::kSyncAllChangesCommand,
      &wn::kSelectAnnotationCommand,     &wn::kRefreshReviewCommand,
      &wn::kRefreshAllCommand,           &wn::kRefreshNeededCommand,
      &wn::kNotifyReviewViewCommand,
  };
  return ids;
}

// Sends a command by id with argument over the bus.
int Send(const hsk::CCommandId& id, hsk::CCommandArgument* argument = nullptr) {
  // The answer is the handler's own: 1 for done, 0 for refused or not done. Callers pass a newly
  // made argument and neither use nor delete it afterwards.
  hsk::CCommandContext context(id, argument);
  return Commands().DoCommand(context);
}

// Whether the bus has a receiver for the command.
bool Registered(const hsk::CCommandId& id) {
  // Asks the bus and not the receiver. The receiver itself says 1 to any id, so only the bus's
  // lookup can show whether the command is registered.
  hsk::CCommandContext context(id);
  return Commands().CanDoCommand(context) != 0;
}

// The receiver's own interfaces, as the bus sees them.
hsk::ICommandReceiver& AsCommandReceiver() { return CVuvuzaZedodCommandReceiver::AquireInstance(); }
hsk::IEventReceiver& AsEventReceiver() { return CVuvuzaZedodCommandReceiver::AquireInstance(); }

class ReceiverTest : public ComponentTest {};

// Checks all commands before creation, during the receiver's life and after Destroy, then once
// more for a second instance. The last part would fail if registration were done only once per
// process.
TEST_F(ReceiverTest, RegistersForEveryCommandWhileItExists) {
  for (const hsk::CCommandId* id : AllCommands()) EXPECT_FALSE(Registered(*id));
  CVuvuzaZedodCommandReceiver::AquireInstance();
  for (const hsk::CCommandId* id : AllCommands()) {
    SCOPED_TRACE(fw::ToUtf8(id->GetName()));
    EXPECT_TRUE(Registered(*id));
  }
  CVuvuzaZedodCommandReceiver::Destroy();
  for (const hsk::CCommandId* id : AllCommands()) EXPECT_FALSE(Registered(*id));
  // Made again, it registers again.
  CVuvuzaZedodCommandReceiver::AquireInstance();
  for (const hsk::CCommandId* id : AllCommands()) EXPECT_TRUE(Registered(*id));
  EXPECT_TRUE(AsEventReceiver().IsValid());
}

// AquireInstance is not called here, because InitComponent brings the receiver along. After
// Destroy the component still exists, so an unchanged document name shows that the event found no
// receiver.
TEST_F(ReceiverTest, ActivePaneEventReachesItOnlyWhileItExists) {
  InitComponent();
  hsk::CActivePodChangedEvent event(L"editor", L"chapter1.htm");
  EXPECT_EQ(Events().NotifyAll(&event), hsk::kEventResultHandled);
  EXPECT_EQ(RSComponent::Instance()->GetReviewContext()->m_strActiveDoc, L"chapter1.htm");
  CVuvuzaZedodCommandReceiver::Destroy();
  hsk::CActivePodChangedEvent later(L"editor", L"chapter2.htm");
  EXPECT_EQ(Events().NotifyAll(&later), hsk::kEventResultNotHandled);
  EXPECT_EQ(RSComponent::Instance()->GetReviewContext()->m_strActiveDoc, L"chapter1.htm");
}

// The receiver is asked directly, since the bus would not pass on ids that nobody registered. The
// list therefore includes a foreign command and an empty id.
TEST_F(ReceiverTest, CanDoCommandAlwaysAnswersOne) {
  const hsk::CCommandId other = Commands().GetCommandID(L"WN.NotOurs");
  std::vector<hsk::CCommandId> ids;
  for (const hsk::CCommandId* id : AllCommands()) ids.push_back(*id);
  ids.push_back(other);
  ids.push_back(hsk::CCommandId());
  for (const hsk::CCommandId& id : ids) {
    hsk::CCommandContext context(id);
    EXPECT_EQ(AsCommandReceiver().CanDoCommand(context), 1);
  }
  // Even for the command that DoCommand does not do.
  hsk::CCommandContext sync_all(wn::kSyncAllChangesCommand);
  // So a 1 from CanDoCommand is no promise that the command will be carried out.
  EXPECT_EQ(AsCommandReceiver().DoCommand(sync_all), 0);
}

// Names are matched exactly: another letter case or a blank at the end makes a different command.
// These go straight to the receiver, because the bus has none registered under such names.
TEST_F(ReceiverTest, UnknownCommandsAnswerZero) {
  InitComponent();
  for (const wchar_t* name : {L"WN.NotOurs", L"wn.RefreshAll", L"WN.RefreshAll "}) {
    hsk::CCommandContext context(Commands().GetCommandID(name));
    EXPECT_EQ(AsCommandReceiver().DoCommand(context), 0);
  }
  // The braces are needed: with parentheses this line would declare a function instead of a
  // context.
  hsk::CCommandContext empty{hsk::CCommandId()};
  EXPECT_EQ(AsCommandReceiver().DoCommand(empty), 0);
}

TEST_F(ReceiverTest, HandlersCheckTheirArgumentAndTheComponent) {
  // For each handler that needs an argument: a wrong one, none, and (where a
  // component is needed) a right one without a component all answer 0.
  const struct {
    const hsk::CCommandId* id;
    // A function and not a finished argument, so that one is made only when it is about to be
    // sent.
    std::function<hsk::CCommandArgument*()> right;
    // False for the accept command alone, whose right argument is then not sent in this test.
    bool needsComponent;
  } cases[] = {
      {&wn::kReviewDataChangeCommand,
       [] { return new wn::CVuvuzaZedodDataChangeArgument(web::json::value::array()); }, true},
      {&wn::kReviewItemChangeCommand,
       [] { return new wn::CReviewItemChangeArgument(web::json::value::object()); }, true},
      {&wn::kAddCommentToAnnotationCommand,
       [] { return new wn::CAddCommentToAnnotationArgument(L"a-1", L"Reply"); }, true},
      {&wn::kResolveAnnotationCommand, [] { return new wn::CAnnotationArgument(L"a-1", L"x.htm"); },
       true},
      {&wn::kAcceptAnnotationCommand, [] { return new wn::CAnnotationArgument(L"a-1", L"x.htm"); },
       false},
      {&wn::kRejectAnnotationCommand, [] { return new wn::CAnnotationArgument(L"a-1", L"x.htm"); },
       true},
      {&wn::kSelectAnnotationCommand, [] { return new wn::CAnnotationArgument(L"a-1", L"x.htm"); },
       true},
      {&wn::kFilterReviewDataCommand, [] { return new wn::CUpdateReviewArgument(L"r", L"i"); },
       true},
      {&wn::kSyncActiveDocChangesCommand, [] { return new wn::CUpdateReviewArgument(L"r", L"i"); },
       true},
      {&wn::kRefreshReviewCommand, [] { return new wn::CUpdateReviewArgument(L"r", L"i"); }, true},
      {&wn::kNotifyReviewViewCommand,
       [] { return new wn::CNotifyReviewChangeArgument(true, true); }, true},
  };
  // Makes the receiver without a component. The commands therefore reach their handlers, and a 0
  // comes from the handler's check and not from a bus that found nobody.
  CVuvuzaZedodCommandReceiver::AquireInstance();
  // Listens during the whole loop, so an event raised by any row before its check failed would
  // show up at the end.
  EventProbe views(wn::kEventReviewDataChange);
  for (const auto& c : cases) {
    SCOPED_TRACE(fw::ToUtf8(c.id->GetName()));
    EXPECT_EQ(Send(*c.id), 0);
    // A reply argument is the wrong class for all but its own command, and
    // an update argument for that one.
    if (c.id == &wn::kAddCommentToAnnotationCommand) {
      EXPECT_EQ(Send(*c.id, new wn::CUpdateReviewArgument(L"r", L"i")), 0);
    } else {
      EXPECT_EQ(Send(*c.id, new wn::CAddCommentToAnnotationArgument(L"a-1", L"Reply")), 0);
    }
    if (c.needsComponent) {
      EXPECT_EQ(Send(*c.id, c.right()), 0);
    }
  }
  // The views are told nothing without a component.
  EXPECT_THAT(views.seen(), IsEmpty());
  // These two are sent without an argument even when they succeed, so the absent component is what
  // makes them answer 0.
  EXPECT_EQ(Send(wn::kRefreshAllCommand), 0);
  EXPECT_EQ(Send(wn::kReviewsChangeCommand), 0);
}

// Both commands store the review id in two places, the watched id and the review context, and the
// item id in the context. The tests below rely on the two staying in step.
TEST_F(ReceiverTest, FilterAndSyncActiveDocSetTheShownReview) {
  InitComponent();
  RSComponent& component = *RSComponent::Instance();
  EXPECT_EQ(Send(wn::kFilterReviewDataCommand, new wn::CUpdateReviewArgument(L"r-1", L"i-1")), 1);
  EXPECT_EQ(component.GetWatchedReviewId(), L"r-1");
  EXPECT_EQ(component.GetReviewContext()->m_strReviewId, L"r-1");
  EXPECT_EQ(component.GetReviewContext()->m_strReviewItemId, L"i-1");
  // An argument of another class leaves the filter as it was.
  EXPECT_EQ(Send(wn::kFilterReviewDataCommand, new wn::CAnnotationArgument(L"r-2", L"i-2")), 0);
  EXPECT_EQ(component.GetWatchedReviewId(), L"r-1");

  EXPECT_EQ(Send(wn::kSyncActiveDocChangesCommand, new wn::CUpdateReviewArgument(L"r-3", L"i-3")),
            1);
  // The ids of the sync command replace those set by the filter command before it.
  EXPECT_EQ(component.GetWatchedReviewId(), L"r-3");
  EXPECT_EQ(component.GetReviewContext()->m_strReviewItemId, L"i-3");
}

TEST_F(ReceiverTest, RefreshCommandsAnswerOneWithAComponent) {
  InitComponent();
  EXPECT_EQ(Send(wn::kRefreshAllCommand), 1);
  // Empty ids are accepted here: the handler checks the argument's class and the component, not
  // the text.
  EXPECT_EQ(Send(wn::kRefreshReviewCommand, new wn::CUpdateReviewArgument(L"", L"")), 1);
  // Registered on the bus, yet it answers 0 even with a component present.
  EXPECT_EQ(Send(wn::kSyncAllChangesCommand), 0);
}

// The answer passes on whether a listener accepted the event. It is 0 with nobody listening, 1
// with a probe that accepts and 0 again with one that refuses.
TEST_F(ReceiverTest, RefreshNeededRaisesTheEventWithOrWithoutAComponent) {
  CVuvuzaZedodCommandReceiver::AquireInstance();
  // Nobody listens: the bus does not accept the event.
  EXPECT_EQ(Send(wn::kRefreshNeededCommand), 0);
  {
    EventProbe refresh(wn::kEventReviewRefreshNeeded);
    // This command needs no argument and does not use one it gets: the event's data below is empty
    // although an array was sent.
    EXPECT_EQ(Send(wn::kRefreshNeededCommand,
                   new wn::CVuvuzaZedodDataChangeArgument(web::json::value::array())),
              1);
    EXPECT_EQ(Send(wn::kRefreshNeededCommand), 1);
    const auto seen = refresh.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].key, L"refresh_needed");
    EXPECT_EQ(seen[0].data, L"");
  }
  // The accepting probe ended with its block. Were it still listening, the refusal would not be
  // the only reply.
  EventProbe refusing(wn::kEventReviewRefreshNeeded, hsk::kEventResultNotHandled);
  EXPECT_EQ(Send(wn::kRefreshNeededCommand), 0);
}

TEST_F(ReceiverTest, ViewNotificationsRaiseTheStoresTextItemsFirst) {
  // The review items come first and the reviews second. Different ids in the two arrays make a
  // mix-up visible in the event data.
  WriteStore(web::json::value::parse(R"([{"id":"i-1"}])"),
             web::json::value::parse(R"([{"id":"r-1"}])"));
  InitComponent();
  // The argument names reviews before items, but the events come in the opposite order. For {true,
  // true} the expected keys are therefore the items and then the reviews.
  const struct {
    bool reviews;
    bool items;
    std::vector<std::wstring> keys;
  } cases[] = {
      {true, true, {wn::keys::REVIEW_ITEMS, wn::keys::REVIEWS}},
      {true, false, {wn::keys::REVIEWS}},
      {false, true, {wn::keys::REVIEW_ITEMS}},
      {false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.reviews) + std::to_string(c.items));
    // A new probe for each row, so its count starts at zero. The row with both flags off expects
    // no event at all and still the answer 1.
    EventProbe views(wn::kEventReviewDataChange);
    EXPECT_EQ(
        Send(wn::kNotifyReviewViewCommand, new wn::CNotifyReviewChangeArgument(c.reviews, c.items)),
        1);
    const auto seen = views.seen();
    // Has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(seen.size(), c.keys.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].key, c.keys[i]);
      EXPECT_EQ(seen[i].data,
                c.keys[i] == wn::keys::REVIEWS ? L"[{\"id\":\"r-1\"}]" : L"[{\"id\":\"i-1\"}]");
      // Handlers run under the module's state.
      EXPECT_EQ(seen[i].moduleState, fw::GetStaticModuleState());
    }
  }
  // "WN.ReviewsChange" tells the reviews view only.
  EventProbe views(wn::kEventReviewDataChange);
  EXPECT_EQ(Send(wn::kReviewsChangeCommand), 1);
  ASSERT_EQ(views.seen().size(), 1u);
  EXPECT_EQ(views.seen()[0].key, wn::keys::REVIEWS);
}

TEST_F(ReceiverTest, ViewNotificationsAnswerZeroWhenAnEventIsRefused) {
  InitComponent();  // no store file
  // Takes the event but reports it as not handled, which must turn the command's answer into 0
  // although the event was raised.
  EventProbe refusing(wn::kEventReviewDataChange, hsk::kEventResultNotHandled);
  EXPECT_EQ(Send(wn::kNotifyReviewViewCommand, new wn::CNotifyReviewChangeArgument(true, false)),
            0);
  ASSERT_EQ(refusing.seen().size(), 1u);
  // A store that cannot be read still raises the event, with an empty array.
  EXPECT_EQ(refusing.seen()[0].data, L"[]");
}

// The answers of the two commands are left unchecked on purpose. What counts is that each one
// raises the items event and then the reviews event, which makes four in that order.
TEST_F(ReceiverTest, ReviewDataChangeTellsTheViewsWhateverTheEditorAnswers) {
  WriteStore(web::json::value::array(), web::json::value::array());
  InitComponent();
  EventProbe views(wn::kEventReviewDataChange);
  Send(wn::kReviewDataChangeCommand,
       new wn::CVuvuzaZedodDataChangeArgument(web::json::value::array()));
  Send(wn::kReviewItemChangeCommand, new wn::CReviewItemChangeArgument(web::json::value::object()));
  const auto seen = views.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].key, wn::keys::REVIEW_ITEMS);
  EXPECT_EQ(seen[1].key, wn::keys::REVIEWS);
  EXPECT_EQ(seen[2].key, wn::keys::REVIEW_ITEMS);
  EXPECT_EQ(seen[3].key, wn::keys::REVIEWS);
}

TEST_F(ReceiverTest, OnEventAnswers) {
  InitComponent();
  RSComponent& component = *RSComponent::Instance();
  hsk::IEventReceiver& receiver = AsEventReceiver();
  // A null event has a result of its own, distinct from an event that is merely not handled.
  EXPECT_EQ(receiver.OnEvent(nullptr), hsk::kEventResultNoEvent);

  hsk::CEvent other(wn::kEventReviewDataChange);
  EXPECT_EQ(receiver.OnEvent(&other), hsk::kEventResultNotHandled);
  // The active-pane id on an event of another class.
  hsk::CEvent bare(hsk::kEventActivePodChanged);
  EXPECT_EQ(receiver.OnEvent(&bare), hsk::kEventResultNotHandled);

  // A known value, so that a refused event which still changed the document would be noticed.
  component.SetActiveDoc(L"before.htm");
  // Only the exact text "editor" counts: other letter case, a longer or shorter name, a trailing
  // blank and an empty name are all refused.
  for (const wchar_t* pod : {L"Editor", L"EDITOR", L"editor2", L"edito", L"editor ", L""}) {
    hsk::CActivePodChangedEvent event(pod, L"after.htm");
    EXPECT_EQ(receiver.OnEvent(&event), hsk::kEventResultNotHandled);
  }
  EXPECT_EQ(component.GetReviewContext()->m_strActiveDoc, L"before.htm");

  // OnEvent does not switch the module state.
  const fw::ModuleState* outside = fw::GetCurrentModuleState();
  hsk::CActivePodChangedEvent editor(L"editor", L"docs\\after.htm");
  EXPECT_EQ(receiver.OnEvent(&editor), hsk::kEventResultHandled);
  EXPECT_EQ(component.GetReviewContext()->m_strActiveDoc, L"docs\\after.htm");
  EXPECT_EQ(fw::GetCurrentModuleState(), outside);
}

// The event counts as handled even though there is no component to take the document name, and
// handling it must not create one.
TEST_F(ReceiverTest, OnEventForTheEditorWithoutAComponentAnswersZero) {
  hsk::CActivePodChangedEvent editor(L"editor", L"after.htm");
  EXPECT_EQ(AsEventReceiver().OnEvent(&editor), hsk::kEventResultHandled);
  EXPECT_EQ(RSComponent::Instance(), nullptr);
}

// Repeated 50 times because a race shows up only now and then. Each round ends with Destroy, so
// the next one starts without an instance and the threads compete to create it again.
TEST_F(ReceiverTest, TwoThreadsCreatingAtOnceMakeOneRegisteredInstance) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> ready{0};
    // Each thread writes only its own slot, and the slots are read after both joins, so they need
    // no lock.
    CVuvuzaZedodCommandReceiver* made[2] = {nullptr, nullptr};
    auto create = [&](int slot) {
      // A starting gate: each thread adds one and spins until the count is 2, so that both reach
      // AquireInstance at nearly the same moment.
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      made[slot] = &CVuvuzaZedodCommandReceiver::AquireInstance();
    };
    std::thread first(create, 0);
    std::thread second(create, 1);
    // Both joins come before the first ASSERT. A failing ASSERT leaves the function, and
    // destroying a thread that is still joinable would end the whole process.
    first.join();
    second.join();
    ASSERT_EQ(made[0], made[1]);
    ASSERT_TRUE(Registered(wn::kRefreshAllCommand));
    // One Destroy leaves nothing registered: no second instance was made.
    CVuvuzaZedodCommandReceiver::Destroy();
    for (const hsk::CCommandId* id : AllCommands()) ASSERT_FALSE(Registered(*id));
    // Events are registered apart from commands, so they get their own check that nothing was left
    // behind.
    hsk::CActivePodChangedEvent editor(L"editor", L"x.htm");
    ASSERT_EQ(Events().NotifyAll(&editor), hsk::kEventResultNotHandled);
  }
}

}  // namespace
}  // namespace vz_test
