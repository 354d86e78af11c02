// The editor exchange of resolve, accept, reject and select: the document
// path the editor receives, and the new local path sent to the service when
// the editor reports the document under another path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "handlers/handlers_fixture.h"

namespace handlers_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace names = wn::command_names;

TEST_F(HandlersTest, PathsReachTheEditorAbsoluteWithEachActionsSeparators) {
  StartComponent(false);
  ASSERT_NE(RSComponent::Instance(), nullptr);
  const std::wstring store = StoreFolder();
  const struct {
    const wchar_t* name;
    std::wstring path;
    std::wstring sent;
  } cases[] = {
      // Relative: the store folder and one backslash in front; resolve and
      // reject keep the forward slash, accept and select turn every one
      // (also the store folder's) into a backslash.
      {names::RESOLVE_ANNOTATION, L"chapters/ch1.html", store + L"\\chapters/ch1.html"},
      {names::REJECT_ANNOTATION, L"chapters/ch1.html", store + L"\\chapters/ch1.html"},
      {names::ACCEPT_ANNOTATION, L"chapters/ch1.html",
       Backslashed(store + L"\\chapters\\ch1.html")},
      {names::SELECT_ANNOTATION, L"chapters/ch1.html",
       Backslashed(store + L"\\chapters\\ch1.html")},
      {names::RESOLVE_ANNOTATION, L"chapters\\ch1.html", store + L"\\chapters\\ch1.html"},
      // Absolute: unchanged by resolve and reject.
      {names::RESOLVE_ANNOTATION, L"/srv/docs/ch1.html", L"/srv/docs/ch1.html"},
      {names::RESOLVE_ANNOTATION, L"C:/Projects/Manual/ch1.html", L"C:/Projects/Manual/ch1.html"},
      {names::REJECT_ANNOTATION, L"\\srv\\docs/ch1.html", L"\\srv\\docs/ch1.html"},
      {names::ACCEPT_ANNOTATION, L"C:/Projects/Manual/ch1.html", L"C:\\Projects\\Manual\\ch1.html"},
      {names::SELECT_ANNOTATION, L"/srv/docs/ch1.html", L"\\srv\\docs\\ch1.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fw::ToUtf8(c.name) + " " + fw::ToUtf8(c.path));
    hostEditor_.calls.clear();
    Send(c.name, new wn::CAnnotationArgument(L"an-7", c.path));
    ASSERT_EQ(hostEditor_.calls.size(), 1u);
    EXPECT_EQ(hostEditor_.calls[0].path, c.sent);
    EXPECT_EQ(hostEditor_.calls[0].annotationId, L"an-7");
  }
}

TEST_F(HandlersTest, AnotherPathFromTheEditorIsSentToTheServiceUnlessOnlyTheCaseDiffers) {
  const Reviewed reviewed = SeedAndFetch(1, "C:/Projects/Manual/ch1.html");
  const std::string itemId = reviewed.review.itemIds[0];
  const std::wstring annotationId = W(reviewed.annotations[0]);
  const std::wstring moved = L"C:/Projects/Manual/moved/ch1.html";
  const auto toMoved = [&](const std::wstring&) { return moved; };
  const struct {
    const char* what;
    const wchar_t* name;
    std::function<std::wstring(const std::wstring&)> report;
    int editorAnswer;
    bool updates;
  } cases[] = {
      {"moved on resolve", names::RESOLVE_ANNOTATION, toMoved, 1, true},
      {"moved on accept", names::ACCEPT_ANNOTATION, toMoved, 1, true},
      {"moved on select", names::SELECT_ANNOTATION, toMoved, 1, true},
      // A failed editor command is still followed by the comparison.
      {"moved, editor failed", names::REJECT_ANNOTATION, toMoved, 0, true},
      {"path left", names::RESOLVE_ANNOTATION, nullptr, 1, false},
      {"upper case", names::RESOLVE_ANNOTATION, [](const std::wstring& p) { return Upper(p); }, 1,
       false},
      {"upper case on accept", names::ACCEPT_ANNOTATION,
       [](const std::wstring& p) { return Upper(p); }, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service_->ClearRequests();
    hostEditor_.reportPath = c.report;
    hostEditor_.answer = c.editorAnswer;
    Send(c.name, new wn::CAnnotationArgument(annotationId, L"ch1.html"));
    if (c.updates) {
      EXPECT_THAT(LocalPathUpdates(itemId), ElementsAre(fw::ToUtf8(moved)));
      EXPECT_EQ(Str(service_->review_item(itemId).at(params::DATA), params::LOCAL_PATH),
                fw::ToUtf8(moved));
    } else {
      EXPECT_THAT(LocalPathUpdates(itemId), IsEmpty());
    }
  }
  // The store keeps its path until the next refresh brings the new one.
  EXPECT_EQ(Str(StoreItems().at(0).at(params::DATA), params::LOCAL_PATH),
            "C:/Projects/Manual/ch1.html");
}

TEST_F(HandlersTest, AnotherPathForAnAnnotationTheStoreLacksIsNotSent) {
  SeedAndFetch(1, "C:/Projects/Manual/ch1.html");
  hostEditor_.reportPath = [](const std::wstring&) { return std::wstring(L"C:/elsewhere.html"); };
  EXPECT_EQ(Send(names::SELECT_ANNOTATION, new wn::CAnnotationArgument(L"an-unknown", L"ch1.html")),
            1);
  EXPECT_EQ(RequestsTo("PATCH", "/api/v1/review-items/"), 0);
}

}  // namespace
}  // namespace handlers_test
