// "WN.ReviewDataChange" and "WN.ReviewItemChange" carry review items to the
// host's editor as "ED.AddCommentToAnnotation": each document's open
// annotations with its content on the service, a malformed item dropping
// only itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "handlers/handlers_fixture.h"
#include "model/annotation_converter.h"

namespace handlers_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace names = wn::command_names;

// Review items as the store holds them: subject ids doc1..doc4 exist on the
// service (seeded by the test), "missing.html" does not.
constexpr char kItems[] = R"([
  {"id": "ri-a", "subject_id": "review_upload_t/doc1.html",
   "data": {"local_path": "chapters/ch1.html"},
   "annotations": [
     {"id": "an-open", "text": "Please rephrase.", "resolved": false,
      "created_time": "2024-07-01T12:00:00Z",
      "created_by": {"first_name": "Grace", "last_name": "Hopper"},
      "data": {"bookmark": {"start_data": [0, 3, 1], "start_offset": 4,
                            "end_data": [0, 3, 2], "end_offset": 9}}},
     {"id": "an-resolved", "text": "Done.", "resolved": true,
      "data": {"bookmark": {"start_data": [0], "start_offset": 0,
                            "end_data": [0], "end_offset": 1}}},
     {"id": "an-string-resolved", "text": "Odd flag", "resolved": "true",
      "created_by": {},
      "data": {"bookmark": {"start_data": [1, "x", 3], "start_offset": "4",
                            "end_data": [7], "end_offset": 2.9}}},
     {"id": "an-no-bookmark", "text": "Where?", "data": {"quote": "q"}},
     {"id": "an-null-data", "text": "Nowhere", "data": null},
     {"id": "an-no-author", "text": 17,
      "data": {"bookmark": {"end_data": "n", "end_offset": 1e12}}}
   ]},
  "not a review item",
  null,
  {"id": "ri-c", "subject_id": "review_upload_t/doc2.html",
   "data": {"local_path": "ch2.html"},
   "annotations": [
     {"id": "an-c", "text": "Closed", "resolved": true,
      "data": {"bookmark": {"start_offset": 1}}}]},
  {"id": "ri-d", "subject_id": "review_upload_t/doc3.html",
   "data": {"local_path": "ch3.html"},
   "annotations": [
     {"id": "an-d-good", "text": "Fine", "data": {"bookmark": {"start_offset": 1}}},
     {"id": "an-d-bad", "text": "Broken", "data": {"bookmark": "not an object"}}]},
  {"id": "ri-e", "subject_id": "review_upload_t/missing.html",
   "data": {"local_path": "ch5.html"},
   "annotations": [
     {"id": "an-e", "text": "Lost", "data": {"bookmark": {"start_offset": 1}}}]},
  {"id": "ri-f", "subject_id": "review_upload_t/doc4.html",
   "annotations": [
     {"id": "an-f", "text": "No path", "data": {"bookmark": {"start_offset": 1}}}]},
  {"id": "ri-i", "subject_id": "review_upload_t/doc4.html", "data": "C:/odd.html",
   "annotations": [
     {"id": "an-i", "text": "Odd data", "data": {"bookmark": {"start_offset": 1}}}]},
  {"id": "ri-g", "subject_id": "review_upload_t/doc4.html",
   "data": {"local_path": "C:/Projects/Manual/ch4.html"},
   "annotations": [
     {"id": "an-g", "text": "Last one", "created_time": "",
      "created_by": {"first_name": "Alan"},
      "data": {"bookmark": {"start_data": [2], "start_offset": 3,
                            "end_data": [2], "end_offset": 8}}}]},
  {"id": "ri-h", "subject_id": "review_upload_t/doc4.html",
   "data": {"local_path": "ch4b.html"}, "annotations": {"an-h": {}}}
])";

TEST_F(HandlersTest, ReviewDataChangeGivesTheEditorEachDocumentsOpenAnnotations) {
  Seed({"C:/Projects/Manual/ch1.html", "C:/Projects/Manual/ch2.html", "C:/Projects/Manual/ch3.html",
        "C:/Projects/Manual/ch4.html"});
  ASSERT_TRUE(StartComponent());
  hostEditor_.calls.clear();
  views_.Clear();
  service_->ClearRequests();

  EXPECT_EQ(
      Send(names::REVIEW_DATA_CHANGE, new wn::CVuvuzaZedodDataChangeArgument(value::parse(kItems))),
      1);

  const auto sent = hostEditor_.Named(ed::command_names::ADD_COMMENT_TO_ANNOTATION);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].storeFolder, StoreFolder());
  // Only ri-a and ri-g give records, in input order, with the paths as given.
  const std::vector<ed::FileAnnotations>& files = sent[0].files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].documentPath, L"chapters/ch1.html");
  EXPECT_EQ(files[0].content, L"<p>document 1</p>");
  ASSERT_THAT(Ids(files[0]), ElementsAre(L"an-open", L"an-string-resolved", L"an-no-author"));
  EXPECT_EQ(files[1].documentPath, L"C:/Projects/Manual/ch4.html");
  EXPECT_EQ(files[1].content, L"<p>document 4</p>");
  ASSERT_THAT(Ids(files[1]), ElementsAre(L"an-g"));

  const rs::Annotation& open = files[0].annotations[0];
  EXPECT_EQ(open.text, L"Please rephrase.");
  EXPECT_EQ(open.author, L"Grace Hopper");
  EXPECT_EQ(open.created, AnnotationConverter::ConvertTimeToClientFormat(L"2024-07-01T12:00:00Z"));
  EXPECT_EQ(open.created.size(), 19u);
  EXPECT_THAT(open.startData, ElementsAre(0, 3, 1));
  EXPECT_THAT(open.endData, ElementsAre(0, 3, 2));
  EXPECT_EQ(open.startOffset, 4);
  EXPECT_EQ(open.endOffset, 9);
  EXPECT_EQ(open.editorValue, 0);
  EXPECT_TRUE(open.editorText1.empty());
  EXPECT_TRUE(open.editorText2.empty());

  // A resolved flag that is a text counts as open; an author without names
  // is one blank; a number where a number belongs, nothing else.
  const rs::Annotation& odd = files[0].annotations[1];
  EXPECT_EQ(odd.author, L" ");
  EXPECT_EQ(odd.created, L"");
  EXPECT_THAT(odd.startData, ElementsAre(1, 0, 3));
  EXPECT_EQ(odd.startOffset, 0);
  EXPECT_THAT(odd.endData, ElementsAre(7));
  EXPECT_EQ(odd.endOffset, 2);

  const rs::Annotation& noAuthor = files[0].annotations[2];
  EXPECT_EQ(noAuthor.author, L"");
  EXPECT_EQ(noAuthor.text, L"");
  EXPECT_THAT(noAuthor.startData, IsEmpty());
  EXPECT_THAT(noAuthor.endData, IsEmpty());
  EXPECT_EQ(noAuthor.startOffset, 0);
  EXPECT_EQ(noAuthor.endOffset, 2147483647);

  EXPECT_EQ(files[1].annotations[0].author, L"Alan ");
  EXPECT_EQ(files[1].annotations[0].created, L"");

  // One content exchange per item with a subject id and a local path, made
  // before its annotations are looked at: ri-a, ri-c, ri-d, ri-e, ri-g, ri-h.
  EXPECT_EQ(RequestsTo("GET", "/api/v1/files/latest"), 6);
  EXPECT_EQ(RequestsTo("GET", "/api/v1/files/content"), 5);
  // The views are told as well.
  EXPECT_EQ(views_.Count(wn::keys::REVIEW_ITEMS), 1);
  EXPECT_EQ(views_.Count(wn::keys::REVIEWS), 1);
}

// At start-up a store of megabytes has its review items parsed on several
// threads, and each document is asked for as its item comes out of the
// parse. The editor hears what a later notice of the same items tells it,
// and every document is asked for once, as that notice asks.
TEST_F(HandlersTest, StartUpOfALargeStoreAsksForEachDocumentOnceAndTellsWhatALaterNoticeTells) {
  Seed({"C:/Projects/Manual/ch1.html", "C:/Projects/Manual/ch2.html", "C:/Projects/Manual/ch3.html",
        "C:/Projects/Manual/ch4.html"});
  // The odd items above, then enough plain ones for the parse on threads.
  value items = value::parse(kItems);
  const std::string remark(20000, 'r');
  for (int i = 0; i < 60; ++i) {
    value item = value::parse(R"({"data": {}, "annotations": [{"data": {"bookmark": {}}}]})");
    item[params::ID] = value::string("ri-fill-" + std::to_string(i));
    item[params::SUBJECT_ID] =
        value::string("review_upload_t/doc" + std::to_string(i % 4 + 1) + ".html");
    item[params::DATA][params::LOCAL_PATH] = value::string("fill" + std::to_string(i) + ".html");
    item[params::ANNOTATIONS][0][params::ID] = value::string("an-fill-" + std::to_string(i));
    item[params::ANNOTATIONS][0][params::TEXT] = value::string(remark);
    items[items.size()] = item;
  }
  ASSERT_TRUE(rs::cache::DumpJSONFile(W(StoreFile()), rs::cache::Element::ReviewItems, items));
  ASSERT_GT(StoreBytes().size(), std::size_t{1} << 20);

  service_->ClearRequests();
  ASSERT_TRUE(StartComponent());
  const auto atStart = hostEditor_.Named(ed::command_names::ADD_COMMENT_TO_ANNOTATION);
  ASSERT_EQ(atStart.size(), 1u);
  // ri-a, ri-c, ri-d, ri-e, ri-g, ri-h and the 60 plain items have a
  // subject and a path; missing.html has no content.
  EXPECT_EQ(RequestsTo("GET", "/api/v1/files/latest"), 66);
  EXPECT_EQ(RequestsTo("GET", "/api/v1/files/content"), 65);

  hostEditor_.calls.clear();
  service_->ClearRequests();
  EXPECT_EQ(Send(names::REVIEW_DATA_CHANGE, new wn::CVuvuzaZedodDataChangeArgument(StoreItems())),
            1);
  const auto later = hostEditor_.Named(ed::command_names::ADD_COMMENT_TO_ANNOTATION);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(RequestsTo("GET", "/api/v1/files/latest"), 66);
  EXPECT_EQ(RequestsTo("GET", "/api/v1/files/content"), 65);
  const std::vector<ed::FileAnnotations>& files = atStart[0].files;
  ASSERT_EQ(files.size(), later[0].files.size());
  ASSERT_EQ(files.size(), 62u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(files[i].documentPath, later[0].files[i].documentPath);
    EXPECT_EQ(files[i].content, later[0].files[i].content);
    EXPECT_EQ(Ids(files[i]), Ids(later[0].files[i]));
  }
  EXPECT_EQ(files[0].content, L"<p>document 1</p>");
  EXPECT_EQ(files.back().documentPath, L"fill59.html");
  EXPECT_EQ(files.back().content, L"<p>document 4</p>");
}

TEST_F(HandlersTest, ReviewDataChangeThatIsNoArraySendsNoRecordsAndPassesTheEditorsAnswerOn) {
  ASSERT_TRUE(StartComponent());
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    hostEditor_.calls.clear();
    hostEditor_.answer = answer;
    views_.Clear();
    const value object = value::parse(R"({"subject_id": "review_upload_t/doc1.html"})");
    EXPECT_EQ(Send(names::REVIEW_DATA_CHANGE, new wn::CVuvuzaZedodDataChangeArgument(object)),
              answer);
    const auto sent = hostEditor_.Named(ed::command_names::ADD_COMMENT_TO_ANNOTATION);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].storeFolder, StoreFolder());
    EXPECT_THAT(sent[0].files, IsEmpty());
    // The views are told whatever the editor answered.
    EXPECT_EQ(views_.Count(wn::keys::REVIEW_ITEMS), 1);
    EXPECT_EQ(views_.Count(wn::keys::REVIEWS), 1);
  }
}

TEST_F(HandlersTest, SignedOutNoDocumentContentSoNoRecords) {
  Seed({"C:/Projects/Manual/ch1.html"});
  ASSERT_FALSE(StartComponent(false));
  ASSERT_NE(RSComponent::Instance(), nullptr);
  service_->ClearRequests();
  EXPECT_EQ(
      Send(names::REVIEW_DATA_CHANGE, new wn::CVuvuzaZedodDataChangeArgument(value::parse(kItems))),
      1);
  const auto sent = hostEditor_.Named(ed::command_names::ADD_COMMENT_TO_ANNOTATION);
  ASSERT_FALSE(sent.empty());
  EXPECT_THAT(sent.back().files, IsEmpty());
  EXPECT_THAT(service_->requests(), IsEmpty());
}

TEST_F(HandlersTest, ReviewItemChangeSendsTheOneItemsRecord) {
  const Reviewed reviewed = SeedAndFetch(2, "C:/Projects/Manual/ch1.html");
  // A resolved annotation is left out.
  ASSERT_EQ(Send(names::RESOLVE_ANNOTATION,
                 new wn::CAnnotationArgument(W(reviewed.annotations[0]), L"ch1.html")),
            1);
  hostEditor_.calls.clear();
  views_.Clear();
  EXPECT_EQ(Send(names::REVIEW_ITEM_CHANGE, new wn::CReviewItemChangeArgument(StoreItems().at(0))),
            1);
  const auto sent = hostEditor_.Named(ed::command_names::ADD_COMMENT_TO_ANNOTATION);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].files.size(), 1u);
  EXPECT_EQ(sent[0].files[0].documentPath, L"C:/Projects/Manual/ch1.html");
  EXPECT_EQ(sent[0].files[0].content, L"<p>document 1</p>");
  ASSERT_THAT(Ids(sent[0].files[0]), ElementsAre(W(reviewed.annotations[1])));
  // The service's reviewer and bookmark come through.
  const rs::Annotation& annotation = sent[0].files[0].annotations[0];
  EXPECT_EQ(annotation.text, L"Remark 2");
  EXPECT_EQ(annotation.author, L"Grace Hopper");
  EXPECT_THAT(annotation.startData, ElementsAre(0, 1));
  EXPECT_EQ(annotation.startOffset, 2);
  EXPECT_EQ(annotation.endOffset, 5);
  EXPECT_FALSE(annotation.created.empty());
  EXPECT_EQ(views_.Count(wn::keys::REVIEW_ITEMS), 1);

  // A review item that is no object gives no record and the command still
  // goes out.
  hostEditor_.calls.clear();
  EXPECT_EQ(Send(names::REVIEW_ITEM_CHANGE, new wn::CReviewItemChangeArgument(value::string("x"))),
            1);
  ASSERT_EQ(hostEditor_.calls.size(), 1u);
  EXPECT_THAT(hostEditor_.calls[0].files, IsEmpty());
}

}  // namespace
}  // namespace handlers_test
