// Every "WN." command of the review panel sent by name over the bus: what it
// answers without its argument, with an argument of another class and
// without a component, and what its main path does against the service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "handlers/handlers_fixture.h"

namespace handlers_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace names = wn::command_names;

// One command with the argument class it expects.
struct CommandCase {
  const wchar_t* name;
  // The argument of the right class; null for commands that read none.
  std::function<hsk::CCommandArgument*()> right;
  // The result of the right argument while no component exists.
  int withoutComponent;
};

const std::vector<CommandCase>& AllCommands() {
  static const std::vector<CommandCase> cases = {
      {names::REVIEW_DATA_CHANGE,
       [] { return new wn::CVuvuzaZedodDataChangeArgument(value::array()); }, 0},
      {names::REVIEWS_CHANGE, nullptr, 0},
      {names::REVIEW_ITEM_CHANGE, [] { return new wn::CReviewItemChangeArgument(value::object()); },
       0},
      {names::ADD_COMMENT_TO_ANNOTATION,
       [] { return new wn::CAddCommentToAnnotationArgument(L"a-1", L"Reply"); }, 0},
      {names::RESOLVE_ANNOTATION, [] { return new wn::CAnnotationArgument(L"a-1", L"x.htm"); }, 0},
      // Accept is done even without a component; nothing reaches the editor.
      {names::ACCEPT_ANNOTATION, [] { return new wn::CAnnotationArgument(L"a-1", L"x.htm"); }, 1},
      {names::REJECT_ANNOTATION, [] { return new wn::CAnnotationArgument(L"a-1", L"x.htm"); }, 0},
      {names::FILTER_REVIEW_DATA, [] { return new wn::CUpdateReviewArgument(L"r", L"i"); }, 0},
      {names::SYNC_ACTIVE_DOC_CHANGES, [] { return new wn::CUpdateReviewArgument(L"r", L"i"); }, 0},
      {names::SYNC_ALL_CHANGES, nullptr, 0},
      {names::SELECT_ANNOTATION, [] { return new wn::CAnnotationArgument(L"a-1", L"x.htm"); }, 0},
      {names::REFRESH_REVIEW, [] { return new wn::CUpdateReviewArgument(L"r", L"i"); }, 0},
      {names::REFRESH_ALL, nullptr, 0},
      // The refresh-needed event does not need a component.
      {names::REFRESH_NEEDED, nullptr, 1},
      {names::NOTIFY_REVIEW_VIEW, [] { return new wn::CNotifyReviewChangeArgument(true, true); },
       0},
  };
  return cases;
}

// An argument of a class that no command above expects in its place.
hsk::CCommandArgument* WrongArgument(const wchar_t* name) {
  if (std::wstring(name) == names::NOTIFY_REVIEW_VIEW) {
    return new wn::CUpdateReviewArgument(L"r", L"i");
  }
  return new wn::CNotifyReviewChangeArgument(true, true);
}

TEST_F(HandlersTest, WrongOrMissingArgumentsChangeNothingAndAnswerZero) {
  const Reviewed reviewed = SeedAndFetch(1, "C:/Projects/Manual/ch1.html");
  const std::string storeBefore = StoreBytes();
  const std::wstring reviewBefore = Component().GetReviewContext()->m_strReviewId;
  views_.Clear();
  for (const CommandCase& c : AllCommands()) {
    if (!c.right) continue;
    SCOPED_TRACE(fw::ToUtf8(c.name));
    EXPECT_EQ(Send(c.name), 0);
    EXPECT_EQ(Send(c.name, WrongArgument(c.name)), 0);
  }
  // Not the editor, the views, the service nor the store saw anything.
  EXPECT_THAT(hostEditor_.calls, IsEmpty());
  EXPECT_EQ(views_.Count(wn::keys::REVIEW_ITEMS) + views_.Count(wn::keys::REVIEWS), 0);
  EXPECT_THAT(service_->requests(), IsEmpty());
  EXPECT_EQ(StoreBytes(), storeBefore);
  EXPECT_EQ(Component().GetReviewContext()->m_strReviewId, reviewBefore);
  EXPECT_FALSE(Flag(StoreAnnotation(reviewed.annotations[0]), params::RESOLVED));
}

TEST_F(HandlersTest, WithoutAComponentOnlyAcceptAndRefreshNeededAreDone) {
  CVuvuzaZedodCommandReceiver::AquireInstance();
  for (const CommandCase& c : AllCommands()) {
    SCOPED_TRACE(fw::ToUtf8(c.name));
    EXPECT_EQ(Send(c.name, c.right ? c.right() : nullptr), c.withoutComponent);
  }
  EXPECT_THAT(hostEditor_.calls, IsEmpty());
  EXPECT_EQ(views_.Count(wn::keys::REVIEW_ITEMS) + views_.Count(wn::keys::REVIEWS), 0);
  EXPECT_THAT(refreshNeeded_.keys, ElementsAre(wn::keys::REFRESH_NEEDED));
  EXPECT_THAT(service_->requests(), IsEmpty());
}

TEST_F(HandlersTest, AnnotationActionsAnswerWhatTheEditorAnswersExceptAccept) {
  const Reviewed reviewed = SeedAndFetch(1, "C:/Projects/Manual/ch1.html");
  const std::wstring id = W(reviewed.annotations[0]);
  const struct {
    const wchar_t* name;
    const wchar_t* editorCommand;
    int editorAnswer;
    int expected;
  } cases[] = {
      {names::RESOLVE_ANNOTATION, ed::command_names::DELETE_ANNOTATION, 1, 1},
      {names::RESOLVE_ANNOTATION, ed::command_names::DELETE_ANNOTATION, 0, 0},
      {names::RESOLVE_ANNOTATION, ed::command_names::DELETE_ANNOTATION, 5, 5},
      {names::ACCEPT_ANNOTATION, ed::command_names::DELETE_ANNOTATION, 1, 1},
      {names::ACCEPT_ANNOTATION, ed::command_names::DELETE_ANNOTATION, 0, 1},
      {names::REJECT_ANNOTATION, ed::command_names::REJECT_ANNOTATION, 1, 1},
      {names::REJECT_ANNOTATION, ed::command_names::REJECT_ANNOTATION, 0, 0},
      {names::SELECT_ANNOTATION, ed::command_names::SELECT_ANNOTATION, 1, 1},
      {names::SELECT_ANNOTATION, ed::command_names::SELECT_ANNOTATION, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fw::ToUtf8(c.name) + " editor " + std::to_string(c.editorAnswer));
    hostEditor_.calls.clear();
    hostEditor_.answer = c.editorAnswer;
    EXPECT_EQ(Send(c.name, new wn::CAnnotationArgument(id, L"C:/Projects/Manual/ch1.html")),
              c.expected);
    ASSERT_EQ(hostEditor_.calls.size(), 1u);
    EXPECT_EQ(hostEditor_.calls[0].command, c.editorCommand);
    EXPECT_EQ(hostEditor_.calls[0].annotationId, id);
  }
}

TEST_F(HandlersTest, ResolveAndAcceptMarkTheAnnotationBeforeTheEditorIsAsked) {
  const Reviewed reviewed = SeedAndFetch(4, "C:/Projects/Manual/ch1.html");
  const struct {
    const wchar_t* name;
    bool resolves;
  } cases[] = {
      {names::RESOLVE_ANNOTATION, true},
      {names::ACCEPT_ANNOTATION, true},
      {names::REJECT_ANNOTATION, false},
      {names::SELECT_ANNOTATION, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(fw::ToUtf8(cases[i].name));
    const std::string id = reviewed.annotations[i];
    bool resolvedWhenAsked = false;
    int viewsWhenAsked = 0;
    hostEditor_.onCall = [&](const HostEditor::Call&) {
      resolvedWhenAsked = Flag(StoreAnnotation(id), params::RESOLVED);
      viewsWhenAsked = views_.Count(wn::keys::REVIEW_ITEMS);
    };
    views_.Clear();
    Send(cases[i].name, new wn::CAnnotationArgument(W(id), L"ch1.html"));
    EXPECT_EQ(resolvedWhenAsked, cases[i].resolves);
    // The view was told of the resolution before the editor was asked.
    EXPECT_EQ(viewsWhenAsked, cases[i].resolves ? 1 : 0);
    const value stored = StoreAnnotation(id);
    EXPECT_EQ(Flag(stored, params::RESOLVED), cases[i].resolves);
    EXPECT_EQ(Flag(stored, params::DIRTY), cases[i].resolves);
  }
  // Resolving stays local until the next refresh.
  EXPECT_EQ(RequestsTo("POST", "/api/v1/annotations/"), 0);
}

TEST_F(HandlersTest, OtherCommandsDoTheirWorkThroughTheBus) {
  const Reviewed reviewed = SeedAndFetch(1, "C:/Projects/Manual/ch1.html");
  const std::wstring reviewId = W(reviewed.review.reviewId);
  const std::wstring itemId = W(reviewed.review.itemIds[0]);
  const std::wstring annotationId = W(reviewed.annotations[0]);

  // A reply is stored, marked unsent, and the view told.
  EXPECT_EQ(Send(names::ADD_COMMENT_TO_ANNOTATION,
                 new wn::CAddCommentToAnnotationArgument(annotationId, L"Will do.")),
            1);
  const auto replies = RepliesWithText(StoreAnnotation(reviewed.annotations[0]), "Will do.");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(Flag(replies[0], params::DIRTY));
  EXPECT_EQ(views_.Count(wn::keys::REVIEW_ITEMS), 1);

  // The shown review becomes the watched one.
  EXPECT_EQ(Send(names::FILTER_REVIEW_DATA, new wn::CUpdateReviewArgument(reviewId, itemId)), 1);
  EXPECT_EQ(Component().GetReviewContext()->m_strReviewId, reviewId);
  EXPECT_EQ(Component().GetReviewContext()->m_strReviewItemId, itemId);
  EXPECT_EQ(Component().GetWatchedReviewId(), reviewId);

  // The active document's sync starts at the service; the editor does not
  // save the document here, so it ends there, and the command is done still.
  hsk::CActivePodChangedEvent pane(L"editor", L"C:/Projects/Manual/ch1.html");
  ASSERT_EQ(hsk::CEventManager::m_pGlobalInstance->NotifyAll(&pane), hsk::kEventResultHandled);
  service_->ClearRequests();
  EXPECT_EQ(Send(names::SYNC_ACTIVE_DOC_CHANGES, new wn::CUpdateReviewArgument(reviewId, itemId)),
            1);
  EXPECT_EQ(RequestsTo("POST", "/api/v1/review-items/" + reviewed.review.itemIds[0] + "/checkout"),
            1);
  EXPECT_EQ(Send(names::SYNC_ALL_CHANGES), 0);

  // Refreshing the review pushes the reply and fetches the items.
  service_->ClearRequests();
  EXPECT_EQ(Send(names::REFRESH_REVIEW, new wn::CUpdateReviewArgument(reviewId, itemId)), 1);
  EXPECT_THAT(ReplyTexts(service_->annotation(reviewed.annotations[0])), ElementsAre("Will do."));
  EXPECT_EQ(RequestsTo("GET", "/api/v1/reviews/" + reviewed.review.reviewId + "/items"), 1);

  // Refreshing all replaces the store's reviews with the service's.
  EXPECT_EQ(Send(names::REFRESH_ALL), 1);
  const value reviews = StoreElement(rs::cache::Element::Reviews);
  EXPECT_FALSE(FindById(reviews, reviewed.review.reviewId).is_null()) << reviews.serialize();

  EXPECT_EQ(Send(names::REFRESH_NEEDED), 1);
  EXPECT_THAT(refreshNeeded_.keys, ElementsAre(wn::keys::REFRESH_NEEDED));

  // The view notifications carry the store's text.
  views_.Clear();
  EXPECT_EQ(Send(names::NOTIFY_REVIEW_VIEW, new wn::CNotifyReviewChangeArgument(true, false)), 1);
  EXPECT_EQ(views_.Count(wn::keys::REVIEWS), 1);
  EXPECT_EQ(views_.Count(wn::keys::REVIEW_ITEMS), 0);
  EXPECT_EQ(views_.Last(wn::keys::REVIEWS), reviews);
  EXPECT_EQ(Send(names::REVIEWS_CHANGE), 1);
  EXPECT_EQ(views_.Count(wn::keys::REVIEWS), 2);
  EXPECT_EQ(views_.Count(wn::keys::REVIEW_ITEMS), 0);

  // The review data commands reach the editor and both views.
  views_.Clear();
  hostEditor_.calls.clear();
  EXPECT_EQ(Send(names::REVIEW_DATA_CHANGE, new wn::CVuvuzaZedodDataChangeArgument(StoreItems())),
            1);
  EXPECT_EQ(Send(names::REVIEW_ITEM_CHANGE, new wn::CReviewItemChangeArgument(StoreItems().at(0))),
            1);
  EXPECT_EQ(hostEditor_.Named(ed::command_names::ADD_COMMENT_TO_ANNOTATION).size(), 2u);
  EXPECT_EQ(views_.Count(wn::keys::REVIEW_ITEMS), 2);
  EXPECT_EQ(views_.Count(wn::keys::REVIEWS), 2);
  EXPECT_EQ(views_.Last(wn::keys::REVIEW_ITEMS), StoreItems());
}

}  // namespace
}  // namespace handlers_test
