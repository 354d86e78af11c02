/*
 * Runs the same three tests over four event types, checking that each carries its key, data and
 * event id, keeps them through copies and moves, and reaches only receivers registered for its id.
 * EventTraits maps each type to the id expected of it, so the test bodies need no case per type.
 * The delivery test goes through the global event manager, so it registers its receivers before
 * notifying and removes them afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/event_ids.h"
#include "host/events.h"
#include "host/keys.h"

namespace {

// Left undefined on purpose of the check: a type added to EventTypes without its own
// specialization does not compile.
template <class Event>
struct EventTraits;
template <>
struct EventTraits<wn::CReviewDataChangeEvent> {
  static const hsk::CEventId& Id() { return wn::kEventReviewDataChange; }
};
template <>
struct EventTraits<wn::CReviewRefreshNeededEvent> {
  static const hsk::CEventId& Id() { return wn::kEventReviewRefreshNeeded; }
};
template <>
struct EventTraits<wn::CSyncActiveDocChangesEvent> {
  static const hsk::CEventId& Id() { return wn::kEventSyncActiveDocChanges; }
};
template <>
struct EventTraits<wn::CSyncAllChangesEvent> {
  static const hsk::CEventId& Id() { return wn::kEventSyncAllChanges; }
};

template <class Event>
class ComponentEvent : public ::testing::Test {};
using EventTypes = ::testing::Types<wn::CReviewDataChangeEvent, wn::CReviewRefreshNeededEvent,
                                    wn::CSyncActiveDocChangesEvent, wn::CSyncAllChangesEvent>;
TYPED_TEST_SUITE(ComponentEvent, EventTypes);

TYPED_TEST(ComponentEvent, CarriesKeyDataAndItsId) {
  TypeParam event(wn::keys::REVIEW_ITEMS, L"[{\"id\":\"ri-1\"}]");
  EXPECT_EQ(event.GetEventID(), EventTraits<TypeParam>::Id());
  EXPECT_NE(event.IsValid(), 0);
  // The literal pins the text behind the key constant, so changing the constant's value fails
  // here.
  EXPECT_EQ(event.key, L"review_items");
  EXPECT_EQ(event.data, L"[{\"id\":\"ri-1\"}]");
}

TYPED_TEST(ComponentEvent, CopiesAndMovesKeepIdAndFields) {
  TypeParam original(wn::keys::REVIEWS, L"[]");
  TypeParam copy(original);
  EXPECT_EQ(copy.GetEventID(), EventTraits<TypeParam>::Id());
  EXPECT_EQ(copy.key, L"reviews");
  EXPECT_EQ(copy.data, L"[]");

  // Starts with another key and data, so the values checked after the assignment can only have
  // come from original.
  TypeParam assigned(wn::keys::REFRESH_NEEDED, L"");
  assigned = original;
  EXPECT_EQ(assigned.key, L"reviews");
  EXPECT_EQ(assigned.GetEventID(), EventTraits<TypeParam>::Id());

  TypeParam moved(std::move(copy));
  EXPECT_EQ(moved.key, L"reviews");
  EXPECT_EQ(moved.GetEventID(), EventTraits<TypeParam>::Id());
  TypeParam move_assigned(wn::keys::SYNC_ALL, L"x");
  move_assigned = std::move(moved);
  EXPECT_EQ(move_assigned.data, L"[]");
  EXPECT_EQ(move_assigned.GetEventID(), EventTraits<TypeParam>::Id());
}

TYPED_TEST(ComponentEvent, ReachesReceiversOfItsIdOnly) {
  struct Receiver : hsk::IEventReceiver {
    hsk::EventResult OnEvent(hsk::CEvent* event) override {
      auto* typed = dynamic_cast<TypeParam*>(event);
      if (typed == nullptr) return hsk::kEventResultNotHandled;
      keys.push_back(typed->key);
      return hsk::kEventResultHandled;
    }
    bool IsValid() const override { return true; }
    std::vector<std::wstring> keys;
  } mine, other;
  hsk::CEventManager& manager = *hsk::CEventManager::m_pGlobalInstance;
  // The second receiver needs an id other than the event's own: kEventSyncAllChanges serves three
  // of the types, and CSyncAllChangesEvent itself falls back to kEventReviewDataChange.
  const hsk::CEventId& other_id = EventTraits<TypeParam>::Id() == wn::kEventSyncAllChanges
                                      ? wn::kEventReviewDataChange
                                      : wn::kEventSyncAllChanges;
  manager.Register(EventTraits<TypeParam>::Id(), &mine);
  manager.Register(other_id, &other);

  TypeParam event(wn::keys::REFRESH_NEEDED, L"");
  EXPECT_EQ(manager.NotifyAll(&event), hsk::kEventResultHandled);
  EXPECT_EQ(mine.keys, std::vector<std::wstring>{L"refresh_needed"});
  EXPECT_TRUE(other.keys.empty());

  // Both receivers are locals, but the manager outlives the test. Left registered, the other
  // receiver of an earlier run would still be listed under kEventSyncAllChanges when the
  // CSyncAllChangesEvent run in the same process notifies that id.
  manager.UnRegister(EventTraits<TypeParam>::Id(), &mine);
  manager.UnRegister(other_id, &other);
}

}  // namespace
