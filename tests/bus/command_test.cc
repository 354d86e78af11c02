/*
 * Checks how a command travels from a context through the global command manager to a registered
 * receiver, and who owns the argument it carries. A context names a command by id or by text and
 * may own an argument; DoCommand offers it to the receivers registered for that id, asks whether
 * they can take it, and returns the answer of the one that ran it, or 0 when none did. The
 * receivers are locals while the manager outlives the tests, so each registration is taken back
 * before its receiver is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "bus/bus_test_support.h"

namespace {

using bus_test::ArgumentLog;
using bus_test::Commands;
using bus_test::CountingArgument;
using bus_test::RecordingReceiver;

TEST(CommandDispatch, ReachesTheReceiverOfAnEqualId) {
  RecordingReceiver a, b;
  // Distinct answers, neither of them the default 1, so the value DoCommand returns tells which
  // receiver ran.
  a.result = 7;
  b.result = 9;
  const hsk::CCommandId id_a = Commands().GetCommandID(L"CmdTest.A");
  const hsk::CCommandId id_b = Commands().GetCommandID(L"CmdTest.B");
  Commands().Register(id_a, &a);
  Commands().Register(id_b, &b);

  // Contexts made by name reach whoever registered with an id of that name.
  hsk::CCommandContext to_a(L"CmdTest.A");
  hsk::CCommandContext to_b(id_b);
  EXPECT_EQ(Commands().DoCommand(to_a), 7);
  EXPECT_EQ(Commands().DoCommand(to_b), 9);
  ASSERT_EQ(a.calls().size(), 1u);
  ASSERT_EQ(b.calls().size(), 1u);
  EXPECT_EQ(a.calls()[0].id, id_a);
  EXPECT_EQ(b.calls()[0].id, id_b);

  Commands().UnRegister(id_a, &a);
  Commands().UnRegister(id_b, &b);
}

TEST(CommandDispatch, NoReceiverAnswersZero) {
  RecordingReceiver receiver;
  const hsk::CCommandId id = Commands().GetCommandID(L"CmdTest.Handled");
  Commands().Register(id, &receiver);

  hsk::CCommandContext unknown(L"CmdTest.Unhandled");
  // Braces are needed: with parentheses this line would declare a function instead of a context.
  hsk::CCommandContext empty{hsk::CCommandId()};
  hsk::CCommandContext case_differs(L"cmdtest.handled");
  EXPECT_EQ(Commands().DoCommand(unknown), 0);
  EXPECT_EQ(Commands().DoCommand(empty), 0);
  EXPECT_EQ(Commands().DoCommand(case_differs), 0);
  EXPECT_EQ(Commands().CanDoCommand(unknown), 0);
  EXPECT_TRUE(receiver.calls().empty());

  Commands().UnRegister(id, &receiver);
}

TEST(CommandDispatch, ReceiverWritesIntoTheSendersArgument) {
  RecordingReceiver receiver;
  receiver.on_command = [](hsk::CCommandContext& context) {
    // The cast is unchecked and holds only because this test sends no argument of another type
    // under this command.
    auto* argument = static_cast<CountingArgument*>(context.GetArgument());
    argument->result = argument->value() * 2;
  };
  const hsk::CCommandId id = Commands().GetCommandID(L"CmdTest.Double");
  Commands().Register(id, &receiver);

  auto log = std::make_shared<ArgumentLog>();
  hsk::CCommandContext context(L"CmdTest.Double", new CountingArgument(log, 21));
  ASSERT_EQ(Commands().DoCommand(context), 1);
  EXPECT_EQ(static_cast<CountingArgument*>(context.GetArgument())->result, 42);
  // The receiver recorded the bare pointer, which can still be compared here because the context
  // owns the argument and is alive.
  EXPECT_EQ(receiver.calls()[0].argument, context.GetArgument());
  EXPECT_EQ(log->clones, 0);  // DoCommand works on the sender's argument

  Commands().UnRegister(id, &receiver);
}

TEST(CommandRegistration, UnRegisterStopsDelivery) {
  RecordingReceiver receiver;
  const hsk::CCommandId id = Commands().GetCommandID(L"CmdTest.Unreg");
  EXPECT_EQ(Commands().Register(id, &receiver), 1);
  EXPECT_EQ(Commands().Register(id, &receiver), 0);  // once per id is enough
  hsk::CCommandContext context(id);
  EXPECT_EQ(Commands().DoCommand(context), 1);
  EXPECT_EQ(receiver.calls().size(), 1u);  // not twice for the double registration

  EXPECT_EQ(Commands().UnRegister(id, &receiver), 1);
  // Nothing is left to remove, so the answer is 0. The refused second Register above therefore
  // left no extra registration behind.
  EXPECT_EQ(Commands().UnRegister(id, &receiver), 0);
  EXPECT_EQ(Commands().DoCommand(context), 0);
  EXPECT_EQ(receiver.calls().size(), 1u);

  // A null id or a null receiver is refused with 0, so neither needs an UnRegister afterwards.
  EXPECT_EQ(Commands().Register(hsk::CCommandId(), &receiver), 0);
  EXPECT_EQ(Commands().Register(id, nullptr), 0);
}

TEST(CommandRegistration, FirstReceiverThatCanDoItRunsIt) {
  RecordingReceiver refuses, takes, later;
  refuses.can = 0;
  // The answer 5 sets this receiver apart from later, which would answer the default 1 if it were
  // run by mistake.
  takes.result = 5;
  const hsk::CCommandId id = Commands().GetCommandID(L"CmdTest.Order");
  Commands().Register(id, &refuses);
  Commands().Register(id, &takes);
  Commands().Register(id, &later);

  hsk::CCommandContext context(id);
  EXPECT_EQ(Commands().CanDoCommand(context), 1);
  EXPECT_EQ(Commands().DoCommand(context), 5);
  // Being asked does not count as a call: calls() grows only in DoCommand, which a receiver
  // answering 0 to CanDoCommand does not get.
  EXPECT_TRUE(refuses.calls().empty());
  EXPECT_EQ(takes.calls().size(), 1u);
  EXPECT_TRUE(later.calls().empty());

  for (RecordingReceiver* r : {&refuses, &takes, &later}) Commands().UnRegister(id, r);
}

TEST(CommandRegistration, HandlersMayUseTheBusFromInside) {
  // A receiver that, while handling, unregisters itself, registers another
  // receiver and sends a further command: nothing may deadlock.
  RecordingReceiver outer, inner, nested;
  const hsk::CCommandId id = Commands().GetCommandID(L"CmdTest.Reenter");
  const hsk::CCommandId nested_id = Commands().GetCommandID(L"CmdTest.Nested");
  Commands().Register(nested_id, &nested);
  nested.result = 3;
  // Starts at a value no receiver here answers, so 3 afterwards proves the nested dispatch ran and
  // returned to the handler.
  int nested_result = -1;
  // Runs after the receiver has released its own mutex, so only the manager's locking is put to
  // the test. Unregistering outer here is possible while it is still executing because the object
  // itself lives until the test ends.
  outer.on_command = [&](hsk::CCommandContext&) {
    Commands().UnRegister(id, &outer);
    Commands().Register(id, &inner);
    hsk::CCommandContext further(L"CmdTest.Nested");
    nested_result = Commands().DoCommand(further);
  };
  Commands().Register(id, &outer);

  hsk::CCommandContext context(id);
  EXPECT_EQ(Commands().DoCommand(context), 1);
  EXPECT_EQ(nested_result, 3);
  // The receiver registered during the dispatch takes the next one.
  EXPECT_EQ(Commands().DoCommand(context), 1);
  EXPECT_EQ(outer.calls().size(), 1u);
  EXPECT_EQ(inner.calls().size(), 1u);

  // outer already removed itself while handling, so only the other two registrations remain to be
  // taken back.
  Commands().UnRegister(id, &inner);
  Commands().UnRegister(nested_id, &nested);
}

TEST(CommandRegistration, ReceiverUnregisteredDuringDispatchIsNotCalled) {
  // The first receiver declines but unregisters (and destroys) the second
  // while asked; the dispatch must not call the second afterwards.
  RecordingReceiver first, third;
  // Held by pointer so that the handler below can destroy it in the middle of a dispatch; a later
  // call to it would then touch freed memory.
  auto second = std::make_unique<RecordingReceiver>();
  const hsk::CCommandId id = Commands().GetCommandID(L"CmdTest.Vanish");
  first.can = 0;
  first.on_can_do = [&](hsk::CCommandContext&) {
    // The handler runs whenever first is asked, so a repeated question must not unregister or
    // destroy a second time.
    if (second) {
      Commands().UnRegister(id, second.get());
      second.reset();
    }
  };
  Commands().Register(id, &first);
  Commands().Register(id, second.get());
  Commands().Register(id, &third);

  hsk::CCommandContext context(id);
  EXPECT_EQ(Commands().DoCommand(context), 1);
  // second would have answered 1 as well, so the return value alone does not tell who ran; this
  // count shows that the dispatch skipped the removed receiver and went on to third.
  EXPECT_EQ(third.calls().size(), 1u);

  Commands().UnRegister(id, &first);
  Commands().UnRegister(id, &third);
}

TEST(CommandContext, OwnsItsArgument) {
  // The log is shared with the arguments and outlives them, so it can still be read after the
  // context has deleted the last one.
  auto log = std::make_shared<ArgumentLog>();
  {
    hsk::CCommandContext context(L"CmdTest.Own", new CountingArgument(log, 1));
    EXPECT_EQ(log->alive, 1);
    auto* current = context.GetArgument();
    context.SetArgument(current);  // handing over what it already owns changes nothing
    // Had the context deleted the argument before noticing that it was the same one, the count
    // would be 0 here and the pointer dangling.
    EXPECT_EQ(log->alive, 1);
    context.SetArgument(new CountingArgument(log, 2));  // the old one is deleted
    // The new argument raised the count to 2 and deleting the old one brought it back to 1.
    EXPECT_EQ(log->alive, 1);
    EXPECT_EQ(static_cast<CountingArgument*>(context.GetArgument())->value(), 2);
    context.SetArgument(nullptr);
    EXPECT_EQ(log->alive, 0);
    context.SetArgument(new CountingArgument(log, 3));
  }
  EXPECT_EQ(log->alive, 0);  // the context deleted the last one
}

}  // namespace
