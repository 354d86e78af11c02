// The helpers that touch the file system, each on a fresh temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"

namespace {

namespace fs = std::filesystem;

class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, which then
    // holds the real name. If it fails, the test body is skipped and root_ stays empty.
    std::string pattern = (fs::temp_directory_path() / "vz_file_ops_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload reports failure without throwing, so cleanup cannot hide the test's
    // own result.
    std::error_code ignored;
    fs::remove_all(root_, ignored);  // remove_all does not follow links either
  }

  static void Write(const fs::path& file, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete for the next step.
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::wstring W(const fs::path& path) { return fw::FromUtf8(path.string()); }
  // Rewrites the path with backslashes, so tests can show that the helpers take either kind of
  // separator.
  static std::wstring Backslashed(const fs::path& path) {
    return ZUZodev::ToBackSlashAndAppend(W(path), 0);
  }

  // An outside folder with one file, which nothing may delete.
  fs::path MakeOutside() {
    // Lies beside the folders being deleted but still under root_, so TearDown clears it.
    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    Write(outside / "keep.txt", "keep");
    return outside;
  }

  fs::path root_;
};

TEST_F(FileOpsTest, RemovesANestedTreeWithoutFollowingLinksInside) {
  const fs::path outside = MakeOutside();
  const fs::path tree = root_ / "tree";
  fs::create_directories(tree / "a" / "b" / "c");
  Write(tree / "top.htm", "x");
  Write(tree / "a" / "b" / "c" / "deep.css", "y");
  // Three kinds of link: to a folder, to a file and to nothing. Each must be removed as a link; if
  // one stayed, its folder would not be empty and could not be removed.
  fs::create_directory_symlink(outside, tree / "a" / "to_outside");
  fs::create_symlink(outside / "keep.txt", tree / "file_link");
  fs::create_symlink(root_ / "missing", tree / "dangling");

  EXPECT_TRUE(ZUZodev::RemoveCompleteDirectory(W(tree)));
  // symlink_status looks at the name itself. A plain exists would follow a link and report a
  // dangling one as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(Read(outside / "keep.txt"), "keep");
}

TEST_F(FileOpsTest, ALinkInTheFoldersPlaceIsRemovedNotItsTarget) {
  const fs::path outside = MakeOutside();
  fs::create_directory(outside / "sub");
  Write(outside / "sub" / "inner.txt", "inner");
  // With a trailing slash the system resolves a link to its target, so the separator has to be
  // dropped before the path is examined. Each round makes the link anew, which throws if the round
  // before left it in place.
  for (const wchar_t* suffix : {L"", L"/", L"\\"}) {
    const fs::path link = root_ / "link";
    fs::create_directory_symlink(outside, link);
    EXPECT_TRUE(ZUZodev::RemoveCompleteDirectory(W(link) + suffix)) << fw::ToUtf8(suffix);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_EQ(Read(outside / "keep.txt"), "keep");
    EXPECT_EQ(Read(outside / "sub" / "inner.txt"), "inner");
  }
}

TEST_F(FileOpsTest, RemoveTakesBackslashedPathsWithTrailingSeparator) {
  const fs::path tree = root_ / "KDReview";
  fs::create_directories(tree / "docs");
  Write(tree / "docs" / "a.htm", "a");
  EXPECT_TRUE(ZUZodev::RemoveCompleteDirectory(Backslashed(tree) + L"\\"));
  EXPECT_FALSE(fs::exists(tree));
}

TEST_F(FileOpsTest, RemoveRefusesWhatIsNotAFolderToRemove) {
  Write(root_ / "file.txt", "f");
  fs::create_directories(root_ / "x");
  Write(root_ / "kept.txt", "k");
  EXPECT_FALSE(ZUZodev::RemoveCompleteDirectory(W(root_ / "missing")));
  EXPECT_FALSE(ZUZodev::RemoveCompleteDirectory(W(root_ / "file.txt")));
  EXPECT_FALSE(ZUZodev::RemoveCompleteDirectory(L""));
  // Past a NUL the system would see root_ alone. (The refusals are tested
  // only where a fault would hit the test's own folder, never the real root.)
  EXPECT_FALSE(ZUZodev::RemoveCompleteDirectory(W(root_) + std::wstring(L"\0/x", 3)));
  // "x/.." names root_ itself: refused before anything inside is touched.
  EXPECT_FALSE(ZUZodev::RemoveCompleteDirectory(W(root_ / "x") + L"/.."));
  EXPECT_FALSE(ZUZodev::RemoveCompleteDirectory(W(root_) + L"/."));
  // Both files and the folder must survive all the refusals: a path has to be rejected before
  // deletion starts, not when the last step fails.
  EXPECT_EQ(Read(root_ / "file.txt"), "f");
  EXPECT_EQ(Read(root_ / "kept.txt"), "k");
  EXPECT_TRUE(fs::is_directory(root_ / "x"));
}

TEST_F(FileOpsTest, CopyCreatesAndOverwritesUnlessAskedNotTo) {
  Write(root_ / "from.htm", "new content");
  // The last argument means "fail if the target exists", as in the Win32 function of this name;
  // false allows overwriting.
  EXPECT_TRUE(ZUZodev::CopyFile(W(root_ / "from.htm"), Backslashed(root_ / "to.htm"), false));
  EXPECT_EQ(Read(root_ / "to.htm"), "new content");

  Write(root_ / "to.htm", "old");
  EXPECT_FALSE(ZUZodev::CopyFile(W(root_ / "from.htm"), W(root_ / "to.htm"), true));
  EXPECT_EQ(Read(root_ / "to.htm"), "old");
  EXPECT_TRUE(ZUZodev::CopyFile(W(root_ / "from.htm"), W(root_ / "to.htm"), false));
  EXPECT_EQ(Read(root_ / "to.htm"), "new content");

  // Nothing but the two files is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

TEST_F(FileOpsTest, CopyReplacesALinkAtTheTargetInsteadOfWritingThroughIt) {
  const fs::path outside = MakeOutside();
  Write(root_ / "from.htm", "copy");
  // Opening this target for writing would follow the link and overwrite keep.txt. The copy has to
  // take the place of the link itself.
  fs::create_symlink(outside / "keep.txt", root_ / "to.htm");
  EXPECT_TRUE(ZUZodev::CopyFile(W(root_ / "from.htm"), W(root_ / "to.htm"), false));
  EXPECT_FALSE(fs::is_symlink(root_ / "to.htm"));
  EXPECT_EQ(Read(root_ / "to.htm"), "copy");
  EXPECT_EQ(Read(outside / "keep.txt"), "keep");
}

TEST_F(FileOpsTest, CopyFailsCleanlyOnBadSourcesAndTargets) {
  Write(root_ / "from.htm", "x");
  fs::create_directory(root_ / "dir");
  // A plain open of a FIFO for reading waits until a writer appears, and none does here, so a copy
  // that opened it that way would hang the test.
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
  // First three bad sources (missing, a folder, a FIFO), then three bad targets (no parent folder,
  // an existing folder, a path ending in a slash).
  EXPECT_FALSE(ZUZodev::CopyFile(W(root_ / "missing"), W(root_ / "t1"), false));
  EXPECT_FALSE(ZUZodev::CopyFile(W(root_ / "dir"), W(root_ / "t2"), false));
  EXPECT_FALSE(ZUZodev::CopyFile(W(root_ / "fifo"), W(root_ / "t3"), false));  // does not block
  EXPECT_FALSE(ZUZodev::CopyFile(W(root_ / "from.htm"), W(root_ / "no" / "such" / "t4"), false));
  EXPECT_FALSE(ZUZodev::CopyFile(W(root_ / "from.htm"), W(root_ / "dir"), false));
  EXPECT_FALSE(ZUZodev::CopyFile(W(root_ / "from.htm"), W(root_) + L"/", false));
  // Only what the test made is there: no temporary copies are left.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3);
  // A folder given as the target is an error; the file is not copied into it, as the cp command
  // would do.
  EXPECT_TRUE(fs::is_empty(root_ / "dir"));
}

TEST_F(FileOpsTest, CreateFolderReportsAlreadyExistsDistinctly) {
  const fs::path folder = root_ / "KDReview";
  EXPECT_EQ(ZUZodev::CreateFolder(Backslashed(folder) + L"\\"),
            ZUZodev::CreateFolderResult::kCreated);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ZUZodev::CreateFolder(W(folder)), ZUZodev::CreateFolderResult::kAlreadyExists);

  // A file of that name counts as a failure and not as "already exists", so a caller that accepts
  // kAlreadyExists can rely on having a folder.
  Write(root_ / "file", "f");
  EXPECT_EQ(ZUZodev::CreateFolder(W(root_ / "file")), ZUZodev::CreateFolderResult::kFailed);
  // Only the last level is ever created here; a missing parent is a failure, unlike with
  // CreateFolderWithParents.
  EXPECT_EQ(ZUZodev::CreateFolder(W(root_ / "no" / "parent")),
            ZUZodev::CreateFolderResult::kFailed);
  EXPECT_EQ(ZUZodev::CreateFolder(L""), ZUZodev::CreateFolderResult::kFailed);
}

TEST_F(FileOpsTest, CreateFolderWithParentsMakesTheWholeChain) {
  // None of the four levels exists yet, so a single call has to make them all.
  const fs::path folder = root_ / "Appdata" / "Local" / "Temp" / "KDReview";
  EXPECT_EQ(ZUZodev::CreateFolderWithParents(Backslashed(folder) + L"\\"),
            ZUZodev::CreateFolderResult::kCreated);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ZUZodev::CreateFolderWithParents(W(folder)),
            ZUZodev::CreateFolderResult::kAlreadyExists);
  Write(root_ / "file", "f");
  // A file in the middle of the chain cannot become a folder, so the call fails.
  EXPECT_EQ(ZUZodev::CreateFolderWithParents(W(root_ / "file" / "sub")),
            ZUZodev::CreateFolderResult::kFailed);
}

TEST_F(FileOpsTest, ProfileFolderIsHome) {
  const char* saved = std::getenv("HOME");
  // Copied at once, because setenv may invalidate the pointer that getenv returned. After that,
  // saved is only compared with null.
  const std::string previous = saved != nullptr ? saved : "";
  ASSERT_EQ(setenv("HOME", root_.c_str(), 1), 0);
  EXPECT_EQ(ZUZodev::GetUserProfileFolder(), W(root_));
  ASSERT_EQ(setenv("HOME", "", 1), 0);  // empty: the user database answers
  EXPECT_FALSE(ZUZodev::GetUserProfileFolder().empty());
  // Tells a HOME that was unset from one that was empty, so that later tests in this process see
  // the original environment.
  if (saved != nullptr) {
    setenv("HOME", previous.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
