// The text side of the path helpers: separators, trailing separators, letter
// case, drive letters and lexical ".." handling.
#include <gtest/gtest.h>

#include <string>

#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"

namespace {

// Wide text as UTF-8, because the narrow stream of a failure message does not take a std::wstring.
std::string Show(const std::wstring& text) { return fw::ToUtf8(text); }

// With append 1 a path that is not empty ends in exactly one backslash, and with 0 its end is only
// converted. Empty text stays empty even with 1, since a lone backslash would turn "no path" into
// the root.
TEST(ToBackSlashAndAppend, TurnsSlashesAndControlsTheTrailingSeparator) {
  struct Case {
    std::wstring path;
    int append;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"C:/a/b", 0, L"C:\\a\\b"},
      {L"C:/a/b", 1, L"C:\\a\\b\\"},
      {L"C:\\a\\b\\", 1, L"C:\\a\\b\\"},
      {L"C:\\a\\b//\\", 1, L"C:\\a\\b\\"},  // a trailing run becomes one
      {L"C:\\a\\b\\", 0, L"C:\\a\\b\\"},    // 0 keeps what is there
      {L"/home/u/proj", 1, L"\\home\\u\\proj\\"},
      {L"a//b", 0, L"a\\\\b"},  // nothing inside is collapsed
      {L"/", 1, L"\\"},
      {L"", 1, L""},
      {L"", 0, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZUZodev::ToBackSlashAndAppend(c.path, c.append), c.expected)
        << Show(c.path) << " append " << c.append;
  }
}

TEST(ToBackSlashAndAppend, ProjectPathsDifferingInSlashCaseOrTrailingSeparatorMatch) {
  const std::wstring ours = ZUZodev::ToBackSlashAndAppend(L"C:\\Users\\Ann\\Proj", 1);
  for (const wchar_t* theirs :
       {L"c:/users/ann/proj", L"C:\\USERS\\ANN\\PROJ\\", L"C:/Users/Ann/Proj//"}) {
    EXPECT_EQ(ZUZodev::CompareNoCase(ZUZodev::ToBackSlashAndAppend(theirs, 1), ours), 0)
        << Show(theirs);
  }
  // A name that is merely a prefix must not match: after "Pro" one side has the closing backslash
  // where the other has "j".
  EXPECT_NE(ZUZodev::CompareNoCase(ZUZodev::ToBackSlashAndAppend(L"C:/Users/Ann/Pro", 1), ours), 0);
}

TEST(CompareNoCase, IgnoresLetterCaseBeyondAsciiInAnyLocale) {
  // The test runs in the "C" locale, whose own towlower knows ASCII only.
  struct Case {
    std::wstring a;
    std::wstring b;
    int sign;
  };
  // Order matters as well as equality. A shorter text sorts before a longer one that starts with
  // it, and "/" (0x2F) sorts before "\" (0x5C), so callers have to unify separators first.
  const Case cases[] = {
      {L"abc", L"ABC", 0},
      {L"", L"", 0},
      {L"\u00C4rger", L"\u00E4rger", 0},                  // Latin-1
      {L"\u03A3\u0391\u03A3", L"\u03C3\u03B1\u03C3", 0},  // Greek
      {L"\u0414\u043E\u043C", L"\u0434\u043E\u043C", 0},  // Cyrillic
      {L"abc", L"abd", -1},
      {L"abd", L"ABC", 1},
      {L"ab", L"abc", -1},
      {L"abc", L"ab", 1},
      {L"a/b", L"a\\b", -1},  // separators are not letters
  };
  for (const Case& c : cases) {
    const int result = ZUZodev::CompareNoCase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign is promised: 5 gives 1 - 0 = 1 and -3
    // gives 0 - 1 = -1.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << Show(c.a) << " vs " << Show(c.b);
  }
}

// Separators of both kinds, the digit, the blank and the dot pass through unchanged. U+010E lies
// beyond Latin-1, so the mapping has to reach further than that range.
TEST(MakeLower, LowersLettersOnly) {
  EXPECT_EQ(ZUZodev::MakeLower(L"C:\\Docs/\u00C0B\u010E 1.HTM"), L"c:\\docs/\u00E0b\u010F 1.htm");
}

// The second argument limits how many characters are looked at. A negative value means the whole
// path, and one beyond the end does no harm, as 100 for "/x" shows.
TEST(IsAbsolutePath, SeparatorOrDriveLetterStartsAnAbsolutePath) {
  struct Case {
    std::wstring path;
    int length;
    bool absolute;
  };
  const Case cases[] = {
      {L"/x", -1, true},        {L"\\x", -1, true},    {L"C:\\x", -1, true},  {L"c:/x", -1, true},
      {L"C:", -1, true},        {L"C:x", -1, true},    {L"x/y", -1, false},   {L"", -1, false},
      {L"./x", -1, false},      {L"..\\x", -1, false}, {L"1:\\x", -1, false}, {L"ab:/x", -1, false},
      {L"http://x", -1, false}, {L"C:\\x", 1, false},  // only "C" is looked at
      {L"/x", 0, false},        {L"/x", 100, true},    {L"/x", -7, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAbsolutePath(c.path, c.length), c.absolute) << Show(c.path) << " " << c.length;
  }
}

// Runs of separators at the joint shrink to one, and the folder's own wins: "/a//" with "\\b"
// gives "/a/b". If only the name brings one, that is kept, as in "C:\a/b". With none on either
// side the folder's style decides, a backslash for "C:\a" and a slash for "/a". An empty part adds
// no separator, so "b" stays relative.
TEST(ConstructPath, JoinsWithExactlyOneSeparator) {
  struct Case {
    std::wstring folder;
    std::wstring name;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"C:\\a", L"b.htm", L"C:\\a\\b.htm"},
      {L"C:\\a\\", L"b.htm", L"C:\\a\\b.htm"},
      {L"C:\\a\\", L"\\b.htm", L"C:\\a\\b.htm"},
      {L"/a", L"b", L"/a/b"},
      {L"/a/", L"/b", L"/a/b"},
      {L"/a//", L"\\\\b", L"/a/b"},
      {L"a", L"b/c", L"a/b/c"},
      {L"C:\\a", L"/b", L"C:\\a/b"},
      {L"/", L"b", L"/b"},
      {L"/a", L"/", L"/a/"},
      {L"", L"b", L"b"},
      {L"a", L"", L"a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConstructPath(c.folder, c.name), c.expected)
        << Show(c.folder) << " + " << Show(c.name);
  }
}

// Cuts after the last separator of either kind or, without one, after the drive's colon. Nothing
// is converted, so the result followed by the file name gives the original path again.
TEST(GetFileDriveAndDir, KeepsTheFolderWithItsTrailingSeparator) {
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"C:\\a\\b.htm", L"C:\\a\\"},
      {L"/a/b/c.css", L"/a/b/"},
      {L"a/b\\c", L"a/b\\"},
      {L"/x", L"/"},
      {L"c.htm", L""},
      {L"C:c.htm", L"C:"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZUZodev::GetFileDriveAndDir(c.path), c.expected) << Show(c.path);
  }
}

// Both paths are resolved by their text alone, then the shared leading folders are dropped and
// each base folder left over becomes one "..". From "/base/docs" to "/other/a.css" nothing is
// shared, so two steps up come first: "../../other/a.css".
TEST(RelativeFileNameFromPath, ExpressesPathsAgainstTheBaseFolder) {
  struct Case {
    std::wstring path;
    std::wstring base;
    // With base_is_folder 0 the last part of the base is a file name and is dropped, so
    // "/base/index.htm" counts as "/base". With ignore_case 0 "BASE" and "base" are two folders.
    int base_is_folder, ignore_case, use_backslashes;
    std::wstring expected;
  };
  // An empty result means that no relative form exists, while "." means the base itself.
  // "/base/../../../x" resolves to "/x", because ".." at the root stays there, and that is one
  // step up from "/base". For the base "../y" the text cannot tell which folder the way back would
  // lead through, hence the empty result.
  const Case cases[] = {
      // The component's arguments: base is a folder, case ignored, '/' out.
      {L"/base/css/a.css", L"/base", 1, 1, 0, L"css/a.css"},
      {L"/base/css/a.css", L"/base/", 1, 1, 0, L"css/a.css"},
      {L"\\base\\css\\a.css", L"/base", 1, 1, 0, L"css/a.css"},
      {L"C:\\Base\\img\\X.png", L"c:/base", 1, 1, 0, L"img/X.png"},
      {L"/base/docs/../css/a.css", L"/base", 1, 1, 0, L"css/a.css"},
      {L"/base/./a.css", L"/base/.", 1, 1, 0, L"a.css"},
      {L"/base/docs/a.htm", L"/base/docs/../", 1, 1, 0, L"docs/a.htm"},
      {L"/base", L"/base", 1, 1, 0, L"."},
      // Outside the base: the result climbs out with "..".
      {L"/base/../etc/passwd", L"/base", 1, 1, 0, L"../etc/passwd"},
      {L"/other/a.css", L"/base/docs", 1, 1, 0, L"../../other/a.css"},
      {L"/base/../../../x", L"/base", 1, 1, 0, L"../x"},  // never above the root
      // No relative form.
      {L"C:\\a\\b", L"D:\\a", 1, 1, 0, L""},
      {L"rel/a", L"/base", 1, 1, 0, L""},
      {L"/base/a", L"rel", 1, 1, 0, L""},
      // Two relative paths.
      {L"a/b/c", L"a", 1, 1, 0, L"b/c"},
      {L"x", L"../y", 1, 1, 0, L""},
      // The other arguments.
      {L"/BASE/a", L"/base", 1, 0, 0, L"../BASE/a"},
      {L"/base/css/a.css", L"/base", 1, 1, 1, L"css\\a.css"},
      {L"/base/css/a.css", L"/base/index.htm", 0, 1, 0, L"css/a.css"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RelativeFileNameFromPath(c.path, c.base, c.base_is_folder, c.ignore_case,
                                       c.use_backslashes),
              c.expected)
        << Show(c.path) << " from " << Show(c.base);
  }
}

// What counts is how deep the path stands at each step: "a/../b" goes 1, 0, 1 and stays inside,
// while "a/../../x" drops to -1. Empty text counts as leaving, which fits RelativeFileNameFromPath
// returning it when there is no relative form.
TEST(PathLeavesBase, FlagsPathsThatEndOutsideTheBase) {
  struct Case {
    std::wstring relative;
    bool leaves;
  };
  const Case cases[] = {
      {L"css/a.css", false}, {L"a/../b", false}, {L".\\a", false},     {L".", false},
      {L"../x", true},       {L"..\\x", true},   {L"a/../../x", true}, {L"..", true},
      {L"/abs", true},       {L"C:x", true},     {L"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZUZodev::PathLeavesBase(c.relative), c.leaves) << Show(c.relative);
  }
}

// The drive is dropped and the rest starts at the root, even for "c:a", which has no separator of
// its own. Relative paths stay relative, and other characters come out as UTF-8.
TEST(ToOsPath, MapsBackslashesAndDrivesForTheSystem) {
  EXPECT_EQ(ZUZodev::ToOsPath(L"C:\\a\\b.htm"), "/a/b.htm");
  EXPECT_EQ(ZUZodev::ToOsPath(L"c:a"), "/a");
  EXPECT_EQ(ZUZodev::ToOsPath(L"a\\b/c"), "a/b/c");
  EXPECT_EQ(ZUZodev::ToOsPath(L"/d\u00E9j\u00E0"), "/d\xC3\xA9j\xC3\xA0");
  // The length 5 is needed to carry the null character into the string, since the literal alone
  // would end at "/". A system call would stop there too and act on the root, so the mapping
  // returns an empty path instead.
  EXPECT_EQ(ZUZodev::ToOsPath(std::wstring(L"/\0tmp", 5)), "");
}

// Lower case, no braces, and leading zeros kept, as in 0x0102 giving "0102". Of the eight single
// bytes, two form the fourth group and six the last.
TEST(UUIDToString, UsesTheOneTextForm) {
  const GUID guid{0xDEADBEEF, 0x0102, 0x4A0B, {0x8C, 0x0D, 0xE0, 0x0F, 0x10, 0x11, 0x12, 0x13}};
  EXPECT_EQ(ZUZodev::UUIDToString(guid), L"deadbeef-0102-4a0b-8c0d-e00f10111213");
}

}  // namespace
