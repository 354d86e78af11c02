/*
 * Checks how command and event ids share one entry per name in their manager, and when that entry
 * goes away. An id is looked up by name, and its use count covers the ids holding the entry plus
 * the manager's own share. Once no holder but the manager is left, through destruction or
 * assignment, the name is forgotten, unless a nonzero flag keeps it. The managers are global and
 * outlive a single test, so each test uses names of its own; a shared name would change the counts
 * another test expects.
 */
#include <gtest/gtest.h>

#include <utility>

#include "bus/bus_test_support.h"

namespace {

using bus_test::Commands;
using bus_test::Events;

// Made at load like the component's own ids: the managers must already exist.
const hsk::CCommandId kLoadTimeCommand = Commands().GetCommandID(L"IdTest.LoadTime");

TEST(BusId, IdsMadeAtLoadAreNamed) {
  ASSERT_NE(hsk::CCommandManager::m_pGlobalInstance, nullptr);
  ASSERT_NE(hsk::CEventManager::m_pGlobalInstance, nullptr);
  EXPECT_FALSE(kLoadTimeCommand.IsNull());
  // The namespace-level id still holds its entry, so this lookup has to find that same entry
  // rather than make a new one.
  EXPECT_EQ(kLoadTimeCommand, Commands().GetCommandID(L"IdTest.LoadTime"));
  EXPECT_FALSE(hsk::kEventActivePodChanged.IsNull());
}

TEST(BusId, SameNameSharesOneEntry) {
  const hsk::CCommandId a = Commands().GetCommandID(L"IdTest.Same");
  const hsk::CCommandId b = Commands().GetCommandID(L"IdTest.Same");
  const hsk::CCommandId other = Commands().GetCommandID(L"IdTest.Other");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  EXPECT_EQ(a.GetName(), L"IdTest.Same");
  // Ids are case-sensitive names.
  EXPECT_NE(a, Commands().GetCommandID(L"idtest.same"));

  // The text already used for a command above is looked up again here, but in the event manager,
  // which is a separate global object with entries of its own.
  const hsk::CEventId e1 = Events().GetEventID(L"IdTest.Same");
  const hsk::CEventId e2 = Events().GetEventID(L"IdTest.Same");
  EXPECT_EQ(e1, e2);
  EXPECT_NE(e1, Events().GetEventID(L"IdTest.Other"));
}

TEST(BusId, EmptyIdEqualsNoNamedId) {
  const hsk::CCommandId empty;
  const hsk::CEventId empty_event;
  EXPECT_TRUE(empty.IsNull());
  EXPECT_EQ(empty, hsk::CCommandId());
  EXPECT_EQ(empty_event, hsk::CEventId());
  EXPECT_NE(empty, Commands().GetCommandID(L"IdTest.Named"));
  EXPECT_NE(empty_event, Events().GetEventID(L"IdTest.Named"));
  EXPECT_NE(empty_event, hsk::kEventActivePodChanged);
  EXPECT_EQ(empty.GetName(), L"");
  // A null id has no entry to count, whereas a named id with a single holder counts 2.
  EXPECT_EQ(empty.UseCount(), 0);
  // An empty name names nothing.
  EXPECT_TRUE(Commands().GetCommandID(L"").IsNull());
  EXPECT_TRUE(Events().GetEventID(L"").IsNull());
}

TEST(BusIdRelease, SoleHolderMakesTheManagerForgetTheName) {
  {
    const hsk::CCommandId id = Commands().GetCommandID(L"IdTest.Sole");
    EXPECT_EQ(id.UseCount(), 2);  // the holder and the manager
    // Zero flags matter here: the entry can be forgotten at the end of the scope only because no
    // flag keeps it.
    EXPECT_EQ(id.GetFlags(), 0u);
    EXPECT_TRUE(Commands().HasEntry(L"IdTest.Sole"));
  }
  EXPECT_FALSE(Commands().HasEntry(L"IdTest.Sole"));

  {
    const hsk::CEventId id = Events().GetEventID(L"IdTest.Sole");
    EXPECT_TRUE(Events().HasEntry(L"IdTest.Sole"));
  }
  EXPECT_FALSE(Events().HasEntry(L"IdTest.Sole"));
}

TEST(BusIdRelease, EntryStaysWhileAnotherHolderRemains) {
  auto first = std::make_unique<hsk::CCommandId>(Commands().GetCommandID(L"IdTest.Two"));
  hsk::CCommandId second = *first;
  // Three shares: first, second and the manager.
  EXPECT_EQ(second.UseCount(), 3);
  // The manager refuses to forget an entry that others still hold.
  EXPECT_EQ(Commands().RemoveReferences(second), 0);
  first.reset();
  EXPECT_TRUE(Commands().HasEntry(L"IdTest.Two"));
  // Destroying first took the count from 3 to 2, so second is now the sole holder beside the
  // manager and its release below forgets the name.
  EXPECT_EQ(second.UseCount(), 2);
  second = hsk::CCommandId();  // assignment releases the old id by the rule
  EXPECT_FALSE(Commands().HasEntry(L"IdTest.Two"));
}

TEST(BusIdRelease, MovingHandsTheShareOver) {
  hsk::CCommandId source = Commands().GetCommandID(L"IdTest.Move");
  hsk::CCommandId target(std::move(source));
  EXPECT_TRUE(source.IsNull());  // NOLINT(bugprone-use-after-move): moved-from ids are empty
  EXPECT_TRUE(Commands().HasEntry(L"IdTest.Move"));
  // The move added no share: target took over the one source had, so the count is still one holder
  // plus the manager.
  EXPECT_EQ(target.UseCount(), 2);
  hsk::CCommandId other = Commands().GetCommandID(L"IdTest.MoveOther");
  other = std::move(target);  // releases "MoveOther", keeps "Move"
  EXPECT_FALSE(Commands().HasEntry(L"IdTest.MoveOther"));
  EXPECT_TRUE(Commands().HasEntry(L"IdTest.Move"));
  other = other;  // self-assignment keeps the entry
  EXPECT_EQ(other.UseCount(), 2);
}

TEST(BusIdRelease, NonzeroFlagKeepsTheEntry) {
  {
    const hsk::CCommandId id = Commands().GetCommandID(L"IdTest.Persistent", hsk::kIdPersistent);
    EXPECT_EQ(id.GetFlags(), static_cast<unsigned>(hsk::kIdPersistent));
  }
  EXPECT_TRUE(Commands().HasEntry(L"IdTest.Persistent"));
  // Masked to the one bit, because other flags, such as the one set while receivers are
  // registered, may be present on this shared id.
  EXPECT_EQ(hsk::kEventActivePodChanged.GetFlags() & hsk::kIdPersistent,
            static_cast<unsigned>(hsk::kIdPersistent));
}

TEST(BusIdRelease, RegistrationOutlivesTheIdsItWasMadeWith) {
  bus_test::RecordingReceiver receiver;
  Commands().Register(Commands().GetCommandID(L"IdTest.Registered"), &receiver);
  // The temporary id is gone, but the registration holds the name.
  ASSERT_TRUE(Commands().HasEntry(L"IdTest.Registered"));
  // Made by name, the context looks up the entry the registration kept and becomes a second holder
  // of it.
  hsk::CCommandContext context(L"IdTest.Registered");
  EXPECT_EQ(Commands().DoCommand(context), 1);
  EXPECT_EQ(context.GetCommandID().GetFlags(), static_cast<unsigned>(hsk::kIdHasReceivers));

  // Has to come before receiver goes out of scope, since the manager was given its address. It
  // also clears the receivers flag, leaving the context as the only reason the entry stays.
  Commands().UnRegister(context.GetCommandID(), &receiver);
  EXPECT_EQ(context.GetCommandID().GetFlags(), 0u);
  EXPECT_TRUE(Commands().HasEntry(L"IdTest.Registered"));  // the context still holds it
}

TEST(BusIdRelease, ContextForUnknownCommandLeavesNothingBehind) {
  { hsk::CCommandContext context(L"IdTest.NobodyKnows"); }
  EXPECT_FALSE(Commands().HasEntry(L"IdTest.NobodyKnows"));
}

TEST(BusIdRelease, NameGetsAFreshEntryAfterBeingForgotten) {
  hsk::CCommandId kept = Commands().GetCommandID(L"IdTest.Again");
  // The temporary id made here is released at the end of the statement, but kept still holds the
  // entry, so the name survives until the next line.
  EXPECT_EQ(Commands().GetCommandID(L"IdTest.Again"), kept);
  kept = hsk::CCommandId();
  ASSERT_FALSE(Commands().HasEntry(L"IdTest.Again"));
  const hsk::CCommandId again = Commands().GetCommandID(L"IdTest.Again");
  EXPECT_FALSE(again.IsNull());
  // A count of 2 shows that nothing of the forgotten entry's holders carried over.
  EXPECT_EQ(again.UseCount(), 2);
}

}  // namespace
