/*
 * Pins down the behaviour of CString and CStringList through their public calls, each test
 * building its own values and sharing no state. The string tests go from construction and copying
 * through comparison to searching and in-place edits, where later checks often build on the text
 * an earlier edit left behind. The list tests walk the nodes through POSITION values and then
 * remove, insert and reuse nodes while older positions are still in use. List contents are
 * compared by way of Contents, which turns a list into a plain vector.
 */
#include "platform/framework/cstring.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Contents(const CStringList& list) {
  std::vector<std::wstring> out;
  for (const CString& s : list) out.push_back(s.str());
  return out;
}

TEST(CStringTest, ConstructionAndAccess) {
  EXPECT_TRUE(CString().IsEmpty());
  // The cast selects the pointer constructor; a null pointer gives an empty string.
  EXPECT_TRUE(CString(static_cast<const wchar_t*>(nullptr)).IsEmpty());
  EXPECT_EQ(CString(L"abc").GetLength(), 3);
  // The length is the stored count, so the NUL in the middle is one of the three characters and
  // does not end the string.
  EXPECT_EQ(CString(std::wstring(L"x\0y", 3)).GetLength(), 3);
  EXPECT_EQ(CString(L"abcdef", 2), L"ab");
  EXPECT_EQ(CString(L'z', 3), L"zzz");
  const CString s(L"text");
  const wchar_t* raw = s;
  EXPECT_STREQ(raw, L"text");
  EXPECT_STREQ(s.GetString(), L"text");
  EXPECT_EQ(s.GetAt(1), L'e');
  // The length is 4, so index 4 is already out of range: the terminator cannot be read through
  // GetAt.
  EXPECT_THROW(s.GetAt(4), std::out_of_range);
  // The copy must be independent: "text" becomes "next", "nexts" and "nexts!" in t while s keeps
  // its text.
  CString t = s;
  t.SetAt(0, L'n');
  t += L"s";
  t += L'!';
  EXPECT_EQ(t, L"nexts!");
  EXPECT_EQ(s, L"text");
  t.Empty();
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(CString(L"a") + L"b" + CString(L"c") + L'd', L"abcd");
  EXPECT_EQ(L"x" + CString(L"y"), L"xy");
}

TEST(CStringTest, ComparisonIsExactUnlessAskedOtherwise) {
  EXPECT_EQ(CString(L"Id"), CString(L"Id"));
  EXPECT_NE(CString(L"Id"), CString(L"id"));
  EXPECT_NE(CString(L"a"), L"ab");
  EXPECT_LT(CString(L"a"), CString(L"b"));
  // Compare gives exactly 1 or -1 here, not just some value of the right sign.
  EXPECT_EQ(CString(L"b").Compare(L"a"), 1);
  EXPECT_EQ(CString(L"a").Compare(L"b"), -1);
  EXPECT_EQ(CString(L"").Compare(nullptr), 0);
  EXPECT_EQ(CString(L"C:\\Doc.HTML").CompareNoCase(L"c:\\doc.html"), 0);
  EXPECT_LT(CString(L"abc").CompareNoCase(L"ABCD"), 0);
  EXPECT_GT(CString(L"abcd").CompareNoCase(L"ABC"), 0);
}

TEST(CStringTest, SearchSubstringsAndEdits) {
  const CString s(L"a/b/c");
  EXPECT_EQ(s.Find(L'/'), 1);
  // The start index is inclusive and the result counts from the beginning of the string: from
  // index 2 the next slash is at 3.
  EXPECT_EQ(s.Find(L'/', 2), 3);
  EXPECT_EQ(s.Find(L"b/"), 2);
  EXPECT_EQ(s.Find(L"zz"), -1);
  EXPECT_EQ(s.Find(L"a", 99), -1);
  EXPECT_EQ(s.ReverseFind(L'/'), 3);
  EXPECT_EQ(s.Left(1), L"a");
  EXPECT_EQ(s.Left(99), L"a/b/c");
  EXPECT_EQ(s.Right(1), L"c");
  EXPECT_EQ(s.Mid(2), L"b/c");
  EXPECT_EQ(s.Mid(2, 1), L"b");
  EXPECT_EQ(s.Mid(9, 1), L"");

  CString path(L"a/b/c");
  EXPECT_EQ(path.Replace(L'/', L'\\'), 2);
  EXPECT_EQ(path, L"a\\b\\c");
  CString words(L"one two one");
  EXPECT_EQ(words.Replace(L"one", L"three"), 2);
  EXPECT_EQ(words, L"three two three");
  // An empty search text matches nothing, so the string stays as it is and the count is 0.
  EXPECT_EQ(words.Replace(L"", L"x"), 0);
  // A null replacement deletes the match: "three two three" loses "two ".
  EXPECT_EQ(words.Replace(L"two ", nullptr), 1);
  EXPECT_EQ(words, L"three three");

  CString mixed(L"MiXeD 1");
  EXPECT_EQ(mixed.MakeLower(), L"mixed 1");
  EXPECT_EQ(mixed.MakeUpper(), L"MIXED 1");
  CString padded(L" \t text \n");
  EXPECT_EQ(padded.Trim(), L"text");
}

TEST(CStringListTest, AddsIteratesAndFindsInOrder) {
  CStringList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_THROW(list.GetHead(), std::out_of_range);
  list.AddTail(L"b");
  list.AddTail(CString(L"c"));
  list.AddHead(L"a");
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(Contents(list), (std::vector<std::wstring>{L"a", L"b", L"c"}));

  std::vector<std::wstring> seen;
  // GetNext returns the element at pos and then moves pos on, to null after the last one, so the
  // loop has no step of its own.
  for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
    seen.push_back(list.GetNext(pos).str());
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  seen.clear();
  for (POSITION pos = list.GetTailPosition(); pos != nullptr;)
    seen.push_back(list.GetPrev(pos).str());
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"c", L"b", L"a"}));

  EXPECT_EQ(list.GetAt(list.Find(L"b")), L"b");
  EXPECT_EQ(list.Find(L"B"), nullptr);
  // The search begins after the given position, so the only "a", at the head, is not found.
  EXPECT_EQ(list.Find(L"a", list.GetHeadPosition()), nullptr);
  EXPECT_EQ(list.FindIndex(2), list.GetTailPosition());
  EXPECT_EQ(list.FindIndex(3), nullptr);
  EXPECT_EQ(list.GetHead(), L"a");
  EXPECT_EQ(list.GetTail(), L"c");
}

TEST(CStringListTest, RemovalKeepsOtherPositionsValidAcrossBlocks) {
  for (int block_size : {1, 3, 10, 0}) {
    CStringList list(block_size);
    std::vector<POSITION> positions;
    for (int i = 0; i < 8; ++i) positions.push_back(list.AddTail(std::to_wstring(i)));
    list.RemoveAt(positions[3]);
    list.RemoveAt(positions[0]);
    list.InsertAfter(positions[4], L"4b");
    // The contents are now 0b 1 2 4 4b 5 6 7; both ends are then taken off and replaced by h and
    // 8.
    list.InsertBefore(positions[1], L"0b");
    EXPECT_EQ(list.RemoveTail(), L"7");
    EXPECT_EQ(list.RemoveHead(), L"0b");
    // Freed nodes are reused; earlier positions still address their values.
    list.AddTail(L"8");
    list.AddHead(L"h");
    EXPECT_EQ(list.GetAt(positions[5]), L"5");
    list.SetAt(positions[6], L"six");
    EXPECT_EQ(Contents(list),
              (std::vector<std::wstring>{L"h", L"1", L"2", L"4", L"4b", L"5", L"six", L"8"}))
        << "block size " << block_size;
    EXPECT_EQ(list.GetCount(), 8);

    // Moving hands over the nodes themselves, so positions taken from the old list address the
    // same values in the new one.
    CStringList moved(std::move(list));
    EXPECT_EQ(moved.GetCount(), 8);
    EXPECT_EQ(moved.GetAt(positions[5]), L"5");
    EXPECT_TRUE(list.IsEmpty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    moved.RemoveAll();
    EXPECT_TRUE(moved.IsEmpty());
    moved.AddTail(L"again");
    EXPECT_EQ(Contents(moved), std::vector<std::wstring>{L"again"});
  }
}

}  // namespace
