// SkeletonFile, ReadJSONFile and DumpJSONFile.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "store/store_test_util.h"

namespace {

using rs::cache::Element;
using vz_test::J;
using web::json::value;

// The compact form with its keys in sorted order, 32 bytes in all. Tests compare the file with it
// byte for byte.
constexpr char kEmptyStore[] = R"({"review_items":[],"reviews":[]})";

class FileAccessTest : public vz_test::StoreFixture {};

TEST_F(FileAccessTest, SkeletonFileWritesTheEmptyStoreWhichRoundTrips) {
  rs::cache::SkeletonFile(path());
  EXPECT_EQ(Bytes(), kEmptyStore);
  EXPECT_EQ(Bytes().size(), 32u);
  // The variable starts as [1] so that a read which succeeds without assigning anything is caught
  // by the comparison below.
  value items = J("[1]");
  ASSERT_TRUE(rs::cache::ReadJSONFile(path(), Element::ReviewItems, &items));
  EXPECT_EQ(items, value::array());
  // Writing the document back as read changes no byte.
  ASSERT_TRUE(rs::cache::DumpJSONFile(path(), Element::ReviewItems, items));
  EXPECT_EQ(Bytes(), kEmptyStore);
  ExpectOnlyTheStore();
}

TEST_F(FileAccessTest, SkeletonFileTruncatesAnExistingStore) {
  Put(R"({"review_items":[{"id":"a"}],"reviews":[{"id":"r"}],"extra":1})");
  rs::cache::SkeletonFile(path());
  EXPECT_EQ(Bytes(), kEmptyStore);
}

TEST_F(FileAccessTest, SkeletonFileInAMissingFolderDoesNothing) {
  // The empty listing shows that the missing parent folders are not created either.
  rs::cache::SkeletonFile(dir_.WFile("no/such/folder/store.json"));
  EXPECT_TRUE(dir_.Entries().empty());
}

struct BadStore {
  const char* name;
  const char* bytes;  // null: no file at all
};

// Shared by the read and the dump tests. The top-level array, number and string are valid JSON but
// not objects, so they hold no elements and are refused like broken text.
const BadStore kUnreadableStores[] = {
    {"Missing", nullptr},        {"Empty", ""},
    {"NotJson", "review store"}, {"Truncated", R"({"review_items":[{"id":"a"})"},
    {"TrailingGarbage", "{}x"},  {"TopLevelArray", "[1,2]"},
    {"TopLevelNumber", "42"},    {"TopLevelString", "\"text\""},
};

TEST_F(FileAccessTest, ReadJSONFileFailureTable) {
  for (const BadStore& bad : kUnreadableStores) {
    SCOPED_TRACE(bad.name);
    // The "Missing" row writes nothing and relies on no earlier row having made a file, so it must
    // stay first in the table.
    if (bad.bytes != nullptr) Put(bad.bytes);
    for (Element element : {Element::Reviews, Element::ReviewItems}) {
      // A marker value that no store contains shows that a failed read leaves the caller's value
      // alone.
      value out = J(R"({"untouched":true})");
      EXPECT_FALSE(rs::cache::ReadJSONFile(path(), element, &out));
      EXPECT_EQ(out, J(R"({"untouched":true})"));
    }
  }
  // A folder where the store should be cannot be read either.
  value out = value::string("untouched");
  EXPECT_FALSE(rs::cache::ReadJSONFile(dir_.WFile(""), Element::Reviews, &out));
  EXPECT_EQ(out, value::string("untouched"));
  EXPECT_FALSE(rs::cache::ReadJSONFile(path(), Element::Reviews, nullptr));
}

TEST_F(FileAccessTest, ReadJSONFileCopiesTheSelectedElement) {
  Put(R"({"reviews":[{"id":"r1"}],"review_items":[{"id":"i1"},{"id":"i2"}]})");
  value out;
  ASSERT_TRUE(rs::cache::ReadJSONFile(path(), Element::Reviews, &out));
  EXPECT_EQ(out, J(R"([{"id":"r1"}])"));
  ASSERT_TRUE(rs::cache::ReadJSONFile(path(), Element::ReviewItems, &out));
  EXPECT_EQ(out, J(R"([{"id":"i1"},{"id":"i2"}])"));
  // Element 2 (and anything else) selects nothing: true, out as it was.
  for (int element : {2, 3, -1}) {
    // Each number starts with a fresh marker, since success alone cannot tell "selected nothing"
    // from "assigned null".
    value kept = J("[\"kept\"]");
    EXPECT_TRUE(rs::cache::ReadJSONFile(path(), static_cast<Element>(element), &kept));
    EXPECT_EQ(kept, J("[\"kept\"]"));
  }
}

// A missing element is not an error: the read succeeds and replaces the caller's array with null.
// A document that is just "null" counts as one with no elements, unlike the other non-object
// documents in the table above.
TEST_F(FileAccessTest, ReadJSONFileGivesNullForAMissingElement) {
  for (const char* doc : {R"({"reviews":[]})", "null"}) {
    SCOPED_TRACE(doc);
    Put(doc);
    value out = value::array();
    ASSERT_TRUE(rs::cache::ReadJSONFile(path(), Element::ReviewItems, &out));
    EXPECT_TRUE(out.is_null());
  }
}

TEST_F(FileAccessTest, StoresWrittenWithAByteOrderMarkOrInUtf16AreRead) {
  // A byte order mark, then two bytes for each character with the low one first. The literal is
  // full of NULs, so its length must come from sizeof; taking off 1 drops only the terminator the
  // compiler adds and keeps the final character's high byte.
  static constexpr char kUtf16Le[] = "\xFF\xFE{\0\"\0r\0e\0v\0i\0e\0w\0s\0\"\0:\0[\0]\0}\0";
  const std::string utf16le(kUtf16Le, sizeof(kUtf16Le) - 1);
  for (const std::string& bytes : {std::string("\xEF\xBB\xBF{\"reviews\":[]}"), utf16le}) {
    Put(bytes);
    value out;
    ASSERT_TRUE(rs::cache::ReadJSONFile(path(), Element::Reviews, &out));
    EXPECT_EQ(out, value::array());
    // The next write stores plain UTF-8.
    ASSERT_TRUE(rs::cache::DumpJSONFile(path(), Element::Reviews, J("[1]")));
    // The dump sets the one element and does not add the absent "review_items"; that key is
    // supplied only when there is no file at all.
    EXPECT_EQ(Bytes(), R"({"reviews":[1]})");
  }
}

TEST_F(FileAccessTest, DumpJSONFileFailureTableLeavesTheFileAsItWas) {
  for (const BadStore& bad : kUnreadableStores) {
    // A missing file is no failure for a dump, which then starts from the empty store, so that row
    // does not belong here.
    if (bad.bytes == nullptr) continue;
    SCOPED_TRACE(bad.name);
    Put(bad.bytes);
    EXPECT_FALSE(rs::cache::DumpJSONFile(path(), Element::ReviewItems, J(R"([{"id":"x"}])")));
    // A damaged store is never rebuilt.
    EXPECT_EQ(Bytes(), bad.bytes);
    ExpectOnlyTheStore();
  }
}

TEST_F(FileAccessTest, DumpJSONFileThatCannotWriteReturnsFalse) {
  // No folder to write into: nothing is created.
  EXPECT_FALSE(
      rs::cache::DumpJSONFile(dir_.WFile("missing/store.json"), Element::Reviews, value::array()));
  // A folder in the store's place.
  ASSERT_EQ(::mkdir(file().c_str(), 0755), 0);
  // The folder must survive and stay empty, so a failed dump neither replaces it nor leaves a
  // temporary file inside.
  EXPECT_FALSE(rs::cache::DumpJSONFile(path(), Element::Reviews, value::array()));
  EXPECT_TRUE(std::filesystem::is_directory(file()));
  EXPECT_TRUE(std::filesystem::is_empty(file()));
}

TEST_F(FileAccessTest, DumpJSONFileWhoseWriteFailsKeepsTheOldStore) {
  Put(kEmptyStore);
  value big = value::array();
  big[0] = value::string(std::string(8192, 'x'));
  {
    // The 8192-character string cannot fit in 1024 bytes, so the write fails partway. The braces
    // end the limit before the old content and the folder are checked.
    vz_test::FileSizeLimit limit(1024);
    EXPECT_FALSE(rs::cache::DumpJSONFile(path(), Element::ReviewItems, big));
  }
  EXPECT_EQ(Bytes(), kEmptyStore);
  ExpectOnlyTheStore();
}

TEST_F(FileAccessTest, DumpJSONFileOnAReadOnlyStoreReturnsFalse) {
  // Root may write to a file whatever its mode, so the refusal expected below could not be relied
  // on.
  if (vz_test::RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  Put(kEmptyStore);
  // Renaming a new file over this one would need write permission on the folder only, so the test
  // pins down that the store's own mode is respected.
  ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
  EXPECT_FALSE(rs::cache::DumpJSONFile(path(), Element::Reviews, J("[1]")));
  EXPECT_EQ(Bytes(), kEmptyStore);
}

TEST_F(FileAccessTest, DumpJSONFileOnAMissingFileStartsFromTheEmptyStore) {
  // The result also holds an empty "review_items", which shows that the starting point is the
  // empty store and not an empty object.
  ASSERT_TRUE(rs::cache::DumpJSONFile(path(), Element::Reviews, J(R"([{"id":"r1"}])")));
  EXPECT_EQ(Bytes(), R"({"review_items":[],"reviews":[{"id":"r1"}]})");
  ExpectOnlyTheStore();
}

TEST_F(FileAccessTest, DumpJSONFileReplacesTheWholeElementAndKeepsForeignMembers) {
  Put(R"({"zzz":{"keep":true},"reviews":[{"id":"r1","x":1}],"review_items":[{"id":"i1"}]})");
  // The old r1 with its "x" disappears completely, while "zzz", which no Element names, is carried
  // over. The input order of the keys is not kept.
  ASSERT_TRUE(rs::cache::DumpJSONFile(path(), Element::Reviews, J(R"([{"id":"r2"}])")));
  // Compact, members sorted by key, nothing merged.
  EXPECT_EQ(Bytes(),
            R"({"review_items":[{"id":"i1"}],"reviews":[{"id":"r2"}],"zzz":{"keep":true}})");
  // The new value is stored as given; nothing requires an element to be an array.
  ASSERT_TRUE(rs::cache::DumpJSONFile(path(), Element::ReviewItems, value::string("odd")));
  EXPECT_EQ(Doc()["review_items"], value::string("odd"));
}

TEST_F(FileAccessTest, DumpJSONFileWritesExactlyTheEditedDocumentsCompactForm) {
  // The raw string holds JSON escapes that J decodes, so the element contains a real quote,
  // backslash, newline, control character and a surrogate pair, all of which the dump has to
  // encode again.
  const value element = J(R"([{"id":"i\"1\\","text":"line\nbreak \u00e9 \u0001 \ud83d\ude00"}])");
  // Foreign keys sorting before, between and after the element's, keys that
  // need escaping, an element present or missing, a null document.
  for (const char* doc :
       {R"({"a\"q":1,"review_items":[],"reviews":[],"\u00e9":{"\u0001":"\t"}})",
        R"({"a":[1,{"b":null}],"reviews":[2],"zz":"x"})", R"({"s":true})", R"({})", "null"}) {
    SCOPED_TRACE(doc);
    Put(doc);
    // The expected bytes come from editing the whole parsed document and serialising it, so the
    // dump must place the element exactly where the library would. Indexing a null value turns it
    // into an object, which covers the "null" document.
    value expected = J(doc);
    expected["review_items"] = element;
    ASSERT_TRUE(rs::cache::DumpJSONFile(path(), Element::ReviewItems, element));
    EXPECT_EQ(Bytes(), expected.serialize());
  }
}

TEST_F(FileAccessTest, DumpJSONFileWithElementTwoRewritesTheSameContent) {
  const std::string spaced = R"({ "reviews" : [ ], "review_items" : [ { "id" : "i1" } ] })";
  Put(spaced);
  // The inode is noted first because a store replaced by a new file gets a different one, which
  // separates a rewrite from a call that did nothing.
  const ino_t before = vz_test::InodeOf(file());
  // This element selects nothing in the document, so the value passed is dropped, yet the store is
  // still rewritten and loses its white space.
  ASSERT_TRUE(rs::cache::DumpJSONFile(path(), Element::Annotations, J(R"(["ignored"])")));
  EXPECT_EQ(Doc(), J(spaced));
  EXPECT_EQ(Bytes(), R"({"review_items":[{"id":"i1"}],"reviews":[]})");
  EXPECT_NE(vz_test::InodeOf(file()), before);  // written again
}

TEST_F(FileAccessTest, PathsWithBackslashesReachTheStore) {
  ASSERT_EQ(::mkdir(dir_.File("project").c_str(), 0755), 0);
  // On Linux a backslash is an ordinary file name character. Without conversion the store would
  // become a file in the outer folder with "project\" in its name.
  std::wstring windows_style = dir_.WFile("project") + L"\\vuvuzaZedod.json";
  rs::cache::SkeletonFile(windows_style);
  ASSERT_TRUE(rs::cache::DumpJSONFile(windows_style, Element::Reviews, J("[1]")));
  value out;
  ASSERT_TRUE(rs::cache::ReadJSONFile(windows_style, Element::Reviews, &out));
  EXPECT_EQ(out, J("[1]"));
  // Reading through the forward-slash path proves that the file really is inside "project"; the
  // calls above would agree with each other even if the path were taken literally.
  EXPECT_EQ(vz_test::ReadBytes(dir_.File("project/vuvuzaZedod.json")),
            R"({"review_items":[],"reviews":[1]})");
}

}  // namespace
