/*
 * Checks how CkvqaStdioFile writes text files and loads them back, along with the helpers
 * FileExist and IsValidUtf8. Writing runs through Open, one or more writes and Close; the target
 * keeps its old content until Close succeeds, so many tests compare both the target's bytes and
 * the folder's entries. Loading is checked through the wide and the UTF-8 loader on the same
 * bytes, and both must agree. The tables of cases cover encodings, malformed input and refused
 * openings. Each test works in its own temporary folder.
 */
#include "platform/utility/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/framework/text_convert.h"
#include "support/temp_dir.h"

namespace {

using vz_test::Exists;
using vz_test::ReadBytes;
using vz_test::TempDir;
using vz_test::WriteBytes;

constexpr unsigned int kWrite = kStoreCreateOpenFlags;

// Converts one char to one wide character, which is right for ASCII only; a multi-byte UTF-8
// character would come out as several wrong ones.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// True only if all three steps succeed. Close has to be part of the result, because it is the step
// that puts the text in the target's place and it can fail after good writes.
bool WriteWhole(const std::wstring& path, const std::wstring& text,
                EncodingType encoding = kEncodingUtf8NoBom) {
  CkvqaStdioFile file;
  return file.Open(path.c_str(), kWrite, nullptr, encoding) && file.WriteString(text.c_str()) &&
         file.Close();
}

// "a", euro sign, a character outside the basic plane, a line end.
const std::wstring kSample = L"a\u20AC\U0001F600\n";

struct EncodingCase {
  const char* name;
  EncodingType encoding;
  // The whole expected file, including the byte order mark where the encoding has one.
  std::string bytes;
};

class TextFileEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(TextFileEncodingTest, WritesTheEncodingAndLoadsItBack) {
  const EncodingCase& c = GetParam();
  TempDir dir;
  const std::wstring path = dir.WFile("f.txt");
  ASSERT_TRUE(WriteWhole(path, kSample, c.encoding));
  // The raw bytes are compared before anything is loaded; a mistake shared by writer and loader
  // would cancel out in a round trip alone.
  EXPECT_EQ(ReadBytes(dir.File("f.txt")), c.bytes);

  CString wide;
  // The loader is not told the encoding. It has to find it from the mark at the start, or take the
  // file as UTF-8 when there is none, and the mark must not appear in the text.
  ASSERT_TRUE(CkvqaStdioFile::LoadFromFile(wide, path.c_str(), kStoreReadLoadFlags));
  EXPECT_EQ(wide.str(), kSample);
  std::string utf8;
  ASSERT_TRUE(CkvqaStdioFile::LoadFromFileUtf8(utf8, path.c_str(), kStoreReadLoadFlags));
  EXPECT_EQ(utf8, fw::ToUtf8(kSample));
}

// In UTF-16 the character U+1F600 becomes a surrogate pair: less 0x10000 it is 0xF600, whose upper
// ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00. The UTF-16 cases pass their
// length, 12 bytes, because a string built from a bare literal would end at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextFileEncodingTest,
    ::testing::Values(EncodingCase{"Utf8NoBom", kEncodingUtf8NoBom,
                                   "a\xE2\x82\xAC\xF0\x9F\x98\x80\n"},
                      EncodingCase{"Utf8", kEncodingUtf8,
                                   "\xEF\xBB\xBF"
                                   "a\xE2\x82\xAC\xF0\x9F\x98\x80\n"},
                      EncodingCase{"Utf16Le", kEncodingUtf16Le,
                                   std::string("\xFF\xFE"
                                               "a\0\xAC\x20\x3D\xD8\x00\xDE\n\0",
                                               12)},
                      EncodingCase{"Utf16Be", kEncodingUtf16Be,
                                   std::string("\xFE\xFF\0a\x20\xAC\xD8\x3D\xDE\x00\0\n", 12)}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

struct LoadCase {
  const char* name;
  std::string bytes;
  std::wstring text;
};

class TextFileLoadTest : public ::testing::TestWithParam<LoadCase> {};

// Both loaders decode the same bytes to the same text.
TEST_P(TextFileLoadTest, DecodesBytes) {
  const LoadCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir.File("in"), c.bytes);
  const std::wstring path = dir.WFile("in");
  // The text starts out filled, so that inputs which decode to nothing, such as an empty file or a
  // lone mark, must really clear it.
  CString wide(L"previous");
  ASSERT_TRUE(CkvqaStdioFile::LoadFromFile(wide, path.c_str(), kStoreReadLoadFlags));
  EXPECT_EQ(wide.str(), c.text);
  std::string utf8 = "previous";
  // The second loader is given the read-write flags, so both sets of flags are shown to load a
  // writable file.
  ASSERT_TRUE(CkvqaStdioFile::LoadFromFileUtf8(utf8, path.c_str(), kStoreReadWriteLoadFlags));
  EXPECT_EQ(utf8, fw::ToUtf8(c.text));
}

// Malformed input never fails the load; it turns into U+FFFD. In UTF-8 each undecodable byte
// counts by itself: C0 AF gives two, the encoded surrogate ED A0 80 three and the cut-off E2 82
// two. In UTF-16 a lone surrogate gives one, and so does a single byte left at the end. Only the
// first mark is dropped; a second one stays in the text as U+FEFF.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TextFileLoadTest,
    ::testing::Values(
        LoadCase{"Empty", "", L""}, LoadCase{"Utf8BomOnly", "\xEF\xBB\xBF", L""},
        LoadCase{"Utf8NoBom", "{\"k\":\"\xC3\xA9\"}", L"{\"k\":\"\u00E9\"}"},
        LoadCase{"Utf8WithBom", "\xEF\xBB\xBF{}", L"{}"},
        LoadCase{"Utf8BomKeptOnceOnly", "\xEF\xBB\xBF\xEF\xBB\xBFx", L"\uFEFFx"},
        LoadCase{"Utf8InvalidByte",
                 "a\xFF"
                 "b",
                 L"a\uFFFDb"},
        LoadCase{"Utf8Overlong", "\xC0\xAF", L"\uFFFD\uFFFD"},
        LoadCase{"Utf8EncodedSurrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        LoadCase{"Utf8Truncated", "x\xE2\x82", L"x\uFFFD\uFFFD"},
        LoadCase{"Utf16LeBomOnly", "\xFF\xFE", L""},
        LoadCase{"Utf16LePair", std::string("\xFF\xFE{\0\x3D\xD8\x00\xDE}\0", 10), L"{\U0001F600}"},
        LoadCase{"Utf16BePair", std::string("\xFE\xFF\0{\xD8\x3D\xDE\x00\0}", 10), L"{\U0001F600}"},
        LoadCase{"Utf16LoneHigh",
                 std::string("\xFF\xFE\x3D\xD8"
                             "a\0",
                             6),
                 L"\uFFFDa"},
        LoadCase{"Utf16LoneHighAtEnd",
                 std::string("\xFF\xFE"
                             "a\0\x3D\xD8",
                             6),
                 L"a\uFFFD"},
        LoadCase{"Utf16LoneLow",
                 std::string("\xFF\xFE\x00\xDC"
                             "a\0",
                             6),
                 L"\uFFFDa"},
        LoadCase{"Utf16OddByte",
                 std::string("\xFF\xFE"
                             "a\0b",
                             5),
                 L"a\uFFFD"},
        LoadCase{"NulInside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(TextFileTest, LoadFailsForMissingFileOrFolderAndKeepsText) {
  TempDir dir;
  // A missing file, a folder and an empty path: a failed load must leave the caller's text as it
  // was, so the text is not to be cleared before the file has been read.
  for (const std::wstring& path : {dir.WFile("missing"), Widen(dir.str()), std::wstring()}) {
    CString wide(L"kept");
    EXPECT_FALSE(CkvqaStdioFile::LoadFromFile(wide, path.c_str(), kStoreReadLoadFlags));
    EXPECT_EQ(wide, L"kept");
    std::string utf8 = "kept";
    EXPECT_FALSE(CkvqaStdioFile::LoadFromFileUtf8(utf8, path.c_str(), kStoreReadLoadFlags));
    EXPECT_EQ(utf8, "kept");
  }
  std::string ignored;
  // A null path is an ordinary failure too.
  EXPECT_FALSE(CkvqaStdioFile::LoadFromFileUtf8(ignored, nullptr, kStoreReadLoadFlags));
}

TEST(TextFileTest, BackslashesReachTheSameFile) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  // The folder part keeps its forward slashes and only the tail has backslashes, so a path that
  // mixes both is covered.
  std::wstring windows_style = Widen(dir.str()) + L"\\sub\\f.json";
  ASSERT_TRUE(WriteWhole(windows_style, L"[1]"));
  EXPECT_EQ(ReadBytes(dir.File("sub/f.json")), "[1]");
  EXPECT_TRUE(FileExist(CString(windows_style)));
  std::string utf8;
  ASSERT_TRUE(CkvqaStdioFile::LoadFromFileUtf8(utf8, windows_style.c_str(), kStoreReadLoadFlags));
  EXPECT_EQ(utf8, "[1]");
}

TEST(TextFileTest, FileExistTellsFilesFromFoldersAndMissingPaths) {
  TempDir dir;
  WriteBytes(dir.File("f"), "x");
  EXPECT_TRUE(FileExist(CString(dir.WFile("f"))));
  EXPECT_FALSE(FileExist(CString(dir.WFile("missing"))));
  EXPECT_FALSE(FileExist(CString(Widen(dir.str()))));
  // An empty path names no file, so the answer is false.
  EXPECT_FALSE(FileExist(CString()));
}

TEST(TextFileTest, CloseReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  WriteBytes(dir.File("t"), "old content");
  CkvqaStdioFile file;
  ASSERT_TRUE(file.Open(dir.WFile("t").c_str(), kWrite));
  // The wide and the UTF-8 call can be mixed on one open file; each appends, giving "new "
  // followed by "content".
  ASSERT_TRUE(file.WriteString(L"new "));
  ASSERT_TRUE(file.WriteStringUtf8("content"));
  // Until Close the target is untouched; the new text sits in a hidden file
  // beside it.
  EXPECT_EQ(ReadBytes(dir.File("t")), "old content");
  std::vector<std::string> entries = dir.Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The hidden name is expected first because a dot sorts before the letter t. Only its beginning
  // is checked, as the rest of the name is not fixed.
  EXPECT_EQ(entries[0].rfind(".t.", 0), 0u) << entries[0];
  ASSERT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadBytes(dir.File("t")), "new content");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t"});
}

TEST(TextFileTest, WriterDroppedWithoutCloseLeavesTargetUntouched) {
  TempDir dir;
  WriteBytes(dir.File("t"), "old");
  {
    CkvqaStdioFile file;
    ASSERT_TRUE(file.Open(dir.WFile("t").c_str(), kWrite));
    ASSERT_TRUE(file.WriteString(L"new"));
  }
  EXPECT_EQ(ReadBytes(dir.File("t")), "old");
  {
    CkvqaStdioFile file;
    ASSERT_TRUE(file.Open(dir.WFile("t").c_str(), kWrite));
    ASSERT_TRUE(file.WriteString(L"new"));
    // Abort ends the writing at once: the object is no longer open, and both a further write and
    // Close report failure.
    file.Abort();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.WriteString(L"more"));
    EXPECT_FALSE(file.Close());
  }
  EXPECT_EQ(ReadBytes(dir.File("t")), "old");
  {
    // A file that did not exist is not created either.
    CkvqaStdioFile file;
    ASSERT_TRUE(file.Open(dir.WFile("new").c_str(), kWrite));
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t"});
}

TEST(TextFileTest, FailedWriteDiscardsTheNewContent) {
  TempDir dir;
  WriteBytes(dir.File("t"), "old");
  CkvqaStdioFile file;
  ASSERT_TRUE(file.Open(dir.WFile("t").c_str(), kWrite));
  {
    // The limit of 64 bytes makes the write of 4096 fail. It ends with this block, so the single
    // byte written afterwards would fit; its refusal comes from the remembered failure.
    vz_test::FileSizeLimit limit(64);
    EXPECT_FALSE(file.WriteStringUtf8(std::string(4096, 'x')));
  }
  // Once a write has failed nothing more is accepted, and Close reports it.
  EXPECT_FALSE(file.WriteStringUtf8("y"));
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(ReadBytes(dir.File("t")), "old");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t"});
}

TEST(TextFileTest, OpenRefusesWhatItCannotWrite) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  struct Case {
    std::wstring path;
    unsigned int flags;
    EncodingType encoding;
    // The cause tells the caller why the opening was refused, so it is checked along with the
    // plain false.
    int cause;
  };
  // The first four cases fail because of the path, the last four because of flags or encoding.
  // Those last four name a file that could be created, so only the arguments can be the reason:
  // reading flags, modeWrite alone, modeNoTruncate, which does not suit a writer that replaces the
  // whole file, and an encoding value outside the known ones.
  const std::vector<Case> cases = {
      {dir.WFile("folder"), kWrite, kEncodingUtf8NoBom, CFileException::accessDenied},
      {dir.WFile("missing/f"), kWrite, kEncodingUtf8NoBom, CFileException::fileNotFound},
      {dir.WFile("folder/"), kWrite, kEncodingUtf8NoBom, CFileException::accessDenied},
      {L"", kWrite, kEncodingUtf8NoBom, CFileException::badPath},
      {dir.WFile("f"), kStoreReadLoadFlags, kEncodingUtf8NoBom, CFileException::genericException},
      {dir.WFile("f"), CkvqaStdioFile::modeWrite, kEncodingUtf8NoBom,
       CFileException::genericException},
      {dir.WFile("f"), kWrite | CkvqaStdioFile::modeNoTruncate, kEncodingUtf8NoBom,
       CFileException::genericException},
      {dir.WFile("f"), kWrite, static_cast<EncodingType>(42), CFileException::genericException},
  };
  for (const Case& c : cases) {
    CkvqaStdioFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(c.path.c_str(), c.flags, &error, c.encoding)) << fw::ToUtf8(c.path);
    EXPECT_EQ(error.m_cause, c.cause) << fw::ToUtf8(c.path);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.WriteString(L"x"));
  }
  // A refused opening must leave nothing behind, neither the target nor a temporary file.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
}

TEST(TextFileTest, ReadOnlyTargetIsNeitherOpenedNorLoadedForWriting) {
  // Root may write to a file whatever its mode, so the refusals below would not happen.
  if (vz_test::RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  WriteBytes(dir.File("t"), "old");
  // The folder itself stays writable, so a rename over the file would be allowed. The refusal
  // therefore has to come from a check of the target's own permissions.
  ASSERT_EQ(::chmod(dir.File("t").c_str(), 0444), 0);
  CkvqaStdioFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(dir.WFile("t").c_str(), kWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::accessDenied);
  std::string text;
  // Loading with the read-write flags already fails, so a caller that means to write the file back
  // learns it before changing the text. The same file loads with the reading flags.
  EXPECT_FALSE(
      CkvqaStdioFile::LoadFromFileUtf8(text, dir.WFile("t").c_str(), kStoreReadWriteLoadFlags));
  EXPECT_TRUE(CkvqaStdioFile::LoadFromFileUtf8(text, dir.WFile("t").c_str(), kStoreReadLoadFlags));
  EXPECT_EQ(ReadBytes(dir.File("t")), "old");
}

TEST(TextFileTest, RewriteKeepsPermissionsAndFollowsSymbolicLinks) {
  TempDir dir;
  WriteBytes(dir.File("real"), "old");
  ASSERT_EQ(::chmod(dir.File("real").c_str(), 0640), 0);
  // The link's target is relative, so it has to be resolved from the link's folder and not from
  // the current one.
  ASSERT_EQ(::symlink("real", dir.File("link").c_str()), 0);
  ASSERT_TRUE(WriteWhole(dir.WFile("link"), L"new"));
  // Renaming over the link's own path would turn it into a regular file and leave the real one
  // old. The replacement must go to the file that the link leads to.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
  EXPECT_EQ(ReadBytes(dir.File("real")), "new");
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("real").c_str(), &st), 0);
  // The content arrives in a newly made file, so the old mode 0640 has to be carried over to it.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(TextFileTest, LongNamesStillGetATemporaryFile) {
  TempDir dir;
  // File names are commonly limited to 255 bytes. The hidden name starts with a dot, the target's
  // name and another dot, already 252 here, so the name has to be shortened to leave room for the
  // rest.
  const std::string name(250, 'n');
  ASSERT_TRUE(WriteWhole(dir.WFile(name), L"x"));
  EXPECT_EQ(ReadBytes(dir.File(name)), "x");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
}

TEST(TextFileTest, ValidUtf8MatchesTheLoadersRule) {
  // One bad byte sits at index 10, behind a longer run of ASCII, so a check that takes several
  // bytes at a time must still find it. F4 90 80 80 would be U+110000, one past the last code
  // point, and the last case ends in the middle of a character.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain ascii text that is longer than eight bytes", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"0123456789\xFF", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"abc\xE2\x82", false},
  };
  for (const auto& [bytes, valid] : cases) {
    EXPECT_EQ(IsValidUtf8(bytes.data(), bytes.size()), valid) << bytes;
    // Decoding replaces bad bytes with U+FFFD, so invalid input cannot come back unchanged, while
    // valid input must. This ties the quick check to what the conversion really accepts.
    EXPECT_EQ(fw::ToUtf8(fw::FromUtf8(bytes)) == bytes, valid) << bytes;
  }
}

}  // namespace
