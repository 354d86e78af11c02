// The component's one road to files: an interface in the manner of a storage
// environment, with the operating system's as the default and a wrapper for
// tests that injects faults and watches replacements.
//
// Paths given to it are the system's (see MapPath). Every operation answers
// 0 or the errno value that made it fail, and never throws. Every file
// access of the component and the service names its path through it (work
// on a descriptor it opened is the caller's); each takes the installed file
// system for each operation;
// a host or a test installs another with ScopedFileSystem.
#ifndef VZ_PLATFORM_FRAMEWORK_FILE_SYSTEM_H_
#define VZ_PLATFORM_FRAMEWORK_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace fw {

// The one mapping of the host's path texts to the system's: UTF-8, '\'
// turned into '/', and a leading drive letter with its colon replaced by the
// root ("C:\a" and "C:a" both give "/a"). A path holding a NUL character
// gives an empty text, which every file operation refuses.
std::string MapPath(const std::wstring& path);

class FileSystem {
 public:
  // What a directory walk is told of each entry.
  struct Entry {
    std::string path;  // the folder's path joined with the entry's name
    bool isFolder = false;
    bool isLink = false;  // a symbolic link, reported and never followed
  };
  // What Stat tells of a path.
  struct Info {
    bool isFolder = false;
    bool isRegular = false;
    bool isLink = false;  // only when links are not followed
    std::uint64_t size = 0;
    unsigned mode = 0;  // the permission bits
    unsigned owner = 0;
    unsigned group = 0;
    // Which file it is and when its content or its entry last changed (0 when
    // the file system does not tell): an atomic replace makes a new file, so
    // a file that kept all five kept its content.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
  };
  // Answers false to stop the walk.
  using Visitor = std::function<bool(const Entry& entry)>;

  virtual ~FileSystem() = default;

  // Reads the whole regular file at path, at most maxBytes (EFBIG beyond).
  virtual int ReadFile(const std::string& path, std::size_t maxBytes, std::string* bytes) = 0;
  // Replaces the file at path with bytes atomically: a temporary file beside
  // it is written, synced and renamed over it, then the folder is synced.
  // The new file gets mode. On failure the file is unchanged and no
  // temporary file remains.
  virtual int ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode) = 0;
  // The steps of a replace that a writer does itself.
  virtual int SyncFile(int fd) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int SyncFolder(const std::string& folder) = 0;
  virtual int Remove(const std::string& path) = 0;
  // Opens the lock file at path, creating it when missing and never through
  // a symbolic link (read-only when it exists but cannot be written: a lock
  // needs no write access); EINVAL when it is not a regular file.
  virtual int OpenLockFile(const std::string& path, int* fd) = 0;
  // Takes the exclusive lock of an open lock file without waiting:
  // EWOULDBLOCK when another holds it. Closing fd releases it.
  virtual int TryLock(int fd) = 0;
  // What path is; a symbolic link is followed unless followLinks is false.
  virtual int Stat(const std::string& path, bool followLinks, Info* info) = 0;
  // The absolute path of an existing path with every link, "." and ".."
  // resolved.
  virtual int RealPath(const std::string& path, std::string* resolved) = 0;
  // The text a symbolic link holds.
  virtual int ReadLink(const std::string& path, std::string* target) = 0;
  // Opens path with open(2)'s flags (close-on-exec always), mode for a file
  // it creates. The caller owns *fd and reads, writes and closes it.
  virtual int OpenFile(const std::string& path, int flags, unsigned mode, int* fd) = 0;
  // Creates a new file from pathTemplate, whose name ends in "XXXXXX" that
  // is replaced to make it unique; *pathTemplate becomes its name.
  virtual int CreateTempFile(std::string* pathTemplate, int* fd) = 0;
  // Renames from to to only when to does not exist (EEXIST when it does).
  virtual int RenameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual int MakeFolder(const std::string& path, unsigned mode) = 0;
  // Removes the folder at path with all it holds, never following a link: a
  // link found anywhere, path included, is removed itself. Goes on past an
  // entry it cannot remove and answers the first failure.
  virtual int RemoveTree(const std::string& path) = 0;
  // Visits every entry below folder, a folder before what it holds; a
  // symbolic link is reported, never entered.
  virtual int Walk(const std::string& folder, const Visitor& visit) = 0;
};

// The operating system's file system.
std::shared_ptr<FileSystem> SystemFileSystem();

// The installed file system (the system's when none is). Never null.
std::shared_ptr<FileSystem> CurrentFileSystem();

// Installs fs for the object's lifetime and puts the previous one back after.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(std::shared_ptr<FileSystem> fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  std::shared_ptr<FileSystem> previous_;
};

// A file system for tests over another one: FailNth makes the nth call
// (counted from now, 1 the next) of an operation fail with an errno value
// without reaching the file system below, and an observer set with
// OnRename is called before and after every rename with its outcome. Safe to
// use from any thread.
class FaultInjectingFileSystem : public FileSystem {
 public:
  enum class Op {
    kRead,
    kReplace,
    kSyncFile,
    kRename,
    kSyncFolder,
    kRemove,
    kOpenLock,
    kTryLock,
    kWalk,
    kStat,
    kRealPath,
    kReadLink,
    kOpen,
    kCreateTemp,
    kMakeFolder,
    kRemoveTree
  };
  // before: called with from and to before the rename; after: called with
  // its result.
  struct RenameObserver {
    std::function<void(const std::string& from, const std::string& to)> before;
    std::function<void(const std::string& to, int result)> after;
  };

  explicit FaultInjectingFileSystem(std::shared_ptr<FileSystem> below = SystemFileSystem())
      : below_(std::move(below)) {}

  void FailNth(Op op, int nth, int error);
  void OnRename(RenameObserver observer);
  // How many calls of op were made so far (failed ones included).
  int Calls(Op op) const;

  int ReadFile(const std::string& path, std::size_t maxBytes, std::string* bytes) override;
  int ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode) override;
  int SyncFile(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int SyncFolder(const std::string& folder) override;
  int Remove(const std::string& path) override;
  int OpenLockFile(const std::string& path, int* fd) override;
  int TryLock(int fd) override;
  int Walk(const std::string& folder, const Visitor& visit) override;
  int Stat(const std::string& path, bool followLinks, Info* info) override;
  int RealPath(const std::string& path, std::string* resolved) override;
  int ReadLink(const std::string& path, std::string* target) override;
  int OpenFile(const std::string& path, int flags, unsigned mode, int* fd) override;
  int CreateTempFile(std::string* pathTemplate, int* fd) override;
  // Counted as a rename, and watched as one.
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int MakeFolder(const std::string& path, unsigned mode) override;
  int RemoveTree(const std::string& path) override;

 private:
  int ObservedRename(const std::string& from, const std::string& to, bool noReplace);
  // Counts the call; the injected error when it is to fail, else 0.
  int Injected(Op op);

  const std::shared_ptr<FileSystem> below_;
  mutable std::mutex mutex_;
  struct Fault {
    int nth = 0;
    int error = 0;
  };
  std::map<Op, Fault> faults_;
  std::map<Op, int> calls_;
  RenameObserver renameObserver_;
};

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_FILE_SYSTEM_H_
