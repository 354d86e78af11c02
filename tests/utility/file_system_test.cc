// The file-system seam: the system's default and the fault-injecting wrapper,
// and the platform's writers seen through it.
#include "platform/framework/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/framework/text_convert.h"
#include "platform/utility/file_lock.h"
#include "platform/utility/file_ops.h"
#include "platform/utility/html_reader.h"
#include "platform/utility/text_file.h"
#include "support/temp_dir.h"

namespace {

using Op = fw::FaultInjectingFileSystem::Op;
using vz_test::ReadBytes;
using vz_test::WriteBytes;

TEST(FileSystemTest, ReplaceIsAtomicAndReadRefusesWhatIsNoRegularFile) {
  vz_test::TempDir dir;
  const std::shared_ptr<fw::FileSystem> fs = fw::SystemFileSystem();
  const std::string file = dir.File("f.txt");
  ASSERT_EQ(fs->ReplaceFile(file, "one", 0640), 0);
  // The second call finds an existing file with mode 0640. The mode that is passed wins over the
  // one the old file had, as the check for 0600 below shows.
  ASSERT_EQ(fs->ReplaceFile(file, "two", 0600), 0);
  std::string bytes;
  EXPECT_EQ(fs->ReadFile(file, 100, &bytes), 0);
  EXPECT_EQ(bytes, "two");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"f.txt"});  // no temporary file left

  // The limit is in bytes: three bytes against a limit of 2 is EFBIG, and not a shortened read.
  EXPECT_EQ(fs->ReadFile(file, 2, &bytes), EFBIG);
  EXPECT_EQ(fs->ReadFile(dir.str(), 100, &bytes), EISDIR);
  EXPECT_EQ(fs->ReadFile(dir.File("missing"), 100, &bytes), ENOENT);
  EXPECT_EQ(bytes, "two");  // untouched by the failures
  EXPECT_EQ(fs->ReplaceFile(dir.File("no/such/folder"), "x", 0600), ENOENT);
}

TEST(FileSystemTest, WalkReportsLinksWithoutFollowingThem) {
  vz_test::TempDir dir;
  vz_test::TempDir outside;
  std::filesystem::create_directories(dir.path() / "a" / "b");
  WriteBytes(dir.File("a/b/f"), "x");
  WriteBytes(outside.File("secret"), "x");
  // The link leads to a folder with a file in it, so a walk that followed it would also report
  // a/link/secret and break the exact comparison below.
  std::filesystem::create_directory_symlink(outside.path(), dir.path() / "a" / "link");
  std::set<std::string> seen;
  std::set<std::string> links;
  ASSERT_EQ(fw::SystemFileSystem()->Walk(dir.str(),
                                         [&](const fw::FileSystem::Entry& entry) {
                                           // The extra 1 drops the slash after the folder's path,
                                           // which leaves names such as a/b/f to compare.
                                           const std::string relative =
                                               entry.path.substr(dir.str().size() + 1);
                                           seen.insert(relative);
                                           if (entry.isLink) links.insert(relative);
                                           return true;
                                         }),
            0);
  EXPECT_EQ(seen, (std::set<std::string>{"a", "a/b", "a/b/f", "a/link"}));
  EXPECT_EQ(links, std::set<std::string>{"a/link"});
}

TEST(FileSystemTest, TheLockFileIsExclusiveAndNeverALink) {
  vz_test::TempDir dir;
  const std::shared_ptr<fw::FileSystem> fs = fw::SystemFileSystem();
  int first = -1;
  int second = -1;
  ASSERT_EQ(fs->OpenLockFile(dir.File(".lock"), &first), 0);
  ASSERT_EQ(fs->OpenLockFile(dir.File(".lock"), &second), 0);
  EXPECT_EQ(fs->TryLock(first), 0);
  // Both descriptors belong to this process and still exclude each other, because the lock goes
  // with the separately opened file and not with the process. Closing the first descriptor is
  // enough to free it for the second.
  EXPECT_EQ(fs->TryLock(second), EWOULDBLOCK);
  ::close(first);
  EXPECT_EQ(fs->TryLock(second), 0);
  ::close(second);
  std::filesystem::create_symlink(dir.File(".lock"), dir.path() / "link");
  int linked = -1;
  EXPECT_EQ(fs->OpenLockFile(dir.File("link"), &linked), ELOOP);
}

// Each writer of the platform, failed at one step through the wrapper: the
// target keeps its old content and no temporary file is left.
TEST(FileSystemTest, AnInjectedFaultLeavesTheOldFileAndNoTemporary) {
  // The writer's name selects the branch in the loop below, and op is the file step that is made
  // to fail for it.
  struct Case {
    const char* writer;
    Op op;
  };
  const std::vector<Case> cases = {
      {"text file", Op::kSyncFile}, {"text file", Op::kRename}, {"locked text file", Op::kRename},
      {"html", Op::kReplace},       {"copy", Op::kRename},      {"text file", Op::kOpen},
      {"copy", Op::kCreateTemp},    {"copy", Op::kOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.writer) + " " + std::to_string(static_cast<int>(c.op)));
    vz_test::TempDir dir;
    const std::string target = dir.File("doc.txt");
    WriteBytes(target, "old");
    WriteBytes(dir.File("source"), "new");
    auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
    // Only the first call of this step fails, with EIO. A writer that quietly tried again would
    // succeed, and the checks below would catch it.
    fs->FailNth(c.op, 1, EIO);
    bool written = true;
    {
      // The wrapper is installed for this block only. The setup files are written before it and
      // the results are checked after it, so the call count covers the writer alone.
      const fw::ScopedFileSystem installed(fs);
      const std::wstring path = fw::FromUtf8(target);
      const std::string writer = c.writer;
      if (writer == "html") {
        written = CHtmlFileEx::WriteFileAtomically(path, "new");
      } else if (writer == "copy") {
        written = ZUZodev::CopyFile(fw::FromUtf8(dir.File("source")), path, false);
      } else {
        CkvqaStdioFile file;
        const bool open = writer == "text file"
                              ? file.Open(path.c_str(), kStoreRewriteOpenFlags)
                              : file.OpenLocked(path.c_str(), kStoreRewriteOpenFlags);
        // The chain stops at the first failure: a fault in kOpen ends it at the opening, whereas
        // one in kRename does not show until Close, which moves the new text into place.
        written = open && file.WriteStringUtf8("new") && file.Close();
      }
    }
    EXPECT_FALSE(written);
    // One call means that the faulty step was really reached and was not repeated. Without this a
    // writer that failed for some other reason would pass.
    EXPECT_EQ(fs->Calls(c.op), 1);
    EXPECT_EQ(ReadBytes(target), "old");
    // The exact list also rules out a leftover temporary file, whatever its name.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"doc.txt", "source"}));
  }
}

TEST(FileSystemTest, TheWrapperSeesEveryRenameAndOnlyTheNthCallFails) {
  vz_test::TempDir dir;
  auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
  std::vector<std::string> seen;
  fw::FaultInjectingFileSystem::RenameObserver observer;
  // The source path is left unnamed because it is a temporary file's; only the target can be
  // compared.
  observer.before = [&](const std::string&, const std::string& to) {
    seen.push_back("before " + to);
  };
  observer.after = [&](const std::string& to, int result) {
    seen.push_back("after " + to + " " + std::to_string(result));
  };
  fs->OnRename(observer);
  // Calls are counted from 1, so this hits the round with i equal to 1 in the loop below.
  fs->FailNth(Op::kRename, 2, EXDEV);
  const fw::ScopedFileSystem installed(fs);
  const std::string target = dir.File("store.json");
  for (int i = 0; i < 3; ++i) {
    CkvqaStdioFile file;
    ASSERT_TRUE(file.Open(fw::FromUtf8(target).c_str(), kStoreRewriteOpenFlags));
    ASSERT_TRUE(file.WriteStringUtf8("v" + std::to_string(i)));
    // Opening and writing succeed in all three rounds, since the rename happens in Close. Round 0
    // stores v0, round 1 fails and leaves v0 in place, and round 2 stores v2.
    EXPECT_EQ(file.Close(), i != 1);
  }
  EXPECT_EQ(ReadBytes(target), "v2");
  // The after callback also runs for the failed rename and receives its error number, so each
  // before has its matching after.
  EXPECT_EQ(seen, (std::vector<std::string>{"before " + target, "after " + target + " 0",
                                            "before " + target,
                                            "after " + target + " " + std::to_string(EXDEV),
                                            "before " + target, "after " + target + " 0"}));
}

// Each file step of the platform's file functions names its path through the
// installed file system: a fault injected there is the function's failure.
TEST(FileSystemTest, ThePlatformsFileFunctionsFailWithTheStepBelowThem) {
  struct Case {
    const char* name;
    Op op;
    // Each function reports success in its own way, so the lambdas reduce the result to one bool
    // that the loop can compare.
    std::function<bool(const vz_test::TempDir& dir)> run;  // whether it succeeded
  };
  const std::vector<Case> cases = {
      {"file exists", Op::kStat,
       [](const vz_test::TempDir& dir) {
         return FileExist(CString(dir.WFile("doc.txt").c_str()));
       }},
      {"create folder", Op::kMakeFolder,
       [](const vz_test::TempDir& dir) {
         return ZUZodev::CreateFolder(dir.WFile("new")) == ZUZodev::CreateFolderResult::kCreated;
       }},
      {"create folder chain", Op::kMakeFolder,
       [](const vz_test::TempDir& dir) {
         // Neither a nor a/b exists in the fresh folder, so the folder above has to be made first;
         // the fault hits the first of these steps.
         return ZUZodev::CreateFolderWithParents(dir.WFile("a/b")) ==
                ZUZodev::CreateFolderResult::kCreated;
       }},
      {"remove folder", Op::kRemoveTree,
       [](const vz_test::TempDir& dir) {
         return ZUZodev::RemoveCompleteDirectory(dir.WFile("tree"));
       }},
      {"copy without replacing", Op::kRename,
       [](const vz_test::TempDir& dir) {
         // The last argument is true here, unlike in the copy above, where an existing target is
         // to be replaced. As copy.txt does not exist yet, the copy succeeds when nothing is
         // injected.
         return ZUZodev::CopyFile(dir.WFile("doc.txt"), dir.WFile("copy.txt"), true);
       }},
      {"lock", Op::kRealPath,
       [](const vz_test::TempDir& dir) {
         // The lock resolves its path before it can be held, so a fault in that step must leave it
         // not held.
         const ZUZodev::ScopedFileLock lock(dir.WFile("lock"), std::chrono::milliseconds(100));
         return lock.held();
       }},
      {"link check", Op::kRealPath,
       [](const vz_test::TempDir& dir) {
         // A link whose target cannot be resolved counts as leaving.
         return !LinkLeavesFolder(dir.WFile("inner"), nullptr);
       }},
  };
  for (const Case& c : cases) {
    // Each case runs without a fault first. That run proves that the setup lets the function
    // succeed, so the failure in the second run comes from the injected error and nothing else.
    for (const bool fault : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fault ? " with a fault" : ""));
      vz_test::TempDir dir;
      WriteBytes(dir.File("doc.txt"), "x");
      std::filesystem::create_directories(dir.path() / "tree" / "sub");
      // The link points to a file inside the same folder, so without a fault the link check has to
      // find that it does not leave.
      std::filesystem::create_symlink(dir.File("doc.txt"), dir.path() / "inner");
      auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
      if (fault) fs->FailNth(c.op, 1, EIO);
      const fw::ScopedFileSystem installed(fs);
      EXPECT_EQ(c.run(dir), !fault);
      // At least one call is asked for, not exactly one, because a function may need the same step
      // several times. Zero would mean that it went past the installed file system.
      EXPECT_GE(fs->Calls(c.op), 1);
    }
  }
}

}  // namespace
