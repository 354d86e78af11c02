/*
 * Checks how a parsed JSON array of review items is turned into annotation records, and how the
 * review's subject id is read from the same array. The builders produce a complete annotation node
 * and wrap it in items; tests then remove or replace single members to see how far the damage
 * reaches. The reach differs by kind: many members of a wrong type just give a default, broken
 * structure ends the current item, a missing annotations member raises an exception, and an outer
 * value that is not an array makes the call return false. Records are mostly compared by id, in
 * output order.
 */
#include "store/annotation_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/client/api_keys.h"

namespace {

namespace params = wn::api::params;
using web::json::value;
using wn::api::data::Annotation;

// Raises a json_exception if the text is malformed, so a typing error in a test's JSON is not
// mistaken for a result of the extraction.
value Parse(const char* text) { return value::parse(utility::string_t(text)); }

// An annotation node carrying every member the extraction reads.
value GoodAnnotation(const char* id) {
  // The second reply has a null author on purpose: null is accepted there, while a reply with no
  // created_by member at all is not.
  value node = Parse(R"({
    "type": "insert", "text": "added words", "created_time": "2024-07-01T12:00:00Z",
    "resolved": true, "dirty": false, "review_item_id": "item-1",
    "created_by": {"first_name": "Ada", "last_name": "Lovelace",
                   "picture_url": "http://pics/ada.png", "id": "u-ada"},
    "data": {"bookmark": {"start_offset": 3, "end_offset": 7,
                          "start_data": [1, 2], "end_data": [4]}},
    "comments": [
      {"id": "c1", "text": "first reply", "created_time": "t1",
       "created_by": {"first_name": "Bob", "last_name": "B", "picture_url": "p", "id": "u-bob"}},
      {"id": "c2", "text": "second reply", "created_time": "t2", "created_by": null}
    ]})");
  node[params::ID] = value::string(id);
  return node;
}

// The subject's part after the first slash later becomes the file path of the item's records. The
// default id matches the review_item_id inside the annotation nodes.
value Item(const char* subject, std::vector<value> annotations) {
  value item = value::object();
  item[params::ID] = value::string("item-1");
  item[params::SUBJECT_ID] = value::string(subject);
  item[params::ANNOTATIONS] = value::array(std::move(annotations));
  return item;
}

value Items(std::vector<value> items) { return value::array(std::move(items)); }

// Reduces records to their ids, so one comparison checks number, order and identity together.
std::vector<std::wstring> Ids(const std::vector<Annotation>& records) {
  std::vector<std::wstring> ids;
  for (const Annotation& record : records) ids.push_back(record.id);
  return ids;
}

TEST(AnnotationExtraction, FillsEveryField) {
  std::vector<Annotation> out;
  ASSERT_TRUE(rs::cache::AnnotationsFromJson(
      Items({Item("review-9/docs/a.html", {GoodAnnotation("a1")})}), &out));
  ASSERT_EQ(out.size(), 1u);
  const Annotation& a = out[0];
  EXPECT_EQ(a.id, L"a1");
  // Both ids are filled from the node's single id; the same holds for replies.
  EXPECT_EQ(a.reviewId, L"a1");
  EXPECT_EQ(a.type, L"insert");
  EXPECT_EQ(a.text, L"added words");
  EXPECT_EQ(a.createdTime, L"2024-07-01T12:00:00Z");
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.reviewItemId, L"item-1");
  EXPECT_EQ(a.createdBy.firstName, L"Ada");
  EXPECT_EQ(a.createdBy.lastName, L"Lovelace");
  // The author's id goes to userId, and altId stays empty.
  EXPECT_EQ(a.createdBy.altId, L"");
  EXPECT_EQ(a.createdBy.userId, L"u-ada");
  EXPECT_EQ(a.createdBy.pictureUrl, L"http://pics/ada.png");
  EXPECT_EQ(a.bookmark.startData, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(a.bookmark.startOffset, 3);
  EXPECT_EQ(a.bookmark.endData, (std::vector<std::int32_t>{4}));
  EXPECT_EQ(a.bookmark.endOffset, 7);
  EXPECT_EQ(a.filePath, L"docs/a.html") << "the text after the first slash";

  ASSERT_EQ(a.comments.size(), 2u);
  EXPECT_EQ(a.comments[0].id, L"c1");
  EXPECT_EQ(a.comments[0].reviewId, L"c1");
  EXPECT_EQ(a.comments[0].text, L"first reply");
  EXPECT_EQ(a.comments[0].createdTime, L"t1");
  EXPECT_EQ(a.comments[0].createdBy.firstName, L"Bob");
  EXPECT_EQ(a.comments[0].createdBy.userId, L"u-bob");
  // The JSON of a reply holds no path or position. It takes the path of the item it belongs to,
  // and its bookmark stays empty.
  EXPECT_EQ(a.comments[0].filePath, L"docs/a.html");
  EXPECT_TRUE(a.comments[0].bookmark.startData.empty());
  EXPECT_EQ(a.comments[1].id, L"c2");
  EXPECT_EQ(a.comments[1].createdBy.firstName, L"");
}

// Each member is present but has the wrong type, which costs only that member: the record itself
// is still output. The string "true" does not count as a boolean, nor "3" as a number.
TEST(AnnotationExtraction, MembersOfTheWrongTypeGiveDefaults) {
  value node = GoodAnnotation("a1");
  node[params::TYPE] = value::number(5);
  node[params::TEXT] = value::null();
  node[params::CREATED_TIME] = value::boolean(true);
  node[params::RESOLVED] = value::string("true");
  node[params::REVIEW_ITEM_ID] = value::object();
  node[params::COMMENTS] = value::string("not an array");
  // start_data must keep one entry per element, otherwise later entries would move to a different
  // index. Its seven elements become 3, 0, 5, 0, -2, 0, 0: the string and the null give 0, -2.5 is
  // cut towards zero, and the last two don't fit into 32 bits.
  node[params::DATA] = Parse(R"({"bookmark": {
      "start_offset": "3", "end_offset": 7.9,
      "start_data": [3, "x", 5, null, -2.5, 3000000000, 1e300], "end_data": {}}})");
  std::vector<Annotation> out;
  ASSERT_TRUE(rs::cache::AnnotationsFromJson(Items({Item("r/a.html", {node})}), &out));
  ASSERT_EQ(out.size(), 1u);
  const Annotation& a = out[0];
  EXPECT_EQ(a.type, L"");
  EXPECT_EQ(a.text, L"");
  EXPECT_EQ(a.createdTime, L"");
  EXPECT_FALSE(a.resolved);
  // The item around this node has the id "item-1", so the empty result shows that the value is
  // taken from the node alone.
  EXPECT_EQ(a.reviewItemId, L"");
  EXPECT_TRUE(a.comments.empty());
  EXPECT_EQ(a.bookmark.startOffset, 0);
  EXPECT_EQ(a.bookmark.endOffset, 7) << "a fraction is cut";
  EXPECT_EQ(a.bookmark.startData, (std::vector<std::int32_t>{3, 0, 5, 0, -2, 0, 0}))
      << "one entry per element; non-numbers and numbers beyond 32 bits are 0";
  EXPECT_TRUE(a.bookmark.endData.empty());
}

// Null is an accepted way to say that there is no author, data or bookmark, unlike leaving the
// member out, which drops the annotation. Each null empties its own part only: the first record
// keeps its bookmark, the other two keep their author.
TEST(AnnotationExtraction, NullAuthorDataOrBookmarkLeaveThemEmpty) {
  value no_author = GoodAnnotation("a1");
  no_author[params::CREATED_BY] = value::null();
  value no_data = GoodAnnotation("a2");
  no_data[params::DATA] = value::null();
  value no_bookmark = GoodAnnotation("a3");
  no_bookmark[params::DATA] = Parse(R"({"bookmark": null})");
  std::vector<Annotation> out;
  ASSERT_TRUE(rs::cache::AnnotationsFromJson(
      Items({Item("r/a.html", {no_author, no_data, no_bookmark})}), &out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].createdBy.firstName, L"");
  EXPECT_EQ(out[0].createdBy.userId, L"");
  EXPECT_EQ(out[0].bookmark.startOffset, 3);
  for (int i : {1, 2}) {
    EXPECT_TRUE(out[i].bookmark.startData.empty()) << i;
    EXPECT_TRUE(out[i].bookmark.endData.empty()) << i;
    EXPECT_EQ(out[i].bookmark.startOffset, 0) << i;
    EXPECT_EQ(out[i].bookmark.endOffset, 0) << i;
    EXPECT_EQ(out[i].createdBy.firstName, L"Ada") << i;
  }
}

TEST(AnnotationExtraction, FilePathFromSubjectId) {
  struct Case {
    const char* subject;
    const wchar_t* path;
  };
  // The path starts after the first slash, so "review-9/docs/a.html" keeps its inner slash and
  // gives "docs/a.html". Without a slash the whole subject is the path. A slash at the very start
  // removes nothing else, and one at the very end leaves an empty path.
  const Case cases[] = {
      {"review-9/docs/a.html", L"docs/a.html"},
      {"a.html", L"a.html"},
      {"", L""},
      {"/a.html", L"a.html"},
      {"review-9/", L""},
  };
  for (const Case& c : cases) {
    std::vector<Annotation> out;
    ASSERT_TRUE(
        rs::cache::AnnotationsFromJson(Items({Item(c.subject, {GoodAnnotation("a")})}), &out));
    ASSERT_EQ(out.size(), 1u) << c.subject;
    EXPECT_EQ(out[0].filePath, c.path) << c.subject;
    EXPECT_EQ(out[0].comments[0].filePath, c.path) << c.subject;
  }
}

TEST(AnnotationExtraction, NotAnArrayFailsAndEmptiesOutput) {
  // Starts with two records so that the clearing can be seen. The output is emptied on failure as
  // well, so a caller can't go on using records from an earlier call.
  std::vector<Annotation> out(2);
  EXPECT_FALSE(rs::cache::AnnotationsFromJson(Item("r/a", {GoodAnnotation("a")}), &out));
  EXPECT_TRUE(out.empty());

  out.resize(2);
  // An empty array is valid input: it succeeds and also clears what was there.
  EXPECT_TRUE(rs::cache::AnnotationsFromJson(value::array(), &out));
  EXPECT_TRUE(out.empty());

  EXPECT_FALSE(rs::cache::AnnotationsFromJson(value::array(), nullptr));
}

// Bad data in one annotation drops it and the rest of its item, keeps what
// came before, and the next item is read as usual.
TEST(AnnotationExtraction, BadAnnotationEndsItsItemOnly) {
  struct Case {
    const char* what;
    value bad;
  };
  // Builds an annotation that is complete except for one member.
  auto without = [](const utility::string_t& key) {
    value node = GoodAnnotation("bad");
    node.erase(key);
    return node;
  };
  // Builds an annotation in which one member is replaced by the given value.
  auto with = [](const utility::string_t& key, value member) {
    value node = GoodAnnotation("bad");
    node[key] = std::move(member);
    return node;
  };
  value reply_without_author = GoodAnnotation("bad");
  // Damages only the first of two replies. The whole annotation is dropped for it, not just that
  // reply.
  reply_without_author[params::COMMENTS][0].erase(params::CREATED_BY);
  value bookmark_without_end_data = GoodAnnotation("bad");
  bookmark_without_end_data[params::DATA][params::BOOKMARK].erase(params::END_DATA);

  // Mixes absent members with values whose type can't be read further, such as a string as author
  // or a number as reply. An empty data object fails because bookmark is absent, whereas a null
  // data or bookmark would be accepted.
  const Case cases[] = {
      {"missing review_item_id", without(params::REVIEW_ITEM_ID)},
      {"missing id", without(params::ID)},
      {"missing resolved", without(params::RESOLVED)},
      {"missing created_by", without(params::CREATED_BY)},
      {"missing data", without(params::DATA)},
      {"missing comments", without(params::COMMENTS)},
      {"author not an object", with(params::CREATED_BY, value::string("ada"))},
      {"data without bookmark", with(params::DATA, value::object())},
      {"bookmark without end_data", bookmark_without_end_data},
      {"reply without created_by", reply_without_author},
      {"reply not an object", with(params::COMMENTS, Parse("[42]"))},
      {"null annotation node", value::null()},
      {"annotation node is a number", value::number(1)},
  };
  for (const Case& c : cases) {
    std::vector<Annotation> out;
    // "after" is a good annotation, yet it is expected to be lost because it follows the bad one
    // in the same item. "first" was output before the damage was met, and "next-item" shows that
    // reading resumes with the next item.
    const value items = Items({
        Item("r/a.html", {GoodAnnotation("first"), c.bad, GoodAnnotation("after")}),
        Item("r/b.html", {GoodAnnotation("next-item")}),
    });
    ASSERT_TRUE(rs::cache::AnnotationsFromJson(items, &out)) << c.what;
    EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"first", L"next-item"})) << c.what;
  }
}

// A subject that is absent or a number costs the item all its annotations; it does not fall back
// to an empty path as an empty string does. The item without annotations and the null item add
// nothing either. The call still succeeds, and the last item is read.
TEST(AnnotationExtraction, SubjectIdMustBeAStringWhenThereAreAnnotations) {
  value no_subject = Item("x", {GoodAnnotation("dropped")});
  no_subject.erase(params::SUBJECT_ID);
  value number_subject = Item("x", {GoodAnnotation("dropped")});
  number_subject[params::SUBJECT_ID] = value::number(7);
  value empty_without_subject = Item("x", {});
  empty_without_subject.erase(params::SUBJECT_ID);

  std::vector<Annotation> out;
  ASSERT_TRUE(rs::cache::AnnotationsFromJson(
      Items({no_subject, empty_without_subject, number_subject, value::null(),
             Item("r/b.html", {GoodAnnotation("kept")})}),
      &out));
  EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"kept"}));
}

// An annotations member that is present but null or an object is treated like an empty list, in
// contrast to an absent member, which raises.
TEST(AnnotationExtraction, AnnotationsMemberNotAnArrayAddsNothing) {
  value null_annotations = Item("r/a", {});
  null_annotations[params::ANNOTATIONS] = value::null();
  value object_annotations = Item("r/a", {});
  object_annotations[params::ANNOTATIONS] = value::object();
  std::vector<Annotation> out;
  ASSERT_TRUE(rs::cache::AnnotationsFromJson(
      Items({null_annotations, object_annotations, Item("r/b", {GoodAnnotation("kept")})}), &out));
  EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"kept"}));
}

// The exception leaves the function midway, so a caller that catches it finds the records of
// earlier items in the output and nothing from later ones.
TEST(AnnotationExtraction, MissingAnnotationsMemberRaises) {
  value bare = Item("r/a", {});
  bare.erase(params::ANNOTATIONS);
  std::vector<Annotation> out;
  EXPECT_THROW(
      rs::cache::AnnotationsFromJson(Items({Item("r/a", {GoodAnnotation("before")}), bare}), &out),
      web::json::json_exception);
  EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"before"})) << "earlier records stay";

  // The other two entry points raise as well. GetReviewSubjectId first passes over the null, then
  // meets the item without annotations.
  EXPECT_THROW(rs::cache::AppendItemAnnotations(bare, &out), web::json::json_exception);
  EXPECT_THROW(rs::cache::GetReviewSubjectId(Items({value::null(), bare})),
               web::json::json_exception);
}

// Adds to the output without clearing it, unlike AnnotationsFromJson, which empties it first.
TEST(AnnotationExtraction, AppendKeepsWhatIsThere) {
  std::vector<Annotation> out(1);
  out[0].id = L"old";
  EXPECT_TRUE(rs::cache::AppendItemAnnotations(
      Item("r/a", {GoodAnnotation("a1"), GoodAnnotation("a2")}), &out));
  EXPECT_EQ(Ids(out), (std::vector<std::wstring>{L"old", L"a1", L"a2"}));
}

// The subject is returned whole, without the cut at the slash that file paths get. The first item
// that is not null settles the result even when it gives nothing.
TEST(ReviewSubjectId, FirstNonNullItemDecides) {
  value null_annotations = Item("r/first", {});
  null_annotations[params::ANNOTATIONS] = value::null();
  value no_subject = Item("x", {});
  no_subject.erase(params::SUBJECT_ID);
  value number_subject = Item("x", {});
  number_subject[params::SUBJECT_ID] = value::number(3);

  struct Case {
    const char* what;
    value items;
    const wchar_t* expected;
  };
  // In the last three cases a usable "r/b" follows but must not be used. With null annotations the
  // result is empty although that item has the subject "r/first".
  const Case cases[] = {
      {"not an array", Item("r/a", {}), L""},
      {"empty array", value::array(), L""},
      {"only nulls", Items({value::null(), value::null()}), L""},
      {"whole subject", Items({value::null(), Item("r/docs/a.html", {}), Item("o/b", {})}),
       L"r/docs/a.html"},
      {"annotations null", Items({null_annotations, Item("r/b", {})}), L""},
      {"no subject", Items({no_subject, Item("r/b", {})}), L""},
      {"subject not a string", Items({number_subject, Item("r/b", {})}), L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rs::cache::GetReviewSubjectId(c.items), c.expected) << c.what;
  }
}

}  // namespace
