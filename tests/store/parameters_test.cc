// ReadParam and WriteParam.
#include <string>
#include <utility>

#include "store/store_test_util.h"

namespace {

using rs::cache::Element;
using vz_test::J;
using web::json::value;

// Two review items hold an annotation with the id "dup"; the first item also
// has a null annotation and one without an id, the second item's annotations
// member is not an array in one of them.
constexpr char kStore[] = R"({
  "reviews":[null,{"id":"r1","description":"one"},{"id":"r1","description":"shadowed"},
             {"name":"no id"}],
  "review_items":[
    {"id":"i1","annotations":[null,{"text":"no id","resolved":false},
                              {"id":"dup","resolved":false,"where":"first"}]},
    {"id":"i2","annotations":{"id":"dup"}},
    null,
    {"id":"i3","annotations":[{"id":"dup","resolved":false,"where":"second"},
                              {"id":"dup","where":"second, later"}]}]})";

// Reads and writes a single member of a node, addressed by element, id and member name. Read and
// Write wrap ReadParam and WriteParam for the fixture's store; the failure tests also call those
// directly to pass another path or out pointer. With duplicate annotation ids the two differ: a
// read settles on the last review item holding a match, a write on the first. Finding no match
// counts as success for both, so the tests look at the out value or the file to see what happened.
class ParametersTest : public vz_test::StoreFixture {
 protected:
  void SetUp() override { Put(J(kStore)); }

  // Every call must succeed, even one that finds nothing, so reads expected to fail bypass this
  // helper. The start value shows whether the out value was touched.
  value Read(Element element, const std::wstring& id, const std::wstring& member,
             value start = value::string("unset")) {
    EXPECT_TRUE(rs::cache::ReadParam(path(), element, {id, member}, &start));
    return start;
  }
  bool Write(Element element, const std::wstring& id, const std::wstring& member, const value& v) {
    return rs::cache::WriteParam(path(), element, {id, member}, v);
  }
};

TEST_F(ParametersTest, ReadParamFindsTheNodeByIdPerElement) {
  // The null at index 0 is skipped, and the r1 at index 1 hides the one at index 2.
  EXPECT_EQ(Read(Element::Reviews, L"r1", L"description"), value::string("one"));
  EXPECT_EQ(Read(Element::ReviewItems, L"i3", L"id"), value::string("i3"));
  // For annotations the last review item holding a match decides, and inside
  // it the first match.
  EXPECT_EQ(Read(Element::Annotations, L"dup", L"where"), value::string("second"));
  // A member the node lacks reads as null.
  EXPECT_TRUE(Read(Element::Reviews, L"r1", L"completed").is_null());
  // The empty id matches the first node without a string id.
  EXPECT_EQ(Read(Element::Reviews, L"", L"name"), value::string("no id"));
  // Only i1 has an annotation without an id, at index 1 behind a null entry. Null entries do not
  // match the empty id.
  EXPECT_EQ(Read(Element::Annotations, L"", L"text"), value::string("no id"));
}

TEST_F(ParametersTest, ReadParamWithoutMatchLeavesOutAsItWas) {
  EXPECT_EQ(Read(Element::Reviews, L"nope", L"description"), value::string("unset"));
  EXPECT_EQ(Read(Element::Reviews, L"R1", L"description"), value::string("unset"));
  EXPECT_EQ(Read(static_cast<Element>(7), L"r1", L"description"), value::string("unset"));
  // Here the node i2 is found and only the member is missing, so the out value is overwritten: [1]
  // becomes null. Without a matching node it would have stayed.
  EXPECT_EQ(Read(Element::ReviewItems, L"i2", L"missing", J("[1]")), value::null());
}

TEST_F(ParametersTest, ReadParamFailureTable) {
  value out = value::string("unset");
  EXPECT_FALSE(
      rs::cache::ReadParam(dir_.WFile("none.json"), Element::Reviews, {L"r1", L"id"}, &out));
  for (const char* bytes : {"", "not json", "[]"}) {
    Put(bytes);
    EXPECT_FALSE(rs::cache::ReadParam(path(), Element::Reviews, {L"r1", L"id"}, &out));
  }
  // A node that is neither null nor an object ends the read with false.
  Put(R"({"reviews":[3,{"id":"r1"}]})");
  // The 3 stands before r1, so the walk fails before it can reach the match.
  EXPECT_FALSE(rs::cache::ReadParam(path(), Element::Reviews, {L"r1", L"id"}, &out));
  EXPECT_EQ(out, value::string("unset"));
  EXPECT_FALSE(rs::cache::ReadParam(path(), Element::Reviews, {L"r1", L"id"}, nullptr));
}

TEST_F(ParametersTest, ContainersThatAreNotArraysHoldNothing) {
  Put(R"({"reviews":{"id":"r1"},"review_items":"x"})");
  EXPECT_EQ(Read(Element::Reviews, L"r1", L"id"), value::string("unset"));
  EXPECT_EQ(Read(Element::Annotations, L"dup", L"id"), value::string("unset"));
  EXPECT_TRUE(Write(Element::Reviews, L"r1", L"id", value::string("changed")));
  EXPECT_EQ(Doc(), J(R"({"reviews":{"id":"r1"},"review_items":"x"})"));
}

TEST_F(ParametersTest, WriteParamChangesOnlyTheFirstMatch) {
  // The id occurs once in i1, at index 2, and twice in i3. The write takes the one in i1, although
  // a read of the same id would answer from i3.
  ASSERT_TRUE(Write(Element::Annotations, L"dup", L"resolved", value::boolean(true)));
  const value doc = Doc();
  EXPECT_EQ(doc.at("review_items").at(0).at("annotations").at(2).at("resolved"),
            value::boolean(true));
  EXPECT_EQ(doc.at("review_items").at(3).at("annotations").at(0).at("resolved"),
            value::boolean(false));
  // Nothing else changed: no member was added anywhere.
  value expected = J(kStore);
  // Comparing the whole document with one edited member also shows that the nodes passed over
  // gained nothing, unlike those AddItem walks past.
  expected["review_items"][0]["annotations"][2]["resolved"] = value::boolean(true);
  EXPECT_EQ(doc, expected);

  ASSERT_TRUE(Write(Element::Reviews, L"r1", L"description", value::string("new")));
  EXPECT_EQ(Doc().at("reviews").at(2).at("description"), value::string("shadowed"));
  EXPECT_EQ(Doc().at("reviews").at(1).at("description"), value::string("new"));
  ExpectOnlyTheStore();
}

TEST_F(ParametersTest, WriteParamAddsAMissingMember) {
  ASSERT_TRUE(Write(Element::ReviewItems, L"i1", L"dirty", value::boolean(true)));
  EXPECT_EQ(Doc().at("review_items").at(0).at("dirty"), value::boolean(true));
}

TEST_F(ParametersTest, WriteParamThatChangesNothingDoesNotWrite) {
  const std::string before = Bytes();
  const ino_t inode = vz_test::InodeOf(file());
  struct Case {
    Element element;
    const wchar_t* id;
    const wchar_t* member;
    value v;
  };
  // No row leaves anything to store, yet each write returns true. A missing member counts as equal
  // to null, so the absent row does not add an explicit null. As no row writes, all of them can
  // share one store.
  const Case cases[] = {
      {Element::Reviews, L"r1", L"description", value::string("one")},  // equal
      {Element::Annotations, L"dup", L"resolved", value::boolean(false)},
      {Element::Reviews, L"r1", L"absent", value::null()},  // missing member, null value
      {Element::Reviews, L"nope", L"description", value::string("x")},  // no such id
      {Element::ReviewItems, L"I1", L"id", value::string("x")},         // ids are exact
      {static_cast<Element>(5), L"r1", L"description", value::string("x")},
  };
  for (const Case& c : cases) EXPECT_TRUE(Write(c.element, c.id, c.member, c.v));
  EXPECT_EQ(Bytes(), before);
  // Equal bytes alone would not rule out a rewrite with the same content; an unchanged inode shows
  // the file was not replaced.
  EXPECT_EQ(vz_test::InodeOf(file()), inode);
}

TEST_F(ParametersTest, WriteParamFailureTable) {
  EXPECT_FALSE(rs::cache::WriteParam(dir_.WFile("none.json"), Element::Reviews, {L"r1", L"x"},
                                     value::number(1)));
  EXPECT_FALSE(vz_test::Exists(dir_.File("none.json")));
  // In the last document the 7 comes before r1 and ends the write with false, whereas AddItem
  // throws on a node of the wrong kind.
  for (const char* bytes : {"", "not json", "[]", R"({"reviews":[7,{"id":"r1"}]})"}) {
    SCOPED_TRACE(bytes);
    Put(bytes);
    EXPECT_FALSE(Write(Element::Reviews, L"r1", L"x", value::number(1)));
    EXPECT_EQ(Bytes(), bytes);
  }
  Put(J(kStore));
  const std::string before = Bytes();
  {
    vz_test::FileSizeLimit limit(64);
    // The member x is new, so a write is really attempted, and the store is longer than the 64
    // bytes allowed. Unlike AddComment, WriteParam reports the failure.
    EXPECT_FALSE(Write(Element::Reviews, L"r1", L"x", value::number(1)));
  }
  EXPECT_EQ(Bytes(), before);
  ExpectOnlyTheStore();
}

}  // namespace
