/*
 * Pins the shared vocabulary of commands, events and data keys to exact strings and checks that
 * ids and names agree. The command and event tests have one shape: a table pairs the address of a
 * global id with its literal name, each row is compared with what the global manager returns for
 * that name, and then with the other rows to show that the ids differ. Editor command names and
 * data keys are plain string comparisons.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/command_ids.h"
#include "host/event_ids.h"
#include "host/keys.h"

namespace {

// The id is held by address, so the tests look at the global object itself, and that address later
// tells a row from its neighbours.
struct NamedCommand {
  const hsk::CCommandId* id;
  const wchar_t* name;
};

// Every command with the exact name the host and the component share.
const std::vector<NamedCommand>& AllCommands() {
  static const std::vector<NamedCommand> commands = {
      {&wn::kReviewDataChangeCommand, L"WN.ReviewDataChange"},
      {&wn::kReviewItemChangeCommand, L"WN.ReviewItemChange"},
      {&wn::kAddCommentToAnnotationCommand, L"WN.AddCommentToAnnotation"},
      {&wn::kResolveAnnotationCommand, L"WN.ResolveAnnotation"},
      {&wn::kAcceptAnnotationCommand, L"WN.AcceptAnnotation"},
      {&wn::kRejectAnnotationCommand, L"WN.RejectAnnotation"},
      {&wn::kFilterReviewDataCommand, L"WN.FilterReviewData"},
      {&wn::kSyncActiveDocChangesCommand, L"WN.SyncActiveDocChanges"},
      {&wn::kSyncAllChangesCommand, L"WN.SyncAllChanges"},
      {&wn::kSelectAnnotationCommand, L"WN.SelectAnnotation"},
      {&wn::kRefreshReviewCommand, L"WN.RefreshReview"},
      {&wn::kRefreshAllCommand, L"WN.RefreshAll"},
      {&wn::kRefreshNeededCommand, L"WN.RefreshNeeded"},
      {&wn::kReviewsChangeCommand, L"WN.ReviewsChange"},
      {&wn::kNotifyReviewViewCommand, L"WN.NotifyReviewView"},
  };
  return commands;
}

TEST(CommandIds, EqualTheIdOfTheirNameAndNoOther) {
  hsk::CCommandManager& manager = *hsk::CCommandManager::m_pGlobalInstance;
  // Rows are added by hand, so this count has to grow with the table; on a mismatch the test ends
  // before the loop.
  ASSERT_EQ(AllCommands().size(), 15u);
  for (const NamedCommand& command : AllCommands()) {
    SCOPED_TRACE(::testing::Message() << command.name);
    EXPECT_FALSE(command.id->IsNull());
    EXPECT_EQ(command.id->GetName(), command.name);
    EXPECT_EQ(*command.id, manager.GetCommandID(command.name));
    // An ordinary entry: forgotten by the manager once the module releases it.
    EXPECT_EQ(command.id->GetFlags(), 0u);
    for (const NamedCommand& other : AllCommands()) {
      // A row skips itself by address, not by value: two separate ids that compare equal still
      // reach the check and fail.
      if (other.id != command.id) {
        EXPECT_NE(*command.id, *other.id);
      }
    }
  }
  // A context built by name, as the component's senders do, carries the id.
  hsk::CCommandContext context(wn::command_names::REFRESH_NEEDED);
  EXPECT_EQ(context.GetCommandID(), wn::kRefreshNeededCommand);
}

TEST(CommandIds, EditorCommandNames) {
  // STREQ compares the characters of the two wide strings, where EQ on pointers would compare
  // addresses.
  EXPECT_STREQ(ed::command_names::ADD_COMMENT_TO_ANNOTATION, L"ED.AddCommentToAnnotation");
  EXPECT_STREQ(ed::command_names::GET_COMMENTS_IN_FILES, L"ED.GetCommentsInFiles");
  EXPECT_STREQ(ed::command_names::GET_COMMENTS_IN_FILE, L"ED.GetCommentsInFile");
  EXPECT_STREQ(ed::command_names::SAVE_AS_HTML, L"ED.SaveAsHTML");
  EXPECT_STREQ(ed::command_names::DELETE_ANNOTATION, L"ED.DeleteAnnotation");
  EXPECT_STREQ(ed::command_names::REJECT_ANNOTATION, L"ED.RejectAnnotation");
  EXPECT_STREQ(ed::command_names::SELECT_ANNOTATION, L"ED.SelectAnnotation");
}

TEST(EventIds, EqualTheIdOfTheirName) {
  hsk::CEventManager& manager = *hsk::CEventManager::m_pGlobalInstance;
  const struct {
    const hsk::CEventId* id;
    const wchar_t* name;
  } events[] = {
      {&wn::kEventReviewDataChange, L"ReviewDataChange"},
      {&wn::kEventReviewRefreshNeeded, L"ReviewRefreshNeeded"},
      {&wn::kEventSyncActiveDocChanges, L"SyncActiveDocChanges"},
      {&wn::kEventSyncAllChanges, L"SyncAllChanges"},
  };
  for (const auto& event : events) {
    EXPECT_EQ(event.id->GetName(), event.name);
    EXPECT_EQ(*event.id, manager.GetEventID(event.name));
    EXPECT_EQ(event.id->GetFlags(), 0u);
    for (const auto& other : events) {
      if (other.id != event.id) {
        EXPECT_NE(*event.id, *other.id);
      }
    }
    // The null event equals no named event.
    EXPECT_NE(wn::kNullEvent, *event.id);
  }
  EXPECT_TRUE(wn::kNullEvent.IsNull());
  EXPECT_EQ(wn::kNullEvent, hsk::CEventId());
  EXPECT_NE(wn::kNullEvent, hsk::kEventActivePodChanged);
  // Neither spelling of the constant's own name may lead to it: the null event stands apart from
  // the id the manager gives for a name.
  EXPECT_NE(wn::kNullEvent, manager.GetEventID(L"NullEvent"));
  EXPECT_NE(wn::kNullEvent, manager.GetEventID(L"kNullEvent"));
}

TEST(Keys, Values) {
  // A constant can be renamed without harm here, but a change to its string fails.
  EXPECT_EQ(wn::keys::COMMENTS, L"comments");
  EXPECT_EQ(wn::keys::REVIEW_ITEMS, L"review_items");
  EXPECT_EQ(wn::keys::REVIEWS, L"reviews");
  EXPECT_EQ(wn::keys::REFRESH_NEEDED, L"refresh_needed");
  EXPECT_EQ(wn::keys::SYNC_ONLY, L"sync_only");
  EXPECT_EQ(wn::keys::SYNC_ALL, L"sync_all");
}

}  // namespace
