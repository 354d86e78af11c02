/*
 * Removes folder trees, copies files and creates folders through the current fw::FileSystem, and
 * looks up the user's home folder. Each path operation first turns its wide path into an OS path
 * and refuses an empty one before it touches the disk. Copying moves the bytes between raw
 * descriptors into a temporary file, and only the final rename makes the result visible under the
 * target name. Failures come back as false, kFailed or an empty string, without the errno.
 */
#include "platform/utility/file_ops.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// A path ending in a slash gives an empty name: "a/b" yields "b", "a/b/" yields "".
std::string LastComponent(const std::string& os_path) {
  const size_t slash = os_path.rfind('/');
  return slash == std::string::npos ? os_path : os_path.substr(slash + 1);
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
    const char* data = buffer.data();
    size_t size = static_cast<size_t>(got);
    // write may take fewer bytes than asked, so the rest is offered again until the block is out.
    while (size > 0) {
      const ssize_t written = write(to_fd, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += written;
      size -= static_cast<size_t>(written);
    }
  }
}

bool IsFolder(const std::string& os_path) {
  fw::FileSystem::Info info;
  return fw::CurrentFileSystem()->Stat(os_path, true, &info) == 0 && info.isFolder;
}

}  // namespace

namespace ZUZodev {

bool RemoveCompleteDirectory(const std::wstring& folder) {
  const std::string os = TrimmedOsPath(folder);
  const std::string last = LastComponent(os);
  // Tested after trimming, so "a/../" is refused as ".." too.
  if (os.empty() || os == "/" || last == "." || last == "..") return false;
  return fw::CurrentFileSystem()->RemoveTree(os) == 0;
}

bool CopyFile(const std::wstring& existing, const std::wstring& target, bool fail_if_exists) {
  const std::string from = ToOsPath(existing);
  const std::string to = ToOsPath(target);
  const std::string to_name = LastComponent(to);
  if (from.empty() || to_name.empty() || to_name == "." || to_name == "..") return false;

  const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  int from_fd = -1;
  if (fs->OpenFile(from, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, &from_fd) != 0) return false;
  struct stat st;
  if (fstat(from_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(from_fd);
    return false;
  }
  // Same folder as the target, so the rename stays within one file system: "d/b.txt" gives
  // "d/.b.txt.copy-XXXXXX".
  std::string temp = to.substr(0, to.size() - to_name.size()) + "." + to_name + ".copy-XXXXXX";
  int to_fd = -1;
  if (fs->CreateTempFile(&temp, &to_fd) != 0) {
    close(from_fd);
    return false;
  }
  bool ok = CopyContents(from_fd, to_fd);
  close(from_fd);
  // Set before the rename, so the target appears with its final permissions; set-user-ID,
  // set-group-ID and sticky bits are dropped.
  if (ok) ok = fchmod(to_fd, st.st_mode & 0777) == 0;
  // Some file systems report a failed write only on close, so its result counts.
  if (close(to_fd) != 0) ok = false;
  // Moved in place without replacing an existing target when asked not to.
  if (ok) ok = (fail_if_exists ? fs->RenameNoReplace(temp, to) : fs->Rename(temp, to)) == 0;
  if (!ok) fs->Remove(temp);
  return ok;
}

CreateFolderResult CreateFolder(const std::wstring& path) {
  const std::string os = TrimmedOsPath(path);
  if (os.empty()) return CreateFolderResult::kFailed;
  const int error = fw::CurrentFileSystem()->MakeFolder(os, 0777);
  if (error == 0) return CreateFolderResult::kCreated;
  // EEXIST is also the answer for a plain file of that name, which must count as a failure.
  if (error == EEXIST && IsFolder(os)) return CreateFolderResult::kAlreadyExists;
  return CreateFolderResult::kFailed;
}

CreateFolderResult CreateFolderWithParents(const std::wstring& path) {
  const std::string os = TrimmedOsPath(path);
  if (os.empty()) return CreateFolderResult::kFailed;
  // Starts at 1 to skip a leading slash: "/a/b/c" makes "/a", then "/a/b", and leaves "/a/b/c" to
  // CreateFolder.
  for (size_t slash = os.find('/', 1); slash != std::string::npos;
       slash = os.find('/', slash + 1)) {
    const std::string parent = os.substr(0, slash);
    if (parent.back() == '/') continue;  // a doubled separator
    const int error = fw::CurrentFileSystem()->MakeFolder(parent, 0777);
    if (error != 0 && !(error == EEXIST && IsFolder(parent))) {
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
  // A missing entry returns 0 with found null, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return fw::FromUtf8(found->pw_dir);
  }
  return std::wstring();
}

}  // namespace ZUZodev
