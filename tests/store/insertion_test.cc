// AddItem and AddComment.
#include <string>
#include <vector>

#include "store/store_test_util.h"

namespace {

using rs::cache::Element;
using vz_test::J;
using web::json::json_exception;
using web::json::value;

// Checks how AddItem and AddComment change a JSON store on disk: which node is replaced or
// appended, and when a call returns false, throws or leaves the file alone. SetUp puts a known
// document in place, a test makes the call on path(), and the result is read back as a parsed
// Doc() or as raw Bytes(). Two tests compare the inode too, since a file replaced by an equal one
// would have the same bytes.
class AddItemTest : public vz_test::StoreFixture {
 protected:
  void SetUp() override {
    Put(R"({"reviews":[],"review_items":[{"id":"a","n":1},{"id":"b","n":2},{"id":"c","n":3}]})");
  }
  // The defaults address review items by id, so a test names the element or key only when it
  // departs from that. Exceptions from AddItem pass through, which the throwing tests rely on.
  bool Add(const value& item, Element element = Element::ReviewItems,
           const std::wstring& key = L"id") {
    return rs::cache::AddItem(path(), element, key, item);
  }
};

TEST_F(AddItemTest, ReplacesTheNodeWithTheSameIdInPlace) {
  ASSERT_TRUE(Add(J(R"({"id":"b","n":20,"new":true})")));
  EXPECT_EQ(Doc()["review_items"],
            J(R"([{"id":"a","n":1},{"id":"b","n":20,"new":true},{"id":"c","n":3}])"));
  ExpectOnlyTheStore();
}

TEST_F(AddItemTest, AppendsANewIdAsTheLastNodeComparingIdsExactly) {
  // B differs from the stored b only in case, so it is appended instead of replacing that node.
  // Both new nodes follow c in the order of the calls.
  ASSERT_TRUE(Add(J(R"({"id":"B"})")));
  ASSERT_TRUE(Add(J(R"({"id":"d"})")));
  EXPECT_EQ(Doc()["review_items"],
            J(R"([{"id":"a","n":1},{"id":"b","n":2},{"id":"c","n":3},{"id":"B"},{"id":"d"}])"));
}

TEST_F(AddItemTest, WorksOnReviewsAndWithAnotherKey) {
  ASSERT_TRUE(Add(J(R"({"id":"r1","description":"one"})"), Element::Reviews));
  ASSERT_TRUE(Add(J(R"({"id":"r1","description":"two"})"), Element::Reviews));
  EXPECT_EQ(Doc()["reviews"], J(R"([{"id":"r1","description":"two"}])"));
  // With local_id as the key, id plays no part in the match. The first call finds no L1 among a, b
  // and c and appends at index 3; the second finds L1 there and replaces zz with yy.
  ASSERT_TRUE(Add(J(R"({"id":"zz","local_id":"L1","v":1})"), Element::ReviewItems, L"local_id"));
  ASSERT_TRUE(Add(J(R"({"id":"yy","local_id":"L1","v":2})"), Element::ReviewItems, L"local_id"));
  // Nodes without the key gained it as null on the way.
  EXPECT_EQ(Doc()["review_items"],
            J(R"([{"id":"a","n":1,"local_id":null},{"id":"b","n":2,"local_id":null},
                  {"id":"c","n":3,"local_id":null},{"id":"yy","local_id":"L1","v":2}])"));
}

TEST_F(AddItemTest, ItemWithoutAUsableIdIsNotStored) {
  const std::string before = Bytes();
  const ino_t inode = vz_test::InodeOf(file());
  // These items all have the key, but its value is not a non-empty string. That gives false, while
  // an item lacking the key altogether throws.
  for (const char* item :
       {R"({"id":7})", R"({"id":""})", R"({"id":null})", R"({"id":true})", R"({"id":["a"]})"}) {
    SCOPED_TRACE(item);
    EXPECT_FALSE(Add(J(item)));
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(vz_test::InodeOf(file()), inode);
  // The store is not even read: an empty id fails the same with no store.
  EXPECT_FALSE(
      rs::cache::AddItem(dir_.WFile("none.json"), Element::ReviewItems, L"id", J(R"({"id":""})")));
  EXPECT_FALSE(vz_test::Exists(dir_.File("none.json")));
}

TEST_F(AddItemTest, ItemWithoutTheKeyOrNotAnObjectThrows) {
  const std::string before = Bytes();
  for (const char* item : {R"({"name":"a"})", "[]", "null", "\"a\"", "{}"}) {
    SCOPED_TRACE(item);
    EXPECT_THROW(Add(J(item)), json_exception);
  }
  EXPECT_EQ(Bytes(), before);
}

TEST_F(AddItemTest, UnreadableStoreGivesFalse) {
  // The first two are not JSON; the last two parse, but their root is not an object. Both kinds
  // give false and keep their bytes.
  for (const char* bytes : {"", "not json", "[1]", "7"}) {
    SCOPED_TRACE(bytes);
    Put(bytes);
    EXPECT_FALSE(Add(J(R"({"id":"a"})")));
    EXPECT_EQ(Bytes(), bytes);
  }
  EXPECT_FALSE(
      rs::cache::AddItem(dir_.WFile("none.json"), Element::ReviewItems, L"id", J(R"({"id":"a"})")));
  EXPECT_FALSE(vz_test::Exists(dir_.File("none.json")));
}

TEST_F(AddItemTest, MissingOrNullElementBecomesAOneNodeArray) {
  for (const char* doc : {R"({"reviews":[]})", R"({"reviews":[],"review_items":null})"}) {
    SCOPED_TRACE(doc);
    Put(doc);
    ASSERT_TRUE(Add(J(R"({"id":"a"})")));
    EXPECT_EQ(Doc(), J(R"({"reviews":[],"review_items":[{"id":"a"}]})"));
  }
}

TEST_F(AddItemTest, NodesPassedOverGainTheKeyAsNull) {
  // The null node turns into an object holding only a null id, and the node with x gains one
  // beside it. The id 5 is already present, so it stays as it is and matches nothing, and the new
  // item lands at index 3.
  Put(R"({"review_items":[null,{"x":1},{"id":5}]})");
  ASSERT_TRUE(Add(J(R"({"id":"a"})")));
  EXPECT_EQ(Doc()["review_items"], J(R"([{"id":null},{"id":null,"x":1},{"id":5},{"id":"a"}])"));
}

TEST_F(AddItemTest, NodeOrElementOfTheWrongKindThrowsAndWritesNothing) {
  // The first two documents have a node that is not an object, the last two an element that is not
  // an array. In the first, a sound node comes before the 3, so the walk is already under way when
  // it throws.
  for (const char* doc : {R"({"review_items":[{"id":"x"},3]})", R"({"review_items":["s"]})",
                          R"({"review_items":{"id":"a"}})", R"({"review_items":5})"}) {
    SCOPED_TRACE(doc);
    Put(doc);
    EXPECT_THROW(Add(J(R"({"id":"a"})")), json_exception);
    EXPECT_EQ(Bytes(), doc);
  }
}

TEST_F(AddItemTest, ElementTwoRewritesTheStoreUnchanged) {
  const value before = Doc();
  // The call succeeds although the item is stored nowhere. Only the parsed documents are compared,
  // because a rewrite may lay out the same content differently.
  EXPECT_TRUE(Add(J(R"({"id":"a"})"), Element::Annotations));
  EXPECT_EQ(Doc(), before);
}

TEST_F(AddItemTest, FailedWriteGivesFalseAndKeepsTheStore) {
  const std::string before = Bytes();
  value item = J(R"({"id":"b"})");
  // The 8192 characters push the serialised store past the 1024 byte limit below, so the write
  // must fail. The id matches the stored b, and that replacement must not reach the file.
  item["blob"] = value::string(std::string(8192, 'x'));
  {
    vz_test::FileSizeLimit limit(1024);
    EXPECT_FALSE(Add(item));
  }
  EXPECT_EQ(Bytes(), before);
  ExpectOnlyTheStore();
}

// Review item i1 (with a local path) holds annotations a1 (one reply c1) and
// a2 (no comment array); i2 has no local path and holds a3; i3 holds a second
// annotation with the id a1.
constexpr char kCommentStore[] = R"({"reviews":[],"review_items":[
  {"id":"i1","data":{"local_path":"d1.html"},"annotations":[
    {"id":"a1","text":"t1","comments":[{"id":"c1","text":"first","dirty":false}]},
    {"id":"a2","text":"t2"}]},
  {"id":"i2","data":null,"annotations":[{"id":"a3","text":"t3","comments":[]}]},
  {"id":"i3","data":{"local_path":"d3.html"},"annotations":[
    {"id":"a1","text":"other","comments":[]}]}]})";

class AddCommentTest : public vz_test::StoreFixture {
 protected:
  void SetUp() override { Put(J(kCommentStore)); }
  // Both arguments are pasted into JSON text unescaped, so they must not contain quotes or
  // backslashes.
  static value Reply(const std::string& id, const std::string& text) {
    return J(R"({"id":")" + id + R"(","text":")" + text +
             R"(","created_time":"20240102030405+0100","created_by":null,"dirty":true})");
  }
  // The indexes are positions in kCommentStore: (0, 0) is the a1 holding c1, and (2, 0) is the
  // later a1 in i3.
  value Replies(std::size_t item, std::size_t annotation) const {
    return Doc()["review_items"][item]["annotations"][annotation]["comments"];
  }
};

TEST_F(AddCommentTest, AppendsANewReplyToTheFirstMatchingAnnotationOnly) {
  ASSERT_TRUE(rs::cache::AddComment(path(), L"a1", Reply("c2", "second")));
  const value replies = Replies(0, 0);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies.at(0).at("id").as_string(), "c1");
  EXPECT_EQ(replies.at(1), Reply("c2", "second"));
  EXPECT_EQ(Replies(2, 0), value::array());
  ExpectOnlyTheStore();
}

TEST_F(AddCommentTest, ReplacesAReplyWithTheSameId) {
  ASSERT_TRUE(rs::cache::AddComment(path(), L"a1", Reply("c1", "edited")));
  const value replies = Replies(0, 0);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies.at(0), Reply("c1", "edited"));
}

TEST_F(AddCommentTest, AnnotationNotFoundOrNotVisitedIsTrueWithoutWriting) {
  // A true result here says only that nothing failed, so the bytes and the inode have to show that
  // no reply was stored.
  const std::string before = Bytes();
  const ino_t inode = vz_test::InodeOf(file());
  // Unknown id, an annotation without comment array, one in an item without
  // a local path, an id differing only in case.
  for (const wchar_t* annotation : {L"zz", L"a2", L"a3", L"A1", L""}) {
    EXPECT_TRUE(rs::cache::AddComment(path(), annotation, Reply("c9", "x")));
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(vz_test::InodeOf(file()), inode);
}

TEST_F(AddCommentTest, ReplyWithoutAUsableIdIsRefusedOrThrows) {
  const std::string before = Bytes();
  EXPECT_THROW(rs::cache::AddComment(path(), L"a1", J(R"({"text":"no id"})")), json_exception);
  EXPECT_THROW(rs::cache::AddComment(path(), L"a1", J("[]")), json_exception);
  for (const char* reply : {R"({"id":"","text":"x"})", R"({"id":3,"text":"x"})"}) {
    EXPECT_FALSE(rs::cache::AddComment(path(), L"a1", J(reply)));
  }
  EXPECT_EQ(Bytes(), before);
}

TEST_F(AddCommentTest, UnreadableStoreGivesFalse) {
  EXPECT_FALSE(rs::cache::AddComment(dir_.WFile("none.json"), L"a1", Reply("c2", "x")));
  EXPECT_FALSE(vz_test::Exists(dir_.File("none.json")));
  for (const char* bytes : {"", "{", "[]"}) {
    Put(bytes);
    EXPECT_FALSE(rs::cache::AddComment(path(), L"a1", Reply("c2", "x")));
    EXPECT_EQ(Bytes(), bytes);
  }
}

TEST_F(AddCommentTest, FailedWriteIsNotSeen) {
  const std::string before = Bytes();
  {
    vz_test::FileSizeLimit limit(64);
    // The store is far longer than 64 bytes, so its write fails, yet the result is true where
    // AddItem gives false. The reply is absent from the file afterwards.
    EXPECT_TRUE(rs::cache::AddComment(path(), L"a1", Reply("c2", "x")));
  }
  EXPECT_EQ(Bytes(), before);
  ExpectOnlyTheStore();
}

TEST_F(AddCommentTest, MalformedReplyInTheStoreThrowsThroughTheWalkers) {
  value doc = J(kCommentStore);
  // The new reply is well formed; it is the stored c1, now without dirty, that raises the
  // exception. It must come before anything is written.
  doc["review_items"][0]["annotations"][0]["comments"][0].as_object().erase("dirty");
  Put(doc);
  const std::string before = Bytes();
  EXPECT_THROW(rs::cache::AddComment(path(), L"a1", Reply("c2", "x")), json_exception);
  EXPECT_EQ(Bytes(), before);
}

}  // namespace
