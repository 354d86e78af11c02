// Every function that takes a path maps it to the same file of the system:
// a drive letter and its colon stand for the root, either separator is
// accepted, a relative path is read from the current folder, and a file path
// with a trailing separator names no file for any of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/file_lock.h"
#include "platform/utility/html_reader.h"
#include "platform/utility/paths.h"
#include "platform/utility/text_file.h"
#include "support/temp_dir.h"

namespace {

using vz_test::ReadBytes;
using vz_test::WriteBytes;

// The spellings of one path, written with slashes: the same path in the
// host's forms.
enum class Form { kPlain, kBackslashes, kUpperDrive, kLowerDriveSlashes, kMixed, kRelative };

// Builds the wide path a caller would pass for one form. folder has to be the leading part of
// absolute, without a closing slash, and only kRelative uses it. With absolute "/t/d/x.txt" and
// folder "/t/d", kUpperDrive gives "C:\t\d\x.txt", kMixed gives "D:\t\d/x.txt" and kRelative gives
// ".\x.txt".
std::wstring Spell(const std::string& absolute, const std::string& folder, Form form) {
  std::string text = absolute;
  auto backslashed = [](std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
  };
  switch (form) {
    case Form::kPlain:
      break;
    case Form::kBackslashes:
      text = backslashed(text);
      break;
    case Form::kUpperDrive:
      text = "C:" + backslashed(text);
      break;
    case Form::kLowerDriveSlashes:
      text = "c:" + text;
      break;
    case Form::kMixed: {
      // Backslashes up to the last separator, a slash before the name.
      const std::size_t last = text.rfind('/');
      // The slash at last belongs to the second piece, so it stays a slash while the earlier ones
      // turn. The letter D differs from the C of the other forms because any drive has to stand
      // for the same root.
      text = "D:" + backslashed(text.substr(0, last)) + text.substr(last);
      break;
    }
    case Form::kRelative:
      // The + 1 also skips the slash after the folder. Without it the result would hold a second
      // separator after the dot.
      text = ".\\" + backslashed(text.substr(folder.size() + 1));
      break;
  }
  return fw::FromUtf8(text);
}

const Form kForms[] = {Form::kPlain,      Form::kBackslashes,
                       Form::kUpperDrive, Form::kLowerDriveSlashes,
                       Form::kMixed,      Form::kRelative};

// Gives each test its own folder and makes it the current one, since the relative forms only mean
// something there. The current folder belongs to the whole process, so it is put back after each
// test.
class PathMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // The temporary folder's real name, so that the relative forms and the
    // absolute ones name the same file.
    folder_ = std::filesystem::canonical(dir_.path()).string();
    // The system allows a backslash inside a folder's name, but the mapping reads it as a
    // separator. Such a folder would make every form name another place, so the test stops here.
    ASSERT_EQ(folder_.find('\\'), std::string::npos);
    // Read before the switch on the next line, or TearDown would return to the temporary folder
    // itself.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  // Runs before the members are destroyed, so the process has already left the temporary folder
  // when dir_ goes away.
  void TearDown() override { std::filesystem::current_path(previous_); }

  // The system's own name of a file, used to prepare and check files without going through the
  // mapping under test.
  std::string Os(const std::string& name) const { return folder_ + "/" + name; }
  std::wstring Path(const std::string& name, Form form) const {
    return Spell(Os(name), folder_, form);
  }

  vz_test::TempDir dir_;
  std::string folder_;
  std::filesystem::path previous_;
};

// What each reading entry point makes of a path: whether it found the file
// and, where it reads it, the content.
struct Reader {
  const char* name;
  std::function<bool(const std::wstring& path, std::string* content)> read;
};

// Wraps each entry point in one signature so that the test can loop over them. The lambdas that
// need copyTarget hold a copy of it, because the caller passes a temporary string that is gone
// once the list has been built.
std::vector<Reader> Readers(const std::string& copyTarget) {
  return {
      {"FileExist",
       [](const std::wstring& path, std::string* content) {
         *content = "text";
         // This call reads nothing, so the expected text is filled in beforehand and the content
         // check holds for it as well.
         return FileExist(CString(path));
       }},
      {"LoadFromFileUtf8",
       [](const std::wstring& path, std::string* content) {
         return CkvqaStdioFile::LoadFromFileUtf8(*content, path.c_str(), kStoreReadLoadFlags);
       }},
      {"LoadFromFile",
       [](const std::wstring& path, std::string* content) {
         CString text;
         // Yields wide text, which is turned back into UTF-8 below to compare with the bytes on
         // disk.
         const bool read = CkvqaStdioFile::LoadFromFile(text, path.c_str(), kStoreReadLoadFlags);
         *content = fw::ToUtf8(text.GetString());
         return read;
       }},
      {"CHtmlFileEx::ReadFile",
       [](const std::wstring& path, std::string* content) {
         return CHtmlFileEx::ReadFile(path, content);
       }},
      {"CHtmlFileEx::Open",
       [](const std::wstring& path, std::string* content) {
         CHtmlFileEx file;
         const bool open = file.Open(path);
         *content = file.Content();
         return open;
       }},
      {"CopyFile from",
       [copyTarget](const std::wstring& path, std::string* content) {
         // Only the source is spelled in the tested form. The target keeps its plain name, so a
         // failure points at the reading side.
         const bool copied = ZUZodev::CopyFile(path, fw::FromUtf8(copyTarget), false);
         *content = ReadBytes(copyTarget);
         // Without this, a copy left by one form could pass for the result of the next. Removing a
         // file that is not there is no error, which covers the refused paths.
         std::filesystem::remove(copyTarget);
         return copied;
       }},
  };
}

// Six readers times six forms, each spelling then tried again with either separator at its end.
TEST_F(PathMappingTest, EveryReaderFindsTheSameFileInEveryForm) {
  WriteBytes(Os("x.txt"), "text");
  for (const Reader& reader : Readers(Os("copy.txt"))) {
    for (const Form form : kForms) {
      const std::wstring path = Path("x.txt", form);
      SCOPED_TRACE(std::string(reader.name) + " " + fw::ToUtf8(path));
      std::string content;
      EXPECT_TRUE(reader.read(path, &content));
      EXPECT_EQ(content, "text");
      // A trailing separator makes it a folder's name: no reader takes it.
      for (const wchar_t separator : {L'\\', L'/'}) {
        std::string ignored;
        // The file does exist at this point, so only the added separator can be the cause of the
        // refusal.
        EXPECT_FALSE(reader.read(path + separator, &ignored));
      }
    }
  }
}

// Each writer gets every form of x.txt, and the result is read back under the system's own name. A
// write that landed elsewhere would leave "old" in place and fail the comparison.
TEST_F(PathMappingTest, EveryWriterReplacesTheSameFileInEveryForm) {
  using Writer = std::function<bool(const std::wstring& path, const std::string& content)>;
  const std::string source = Os("source.txt");
  const std::vector<std::pair<const char*, Writer>> writers = {
      {"CkvqaStdioFile",
       [](const std::wstring& path, const std::string& content) {
         CkvqaStdioFile file;
         // The steps are chained, so a file that did not open is not written to, and a failing
         // Close counts as a failed write.
         return file.Open(path.c_str(), kStoreRewriteOpenFlags) && file.WriteStringUtf8(content) &&
                file.Close();
       }},
      {"CkvqaStdioFile locked",
       [](const std::wstring& path, const std::string& content) {
         CkvqaStdioFile file;
         return file.OpenLocked(path.c_str(), kStoreRewriteOpenFlags) &&
                file.WriteStringUtf8(content) && file.Close();
       }},
      {"CHtmlFileEx::WriteFileAtomically",
       [](const std::wstring& path, const std::string& content) {
         return CHtmlFileEx::WriteFileAtomically(path, content);
       }},
      {"CopyFile to",
       [source](const std::wstring& path, const std::string& content) {
         // The source is written by the test's own helper under its plain name, which leaves the
         // target as the only mapped path that varies.
         WriteBytes(source, content);
         // With false as the last argument the copy replaces a target that exists: x.txt holds
         // "old" at this point.
         return ZUZodev::CopyFile(fw::FromUtf8(source), path, false);
       }},
  };
  for (const auto& writer : writers) {
    for (const Form form : kForms) {
      const std::wstring path = Path("x.txt", form);
      SCOPED_TRACE(std::string(writer.first) + " " + fw::ToUtf8(path));
      // Reset for every form, because the previous form left the same new content behind.
      WriteBytes(Os("x.txt"), "old");
      const std::string content = std::string("new ") + writer.first;
      EXPECT_TRUE(writer.second(path, content));
      EXPECT_EQ(ReadBytes(Os("x.txt")), content);
      // A refused path must also leave the file alone, which is why the content is compared once
      // more below.
      EXPECT_FALSE(writer.second(path + L"\\", "never"));
      EXPECT_EQ(ReadBytes(Os("x.txt")), content);
    }
  }
}

TEST_F(PathMappingTest, FoldersAndLocksAreMadeAtTheSamePlaceInEveryForm) {
  for (const Form form : kForms) {
    for (const std::wstring trailing : {L"", L"\\", L"/"}) {
      // Neither "a" nor "b" exists yet, so one call has to make both levels.
      const std::wstring folder = Path("a/b", form) + trailing;
      SCOPED_TRACE(fw::ToUtf8(folder));
      EXPECT_EQ(ZUZodev::CreateFolderWithParents(folder), ZUZodev::CreateFolderResult::kCreated);
      EXPECT_TRUE(std::filesystem::is_directory(Os("a/b")));
      EXPECT_EQ(ZUZodev::CreateFolderWithParents(folder),
                ZUZodev::CreateFolderResult::kAlreadyExists);
      // Removing "a" takes "b" with it, so the next spelling starts from nothing and can expect
      // kCreated again.
      EXPECT_TRUE(ZUZodev::RemoveCompleteDirectory(Path("a", form) + trailing));
      EXPECT_FALSE(std::filesystem::exists(Os("a")));
    }
    // Taken outside the loop over trailing separators, since a lock is a file and such a name
    // would not be one.
    const std::wstring lock = Path("x.lock", form);
    SCOPED_TRACE(fw::ToUtf8(lock));
    {
      const ZUZodev::ScopedFileLock held(lock, std::chrono::milliseconds(1000));
      EXPECT_TRUE(held.held());
      EXPECT_TRUE(std::filesystem::is_regular_file(Os("x.lock")));
      // Every other form names the same lock, which this thread holds.
      for (const Form other : kForms) {
        const ZUZodev::ScopedFileLock again(Path("x.lock", other), std::chrono::milliseconds(0));
        EXPECT_TRUE(again.held());
      }
    }
    // Both guards are gone by now. Without the file, the next form has to create it itself to pass
    // the is_regular_file check.
    std::filesystem::remove(Os("x.lock"));
  }
}

}  // namespace
