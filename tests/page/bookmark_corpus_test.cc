// The shared bookmark corpus on the C++ side: for every document and
// selection of bookmark_corpus.json, CDocumentText gives the recorded text
// positions and bookmarks, and reads the bookmarks back to the same
// positions. The browser test checks the reviewer page against the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"

namespace {

using web::json::value;

// The check is non-fatal because a function that returns a value cannot use ASSERT. After a failed
// read the caller's ASSERT on "documents" is what ends the test.
value LoadCorpus() {
  std::ifstream in(VZ_BOOKMARK_CORPUS, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  value corpus;
  EXPECT_TRUE(fw::ParseJson(text.str(), &corpus)) << "cannot read " << VZ_BOOKMARK_CORPUS;
  return corpus;
}

// Prints a path as a JSON array: {1,0,2} becomes "[1,0,2]" and an empty path "[]".
std::string PathText(const std::vector<std::int32_t>& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "," : "") + std::to_string(path[i]);
  return out + "]";
}

// A value that is not an array reads as an empty path, so a wrong type shows up as a mismatch and
// not as an exception.
std::vector<std::int32_t> PathOf(const value& v) {
  std::vector<std::int32_t> path;
  if (!v.is_array()) return path;
  for (const value& n : v.as_array()) path.push_back(n.as_integer());
  return path;
}

// The text positions a selection names: the nth occurrence of its quote, or
// a caret before or after the first occurrence of a text.
bool PositionsOf(const std::wstring& text, const value& sel, std::size_t* start, std::size_t* end) {
  // Counts from zero: a missing nth or 0 takes the first occurrence, 2 the third.
  const int nth = sel.has_field("nth") ? sel.at("nth").as_integer() : 0;
  // A quote takes precedence over a caret. With neither "quote" nor "caret_before" present,
  // "caret_after" is assumed, and at() throws if that is missing too.
  const char* key = sel.has_field("quote")          ? "quote"
                    : sel.has_field("caret_before") ? "caret_before"
                                                    : "caret_after";
  const std::wstring q = fw::FromUtf8(sel.at(key).as_string());
  std::size_t at = text.find(q);
  // Each search resumes one character after the last hit, so overlapping occurrences count: for
  // "aa" in "aaa", nth 1 gives position 1.
  for (int i = 0; i < nth && at != std::wstring::npos; ++i) at = text.find(q, at + 1);
  if (at == std::wstring::npos) return false;
  *start = std::string(key) == "caret_after" ? at + q.size() : at;
  *end = std::string(key) == "quote" ? at + q.size() : *start;
  return true;
}

// Goes both ways for each selection: text to positions to bookmarks, compared with the record,
// then recorded bookmarks back to positions.
TEST(BookmarkCorpus, CppSideGivesTheRecordedBookmarks) {
  const value corpus = LoadCorpus();
  ASSERT_TRUE(corpus.has_field("documents"));
  for (const value& doc : corpus.at("documents").as_array()) {
    const std::string name = doc.at("name").as_string();
    ZUREDID::CDocumentText text;
    ASSERT_TRUE(text.Load(doc.at("html").as_string())) << name;
    for (const value& sel : doc.at("selections").as_array()) {
      SCOPED_TRACE(name + " " + sel.serialize());
      std::size_t start = 0;
      std::size_t end = 0;
      ASSERT_TRUE(PositionsOf(text.Text(), sel, &start, &end));
      ZUREDID::Bookmark first;
      ZUREDID::Bookmark last;
      // The two ends are asked for with different sides, even for a caret, where start and end are
      // the same position.
      ASSERT_TRUE(text.BookmarkAt(start, ZUREDID::BoundarySide::kStart, &first));
      ASSERT_TRUE(text.BookmarkAt(end, ZUREDID::BoundarySide::kEnd, &last));
      const std::string computed = "\"start\": " + std::to_string(start) +
                                   ", \"end\": " + std::to_string(end) +
                                   ", \"bookmark\": {\"start_data\": " + PathText(first.data) +
                                   ", \"start_offset\": " + std::to_string(first.offset) +
                                   ", \"end_data\": " + PathText(last.data) +
                                   ", \"end_offset\": " + std::to_string(last.offset) + "}";
      // The text is laid out as the corpus's own JSON fields, so printed values can be compared
      // with an entry or used to fill in a new one.
      if (std::getenv("VZ_CORPUS_PRINT")) std::cout << name << "\t" << computed << "\n";
      // An entry without a record fails the test but does not stop it, so one run can report
      // several such entries with their computed values.
      if (!sel.has_field("bookmark")) {
        ADD_FAILURE() << "no bookmark recorded; computed " << computed;
        continue;
      }
      const value& b = sel.at("bookmark");
      EXPECT_EQ(sel.at("start").as_integer(), static_cast<int>(start));
      EXPECT_EQ(sel.at("end").as_integer(), static_cast<int>(end));
      EXPECT_EQ(PathOf(b.at("start_data")), first.data) << computed;
      EXPECT_EQ(b.at("start_offset").as_integer(), first.offset) << computed;
      EXPECT_EQ(PathOf(b.at("end_data")), last.data) << computed;
      EXPECT_EQ(b.at("end_offset").as_integer(), last.offset) << computed;
      // And back: the recorded bookmarks name the same positions.
      std::size_t back_start = 0;
      std::size_t back_end = 0;
      // Feeds in the recorded bookmarks, not the computed ones, so this direction is checked
      // against the file independently of BookmarkAt.
      ASSERT_TRUE(text.PositionOf(PathOf(b.at("start_data")), b.at("start_offset").as_integer(),
                                  &back_start));
      ASSERT_TRUE(
          text.PositionOf(PathOf(b.at("end_data")), b.at("end_offset").as_integer(), &back_end));
      EXPECT_EQ(back_start, start);
      EXPECT_EQ(back_end, end);
    }
  }
}

}  // namespace
