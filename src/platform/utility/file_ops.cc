#include "platform/utility/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/framework/file_system.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/path_text.h"

namespace {

// The OS path without trailing slashes, except for the root itself.
std::string TrimmedOsPath(const std::wstring& path) {
  std::string os = ZUZodev::ToOsPath(path);
  while (os.size() > 1 && os.back() == '/') os.pop_back();
  return os;
}

std::string LastComponent(const std::string& os_path) {
  const size_t slash = os_path.rfind('/');
  return slash == std::string::npos ? os_path : os_path.substr(slash + 1);
}

constexpr int kMaxTreeDepth = 1024;

bool RemoveContents(int dir_fd, int depth);

// Removes one entry of a folder. Directories are opened with O_NOFOLLOW, so
// a link put in a directory's place meanwhile is never entered.
bool RemoveEntryAt(int parent_fd, const char* name, int depth) {
  struct stat st;
  if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT;
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Replaced by a link or a file since the look: remove that entry itself.
    if (errno == ELOOP || errno == ENOTDIR) return unlinkat(parent_fd, name, 0) == 0;
    return errno == ENOENT;
  }
  const bool emptied = RemoveContents(fd, depth + 1);
  close(fd);
  return emptied && (unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// Removes everything inside an open folder; goes on past failures.
bool RemoveContents(int dir_fd, int depth) {
  if (depth > kMaxTreeDepth) return false;
  // The names are read first and the folder stream closed before recursing,
  // so that each level keeps one descriptor only and no entry is skipped by
  // removing while reading.
  std::vector<std::string> names;
  const int list_fd = dup(dir_fd);
  if (list_fd < 0) return false;
  DIR* dir = fdopendir(list_fd);
  if (dir == nullptr) {
    close(list_fd);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  bool all_removed = true;
  for (const std::string& name : names) {
    if (!RemoveEntryAt(dir_fd, name.c_str(), depth)) all_removed = false;
  }
  return all_removed;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CopyContents(int from_fd, int to_fd) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = read(from_fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(to_fd, buffer.data(), static_cast<size_t>(got))) return false;
  }
}

// Moves the finished temporary file to the target; without replacing an
// existing target when asked not to.
bool PutInPlace(const std::string& temp, const std::string& target, bool fail_if_exists) {
  if (!fail_if_exists) return fw::CurrentFileSystem()->Rename(temp, target) == 0;
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: a hard link fails on an
  // existing name just the same.
  if (link(temp.c_str(), target.c_str()) != 0) return false;
  unlink(temp.c_str());
  return true;
}

bool IsFolder(const std::string& os_path) {
  struct stat st;
  return stat(os_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace ZUZodev {

bool RemoveCompleteDirectory(const std::wstring& folder) {
  const std::string os = TrimmedOsPath(folder);
  const std::string last = LastComponent(os);
  if (os.empty() || os == "/" || last == "." || last == "..") return false;
  struct stat st;
  if (lstat(os.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return unlink(os.c_str()) == 0;
  if (!S_ISDIR(st.st_mode)) return false;
  const int fd = open(os.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Became a link after the look: remove the link, not what it names.
    if (errno == ELOOP) return unlink(os.c_str()) == 0;
    return false;
  }
  const bool emptied = RemoveContents(fd, 0);
  close(fd);
  // Should the folder have been swapped for a link meanwhile, rmdir refuses
  // it (ENOTDIR) and the link's target stays as it is.
  return rmdir(os.c_str()) == 0 && emptied;
}

bool CopyFile(const std::wstring& existing, const std::wstring& target, bool fail_if_exists) {
  const std::string from = ToOsPath(existing);
  const std::string to = ToOsPath(target);
  const std::string to_name = LastComponent(to);
  if (from.empty() || to_name.empty() || to_name == "." || to_name == "..") return false;

  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  const int from_fd = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (from_fd < 0) return false;
  struct stat st;
  if (fstat(from_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(from_fd);
    return false;
  }
  std::string temp = to.substr(0, to.size() - to_name.size()) + "." + to_name + ".copy-XXXXXX";
  std::vector<char> temp_buffer(temp.begin(), temp.end());
  temp_buffer.push_back('\0');
  const int to_fd = mkostemp(temp_buffer.data(), O_CLOEXEC);
  if (to_fd < 0) {
    close(from_fd);
    return false;
  }
  temp = temp_buffer.data();
  bool ok = CopyContents(from_fd, to_fd);
  close(from_fd);
  if (ok) ok = fchmod(to_fd, st.st_mode & 0777) == 0;
  if (close(to_fd) != 0) ok = false;
  if (ok) ok = PutInPlace(temp, to, fail_if_exists);
  if (!ok) unlink(temp.c_str());
  return ok;
}

CreateFolderResult CreateFolder(const std::wstring& path) {
  const std::string os = TrimmedOsPath(path);
  if (os.empty()) return CreateFolderResult::kFailed;
  if (mkdir(os.c_str(), 0777) == 0) return CreateFolderResult::kCreated;
  if (errno == EEXIST && IsFolder(os)) return CreateFolderResult::kAlreadyExists;
  return CreateFolderResult::kFailed;
}

CreateFolderResult CreateFolderWithParents(const std::wstring& path) {
  const std::string os = TrimmedOsPath(path);
  if (os.empty()) return CreateFolderResult::kFailed;
  for (size_t slash = os.find('/', 1); slash != std::string::npos;
       slash = os.find('/', slash + 1)) {
    const std::string parent = os.substr(0, slash);
    if (parent.back() == '/') continue;  // a doubled separator
    if (mkdir(parent.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(parent))) {
      return CreateFolderResult::kFailed;
    }
  }
  return CreateFolder(fw::FromUtf8(os));
}

std::wstring GetUserProfileFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fw::FromUtf8(home);
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return fw::FromUtf8(found->pw_dir);
  }
  return std::wstring();
}

}  // namespace ZUZodev
