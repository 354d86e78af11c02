/*
 * Puts file access behind the FileSystem interface: a POSIX implementation, a process-wide slot
 * for the one in use, and a wrapper that makes chosen calls fail. Operations return 0 or an errno
 * value and fill their output arguments only on success. CurrentFileSystem hands out what a
 * ScopedFileSystem has installed, or else the shared system instance, with one mutex guarding the
 * slot. The wrapper counts calls by kind and either returns a planned error or passes the call to
 * the file system below it. MapPath turns host-style wide paths into the UTF-8 form the system
 * calls take.
 */
#include "platform/framework/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "platform/framework/large_buffer.h"
#include "platform/framework/text_convert.h"

namespace fw {
namespace {

// Bounds the recursion of WalkFolder and RemoveContents. The top folder has depth 0, so folders up
// to 1024 levels below it are entered and a deeper one gives ELOOP.
constexpr int kMaxWalkDepth = 1024;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool HasDrive(const std::wstring& path) {
  return path.size() >= 2 &&
         ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z')) &&
         path[1] == L':';
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".", so the result is a folder name that open
// can take.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// write may take fewer bytes than offered: if 4 of 10 go, the next call offers 6 from offset 4. An
// interrupted call is repeated; a result of 0 becomes EIO, since retrying it might not end.
int WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Visits each entry before its contents; the folder given is not itself visited. Links are
// reported but not entered, because lstat describes the link itself. The result is 0 also when the
// visitor stops the walk, which *stopped tells apart.
int WalkFolder(const std::string& folder, const FileSystem::Visitor& visit, int depth,
               bool* stopped) {
  if (depth > kMaxWalkDepth) return ELOOP;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return error;
  }
  // All names are read and the stream closed before the first visit, so a deep walk does not hold
  // a descriptor for each level.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    FileSystem::Entry entry;
    entry.path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat st {};
    if (::lstat(entry.path.c_str(), &st) != 0) continue;  // gone meanwhile
    entry.isLink = S_ISLNK(st.st_mode);
    entry.isFolder = S_ISDIR(st.st_mode);
    if (!visit(entry)) {
      *stopped = true;
      return 0;
    }
    if (entry.isFolder) {
      const int error = WalkFolder(entry.path, visit, depth + 1, stopped);
      // A stop has to leave the outer levels as well, or they would go on with their remaining
      // names.
      if (error != 0 || *stopped) return error;
    }
  }
  return 0;
}

bool RemoveContents(int dir_fd, int depth, int* first_error);

// Keeps the first error and drops later ones, as the removal carries on after a failure.
void Note(int* first_error, int error) {
  if (*first_error == 0) *first_error = error;
}

// Removes one entry of a folder. Directories are opened with O_NOFOLLOW, so
// a link put in a directory's place meanwhile is never entered.
void RemoveEntryAt(int parent_fd, const char* name, int depth, int* first_error) {
  struct stat st {};
  // Names are looked up relative to the open parent, so moving a folder higher up meanwhile does
  // not lead the removal elsewhere. ENOENT is no error here: the entry is gone, as wanted.
  if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) Note(first_error, errno);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parent_fd, name, 0) != 0 && errno != ENOENT) Note(first_error, errno);
    return;
  }
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Replaced by a link or a file since the look: remove that entry itself.
    if (errno == ELOOP || errno == ENOTDIR) {
      if (::unlinkat(parent_fd, name, 0) != 0) Note(first_error, errno);
    } else if (errno != ENOENT) {
      Note(first_error, errno);
    }
    return;
  }
  const bool emptied = RemoveContents(fd, depth + 1, first_error);
  ::close(fd);
  // Tried only on an emptied folder; otherwise the failure inside has been noted already and rmdir
  // could only add ENOTEMPTY.
  if (emptied && ::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
    Note(first_error, errno);
  }
}

// Removes everything inside an open folder; goes on past failures and
// answers whether all went.
bool RemoveContents(int dir_fd, int depth, int* first_error) {
  if (depth > kMaxWalkDepth) {
    Note(first_error, ELOOP);
    return false;
  }
  // The names are read first and the folder stream closed before recursing,
  // so that each level keeps one descriptor only and no entry is skipped by
  // removing while reading.
  std::vector<std::string> names;
  // closedir also closes the descriptor under its stream, so the stream gets a duplicate. dir_fd
  // belongs to the caller and is still needed for the removals below.
  const int list_fd = ::dup(dir_fd);
  if (list_fd < 0) {
    Note(first_error, errno);
    return false;
  }
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    Note(first_error, errno);
    ::close(list_fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  const int before = *first_error;
  // Collected apart from *first_error, which may already hold a sibling's failure. With one shared
  // variable, a folder emptied without trouble would be answered as failed and left standing.
  int mine = 0;
  for (const std::string& name : names) RemoveEntryAt(dir_fd, name.c_str(), depth, &mine);
  if (before == 0 && mine != 0) *first_error = mine;
  return mine == 0;
}

// Has no data members, so the single instance from SystemFileSystem can be shared between threads.
class PosixFileSystem : public FileSystem {
 public:
  // Reads a regular file whole or not at all. The size is checked by fstat before memory is
  // reserved and again with each chunk: with maxBytes 100, a file of 100 bytes is read and one of
  // 101 gives EFBIG.
  int ReadFile(const std::string& path, std::size_t maxBytes, std::string* bytes) override {
    if (path.empty()) return ENOENT;
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
      error = errno;
    } else if (!S_ISREG(st.st_mode)) {
      error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    } else if (static_cast<std::size_t>(st.st_size) > maxBytes) {
      error = EFBIG;
    }
    std::string data;
    char buffer[1 << 16];
    // Running out of memory becomes an error code here and in the loop, so control still reaches
    // the close below.
    try {
      if (error == 0) ReserveLarge(&data, static_cast<std::size_t>(st.st_size));
    } catch (const std::exception&) {
      error = ENOMEM;
    }
    while (error == 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
      } else if (n == 0) {
        break;
      } else if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
        error = EFBIG;  // grew while being read
      } else {
        try {
          data.append(buffer, static_cast<std::size_t>(n));
        } catch (const std::exception&) {
          error = ENOMEM;
        }
      }
    }
    ::close(fd);
    if (error == 0) *bytes = std::move(data);
    return error;
  }

  // Writes a temporary file and renames it over the target, so a reader finds the old content or
  // the new, not a part. The order matters: content and mode are synced before the rename, or a
  // crash could leave an incomplete file under the final name. If a step up to the rename fails,
  // the target stays as it was and the temporary file is unlinked.
  int ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode) override {
    if (path.empty()) return ENOENT;
    const std::string folder = FolderOf(path);
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // These forms name a folder: for "a/b/" the part after the last slash is empty.
    if (name.empty() || name == "." || name == "..") return EISDIR;
    // Rename works only within one file system, so the temporary file goes beside the target:
    // "/data/a.txt" is written as "/data/.a.txt.vz-" plus six characters. For "/" the prefix is
    // left empty to avoid a double slash.
    std::string temp = (folder == "/" ? std::string() : folder) + "/." + name + ".vz-XXXXXX";
    std::vector<char> buffer(temp.begin(), temp.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // mkostemp has replaced the X characters in the buffer; rename and unlink need the name really
    // created.
    temp = buffer.data();
    int error = WriteAll(fd, bytes);
    // mkostemp creates the file for its owner only. fchmod sets the wanted mode exactly, as the
    // umask does not apply to it.
    if (error == 0 && ::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) error = errno;
    if (error == 0) error = SyncFile(fd);
    // close runs whatever happened before, but its error counts only if there is no earlier one.
    // EINTR is let pass, since Linux has released the descriptor by then.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0) error = Rename(temp, path);
    if (error != 0) {
      ::unlink(temp.c_str());
      return error;
    }
    // The new content is in place; the folder's sync makes the rename last.
    SyncFolder(folder);
    return 0;
  }

  int SyncFile(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int SyncFolder(const std::string& folder) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Some file systems refuse fsync on a folder (EINVAL); the caller's
    // rename has happened all the same.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
  }

  // Acts on a link itself, not on its target, and fails for a folder.
  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  // Opens the lock file, creating it if need be. If that is refused, a read-only descriptor will
  // do, since flock asks for no write access; if this fails too, the first error is returned, as
  // it tells why creating failed.
  int OpenLockFile(const std::string& path, int* out) override {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0) {
      const int created = errno;
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
      if (fd < 0) return created;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return EINVAL;
    }
    *out = fd;
    return 0;
  }

  // Does not wait: a lock held through another open of the file gives EWOULDBLOCK at once. The
  // lock belongs to the open file, not to a thread, and ends when its last descriptor is closed.
  int TryLock(int fd) override {
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

  int Walk(const std::string& folder, const Visitor& visit) override {
    bool stopped = false;
    // Whether the visitor stopped early is dropped here; the caller gets 0 for that as for a full
    // walk.
    return WalkFolder(folder, visit, 0, &stopped);
  }

  int Stat(const std::string& path, bool followLinks, Info* info) override {
    if (path.empty()) return ENOENT;
    struct stat st {};
    // isLink can be true only when links are not followed. With followLinks, a link whose target
    // is missing gives ENOENT.
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return errno;
    info->isFolder = S_ISDIR(st.st_mode);
    info->isRegular = S_ISREG(st.st_mode);
    info->isLink = S_ISLNK(st.st_mode);
    info->size = static_cast<std::uint64_t>(st.st_size);
    info->mode = static_cast<unsigned>(st.st_mode & 07777);
    info->owner = static_cast<unsigned>(st.st_uid);
    info->group = static_cast<unsigned>(st.st_gid);
    info->device = static_cast<std::uint64_t>(st.st_dev);
    info->inode = static_cast<std::uint64_t>(st.st_ino);
    constexpr std::int64_t kNsPerSecond = 1000000000;
    // Seconds and nanoseconds become one comparable number: 2 s and 5 ns give 2000000005.
    info->modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNsPerSecond +
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    info->changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNsPerSecond +
                      static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return 0;
  }

  int RealPath(const std::string& path, std::string* resolved) override {
    if (path.empty()) return ENOENT;
    // Given null, realpath allocates the result with malloc, so it must be freed here even when
    // the copy into *resolved throws.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return errno;
    int error = 0;
    try {
      *resolved = real;
    } catch (const std::exception&) {
      error = ENOMEM;
    }
    std::free(real);
    return error;
  }

  int ReadLink(const std::string& path, std::string* target) override {
    if (path.empty()) return ENOENT;
    std::string named(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), &named[0], named.size());
    if (length < 0) return errno;
    // readlink writes no terminator; its return value is the length, so the buffer is cut to it.
    named.resize(static_cast<std::size_t>(length));
    *target = std::move(named);
    return 0;
  }

  // O_CLOEXEC is added to the caller's flags so that programs started by exec do not inherit the
  // descriptor. mode matters only when the flags create a file, and the umask then applies.
  int OpenFile(const std::string& path, int flags, unsigned mode, int* out) override {
    if (path.empty()) return ENOENT;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return errno;
    *out = fd;
    return 0;
  }

  // The template must end in XXXXXX, which mkostemp overwrites in place, hence the writable copy.
  // After a failure the caller's template is unchanged and can be used again.
  int CreateTempFile(std::string* pathTemplate, int* out) override {
    std::vector<char> buffer(pathTemplate->begin(), pathTemplate->end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    *pathTemplate = buffer.data();
    *out = fd;
    return 0;
  }

  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these two lead to the fallback. Other errors, such as EEXIST for a name already taken,
    // are the answer itself.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the no-replace rename: a hard link fails on an
    // existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
  }

  int MakeFolder(const std::string& path, unsigned mode) override {
    if (path.empty()) return ENOENT;
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  }

  // Removes a folder with its contents, or a link without its target; other kinds of file give
  // ENOTDIR. Removal goes on past failures and the first error is returned, so a nonzero result
  // may leave a partly emptied folder.
  int RemoveTree(const std::string& path) override {
    if (path.empty()) return ENOENT;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Became a link after the look: remove the link, not what it names.
      if (errno == ELOOP) return ::unlink(path.c_str()) == 0 ? 0 : errno;
      return errno;
    }
    int error = 0;
    RemoveContents(fd, 0, &error);
    ::close(fd);
    // Should the folder have been swapped for a link meanwhile, rmdir refuses
    // it (ENOTDIR) and the link's target stays as it is.
    if (::rmdir(path.c_str()) != 0 && error == 0) error = errno;
    return error;
  }
};

// Here and in Slot, a function-local static is made on first use, so the slot also works when
// called during static initialisation.
std::mutex& SlotMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<FileSystem>& Slot() {
  static std::shared_ptr<FileSystem> installed;
  return installed;
}

}  // namespace

// Drops a drive and makes what follows absolute: "C:\logs\a" and "C:logs\a" both give "/logs/a",
// and "C:" gives "/". Different drives thus share one tree. Without a drive, a relative path stays
// relative.
std::string MapPath(const std::wstring& path) {
  // The system would read only up to a NUL, a different path from the one
  // that was checked ("/\0x" would act on the root).
  if (path.find(L'\0') != std::wstring::npos) return std::string();
  std::wstring os = path;
  if (HasDrive(os)) {
    os.erase(0, 2);
    if (os.empty() || !IsSeparator(os[0])) os.insert(0, 1, L'/');
  }
  for (wchar_t& c : os) {
    if (c == L'\\') c = L'/';
  }
  return ToUtf8(os);
}

std::shared_ptr<FileSystem> SystemFileSystem() {
  static const std::shared_ptr<FileSystem> fs = std::make_shared<PosixFileSystem>();
  return fs;
}

// Returns shared ownership, so a file system taken here stays alive after the ScopedFileSystem
// that installed it has ended.
std::shared_ptr<FileSystem> CurrentFileSystem() {
  std::lock_guard<std::mutex> guard(SlotMutex());
  return Slot() ? Slot() : SystemFileSystem();
}

// Each guard puts back what it found, so guards must end in reverse order: with A installed and
// then B, ending B restores A, and ending A empties the slot. Installing null selects the system's
// file system.
ScopedFileSystem::ScopedFileSystem(std::shared_ptr<FileSystem> fs) {
  std::lock_guard<std::mutex> guard(SlotMutex());
  previous_ = std::move(Slot());
  Slot() = std::move(fs);
}

ScopedFileSystem::~ScopedFileSystem() {
  std::lock_guard<std::mutex> guard(SlotMutex());
  Slot() = std::move(previous_);
}

// nth counts from now: after 3 calls, nth 2 plans the error for call 5. Each kind holds one fault,
// and a later FailNth replaces it.
void FaultInjectingFileSystem::FailNth(Op op, int nth, int error) {
  std::lock_guard<std::mutex> guard(mutex_);
  faults_[op] = Fault{calls_[op] + nth, error};
}

void FaultInjectingFileSystem::OnRename(RenameObserver observer) {
  std::lock_guard<std::mutex> guard(mutex_);
  renameObserver_ = std::move(observer);
}

int FaultInjectingFileSystem::Calls(Op op) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = calls_.find(op);
  return found == calls_.end() ? 0 : found->second;
}

// Must run exactly once per call, or the numbering shifts. A failed call is counted too, so a
// fault strikes once and the next call goes through.
int FaultInjectingFileSystem::Injected(Op op) {
  std::lock_guard<std::mutex> guard(mutex_);
  const int call = ++calls_[op];
  auto fault = faults_.find(op);
  return fault != faults_.end() && fault->second.nth == call ? fault->second.error : 0;
}

int FaultInjectingFileSystem::ReadFile(const std::string& path, std::size_t maxBytes,
                                       std::string* bytes) {
  if (const int error = Injected(Op::kRead)) return error;
  return below_->ReadFile(path, maxBytes, bytes);
}

// Counts as one kReplace. With the POSIX implementation below, the sync and rename inside
// ReplaceFile do not pass through this wrapper, so faults planned for those kinds do not strike
// there.
int FaultInjectingFileSystem::ReplaceFile(const std::string& path, const std::string& bytes,
                                          unsigned mode) {
  if (const int error = Injected(Op::kReplace)) return error;
  return below_->ReplaceFile(path, bytes, mode);
}

int FaultInjectingFileSystem::SyncFile(int fd) {
  if (const int error = Injected(Op::kSyncFile)) return error;
  return below_->SyncFile(fd);
}

int FaultInjectingFileSystem::Rename(const std::string& from, const std::string& to) {
  return ObservedRename(from, to, false);
}

int FaultInjectingFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  return ObservedRename(from, to, true);
}

// Both forms of rename come here and share the kRename count. before runs ahead of the counting,
// so Calls does not yet include this rename there, but does in after.
int FaultInjectingFileSystem::ObservedRename(const std::string& from, const std::string& to,
                                             bool noReplace) {
  RenameObserver observer;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Copied so that the observer runs without the lock; it may then call back into this object,
    // where holding the non-recursive mutex would deadlock.
    observer = renameObserver_;
  }
  if (observer.before) observer.before(from, to);
  int result = Injected(Op::kRename);
  if (result == 0)
    result = noReplace ? below_->RenameNoReplace(from, to) : below_->Rename(from, to);
  // Also told of an injected failure, with its error as the result.
  if (observer.after) observer.after(to, result);
  return result;
}

int FaultInjectingFileSystem::SyncFolder(const std::string& folder) {
  if (const int error = Injected(Op::kSyncFolder)) return error;
  return below_->SyncFolder(folder);
}

int FaultInjectingFileSystem::Remove(const std::string& path) {
  if (const int error = Injected(Op::kRemove)) return error;
  return below_->Remove(path);
}

int FaultInjectingFileSystem::OpenLockFile(const std::string& path, int* fd) {
  if (const int error = Injected(Op::kOpenLock)) return error;
  return below_->OpenLockFile(path, fd);
}

int FaultInjectingFileSystem::TryLock(int fd) {
  if (const int error = Injected(Op::kTryLock)) return error;
  return below_->TryLock(fd);
}

int FaultInjectingFileSystem::Walk(const std::string& folder, const Visitor& visit) {
  // Strikes before the walk begins, so the visitor sees no entry at all.
  if (const int error = Injected(Op::kWalk)) return error;
  return below_->Walk(folder, visit);
}

int FaultInjectingFileSystem::Stat(const std::string& path, bool followLinks, Info* info) {
  if (const int error = Injected(Op::kStat)) return error;
  return below_->Stat(path, followLinks, info);
}

int FaultInjectingFileSystem::RealPath(const std::string& path, std::string* resolved) {
  if (const int error = Injected(Op::kRealPath)) return error;
  return below_->RealPath(path, resolved);
}

int FaultInjectingFileSystem::ReadLink(const std::string& path, std::string* target) {
  if (const int error = Injected(Op::kReadLink)) return error;
  return below_->ReadLink(path, target);
}

int FaultInjectingFileSystem::OpenFile(const std::string& path, int flags, unsigned mode, int* fd) {
  if (const int error = Injected(Op::kOpen)) return error;
  return below_->OpenFile(path, flags, mode, fd);
}

int FaultInjectingFileSystem::CreateTempFile(std::string* pathTemplate, int* fd) {
  if (const int error = Injected(Op::kCreateTemp)) return error;
  return below_->CreateTempFile(pathTemplate, fd);
}

int FaultInjectingFileSystem::MakeFolder(const std::string& path, unsigned mode) {
  if (const int error = Injected(Op::kMakeFolder)) return error;
  return below_->MakeFolder(path, mode);
}

int FaultInjectingFileSystem::RemoveTree(const std::string& path) {
  // An injected error means nothing was removed, whereas a real failure may come after part of the
  // tree has gone.
  if (const int error = Injected(Op::kRemoveTree)) return error;
  return below_->RemoveTree(path);
}

}  // namespace fw
