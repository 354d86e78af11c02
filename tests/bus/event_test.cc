/*
 * Checks how the global event manager hands an event to the receivers registered for its id and
 * sums up their answers, and how events keep their data when copied. Unlike a command, an event
 * goes on to the other receivers after one has handled it, and a single handled answer makes the
 * overall result handled. The event stays the caller's own local object, passed by pointer.
 * Receivers are locals too, so they are unregistered before the test that made them ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus/bus_test_support.h"

namespace {

using bus_test::Events;

// Records the pointers it is given and returns a fixed answer. The pointers are not owned, so they
// may be followed only while the sender's event is alive. The optional on_event hook runs after
// the recording and before the answer, which lets a test change registrations in the middle of a
// notification.
class RecordingEventReceiver : public hsk::IEventReceiver {
 public:
  explicit RecordingEventReceiver(hsk::EventResult answer, bool valid = true)
      : answer_(answer), valid_(valid) {}
  hsk::EventResult OnEvent(hsk::CEvent* event) override {
    events.push_back(event);
    if (on_event) on_event();
    return answer_;
  }
  // A receiver answering false here stays registered but is passed over: its OnEvent is not called
  // and its answer does not count.
  bool IsValid() const override { return valid_; }

  std::vector<hsk::CEvent*> events;
  std::function<void()> on_event;

 private:
  hsk::EventResult answer_;
  bool valid_;
};

TEST(EventNotify, ResultsFollowTheReceivers) {
  const hsk::CEventId id = Events().GetEventID(L"EvtTest.Results");
  hsk::CEvent event(id);

  EXPECT_EQ(Events().NotifyAll(nullptr), hsk::kEventResultNoEvent);
  // Braces keep this from being read as a function declaration. The event exists but has a null
  // id, and gets the same result as a null pointer.
  hsk::CEvent empty{hsk::CEventId()};
  EXPECT_EQ(empty.IsValid(), 0);
  EXPECT_EQ(Events().NotifyAll(&empty), hsk::kEventResultNoEvent);
  EXPECT_EQ(Events().NotifyAll(&event), hsk::kEventResultNotHandled);  // nobody registered

  RecordingEventReceiver declines(hsk::kEventResultNotHandled);
  RecordingEventReceiver accepts(hsk::kEventResultHandled);
  RecordingEventReceiver invalid(hsk::kEventResultHandled, /*valid=*/false);
  Events().Register(id, &declines);
  EXPECT_EQ(Events().NotifyAll(&event), hsk::kEventResultNotHandled);
  Events().Register(id, &invalid);
  EXPECT_EQ(Events().NotifyAll(&event), hsk::kEventResultNotHandled);
  EXPECT_TRUE(invalid.events.empty());
  Events().Register(id, &accepts);
  // Three receivers are registered now: one declines, one is skipped as invalid and one accepts,
  // which is enough for handled. This is the third notification since declines was registered,
  // hence its count of 3 below.
  EXPECT_EQ(Events().NotifyAll(&event), hsk::kEventResultHandled);
  // Every receiver hears the event, whatever the others answered.
  EXPECT_EQ(declines.events.size(), 3u);
  ASSERT_EQ(accepts.events.size(), 1u);
  EXPECT_EQ(accepts.events[0], &event);

  for (auto* r : {&declines, &accepts, &invalid}) Events().UnRegister(id, r);
  EXPECT_EQ(Events().NotifyAll(&event), hsk::kEventResultNotHandled);
}

TEST(EventNotify, OnlyReceiversOfTheEventsIdHearIt) {
  RecordingEventReceiver receiver(hsk::kEventResultHandled);
  const hsk::CEventId mine = Events().GetEventID(L"EvtTest.Mine");
  Events().Register(mine, &receiver);
  hsk::CEvent other(Events().GetEventID(L"EvtTest.Theirs"));
  // A separate lookup of the same name gives an equal id, and that equality is what the manager
  // matches on.
  hsk::CEvent same_name(Events().GetEventID(L"EvtTest.Mine"));
  EXPECT_EQ(Events().NotifyAll(&other), hsk::kEventResultNotHandled);
  EXPECT_EQ(Events().NotifyAll(&same_name), hsk::kEventResultHandled);
  EXPECT_EQ(receiver.events.size(), 1u);
  Events().UnRegister(mine, &receiver);
}

TEST(EventNotify, ReceiverMayUnregisterFromInside) {
  const hsk::CEventId id = Events().GetEventID(L"EvtTest.Reenter");
  RecordingEventReceiver receiver(hsk::kEventResultHandled);
  receiver.on_event = [&] { Events().UnRegister(id, &receiver); };
  Events().Register(id, &receiver);
  hsk::CEvent event(id);
  // The receiver removes itself during this call, yet its answer still counts; only the next
  // notification finds nobody.
  EXPECT_EQ(Events().NotifyAll(&event), hsk::kEventResultHandled);
  EXPECT_EQ(Events().NotifyAll(&event), hsk::kEventResultNotHandled);
  EXPECT_EQ(receiver.events.size(), 1u);
}

TEST(ActivePodChangedEvent, CarriesPaneAndDocument) {
  hsk::CActivePodChangedEvent event(L"editor", L"C:\\docs\\a.html");
  EXPECT_EQ(event.GetEventID(), hsk::kEventActivePodChanged);
  EXPECT_EQ(event.GetPodName(), L"editor");
  EXPECT_EQ(event.GetFileName(), L"C:\\docs\\a.html");
  EXPECT_NE(event.IsValid(), 0);

  hsk::CActivePodChangedEvent copy(event);
  EXPECT_EQ(copy.GetEventID(), hsk::kEventActivePodChanged);
  EXPECT_EQ(copy.GetPodName(), L"editor");
  // Starts with different values, so the check below shows that assignment replaced the file name.
  hsk::CActivePodChangedEvent assigned(L"panel", L"");
  assigned = event;
  EXPECT_EQ(assigned.GetFileName(), L"C:\\docs\\a.html");

  RecordingEventReceiver receiver(hsk::kEventResultHandled);
  Events().Register(hsk::kEventActivePodChanged, &receiver);
  EXPECT_EQ(Events().NotifyAll(&event), hsk::kEventResultHandled);
  ASSERT_EQ(receiver.events.size(), 1u);
  // The event was passed as a base pointer; the cast succeeds because the original object arrived,
  // not a copy cut down to the base class.
  EXPECT_NE(dynamic_cast<hsk::CActivePodChangedEvent*>(receiver.events[0]), nullptr);
  Events().UnRegister(hsk::kEventActivePodChanged, &receiver);
}

TEST(Event, CopyAndAssignKeepTheId) {
  const hsk::CEventId a = Events().GetEventID(L"EvtTest.CopyA");
  const hsk::CEventId b = Events().GetEventID(L"EvtTest.CopyB");
  hsk::CEvent first(a);
  hsk::CEvent second(first);
  EXPECT_EQ(second.GetEventID(), a);
  // Built with the other id first, so that finding a afterwards can only come from the assignment.
  hsk::CEvent third(b);
  third = first;
  EXPECT_EQ(third.GetEventID(), a);
  hsk::CEvent moved(std::move(third));
  EXPECT_EQ(moved.GetEventID(), a);
}

}  // namespace
