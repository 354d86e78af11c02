#include "platform/utility/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/framework/clock.h"
#include "platform/framework/text_convert.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool HasDrive(const std::wstring& path) {
  return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == L':';
}

// Lower-cases by the Unicode tables of the C.UTF-8 locale, which exists
// whatever locale the host runs in; the process's own locale is never used,
// so comparisons give the same answer everywhere.
wchar_t LowerChar(wchar_t c) {
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
  static const locale_t kLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (kLocale == nullptr) return c;
  return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), kLocale));
}

// A path resolved lexically into its root and its parts.
struct ParsedPath {
  std::wstring drive;  // "c:" lower-cased, or empty
  bool absolute = false;
  std::vector<std::wstring> parts;
};

ParsedPath ParsePath(const std::wstring& path) {
  ParsedPath parsed;
  size_t pos = 0;
  if (HasDrive(path)) {
    parsed.drive = {LowerChar(path[0]), L':'};
    parsed.absolute = true;
    pos = 2;
  } else if (!path.empty() && IsSeparator(path[0])) {
    parsed.absolute = true;
  }
  while (pos < path.size()) {
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::wstring part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!parsed.parts.empty() && parsed.parts.back() != L"..") {
        parsed.parts.pop_back();
      } else if (!parsed.absolute) {
        parsed.parts.push_back(part);
      }
      continue;
    }
    parsed.parts.push_back(std::move(part));
  }
  return parsed;
}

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
  if (!fail_if_exists) return rename(temp.c_str(), target.c_str()) == 0;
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

std::wstring ToBackSlashAndAppend(const std::wstring& path, int append) {
  std::wstring result = path;
  for (wchar_t& c : result) {
    if (c == L'/') c = L'\\';
  }
  if (append != 0 && !result.empty()) {
    while (!result.empty() && result.back() == L'\\') result.pop_back();
    result.push_back(L'\\');
  }
  return result;
}

int CompareNoCase(const std::wstring& a, const std::wstring& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    // Compared as code point values, like the host's own comparison.
    const auto ca = static_cast<unsigned long>(LowerChar(a[i]));
    const auto cb = static_cast<unsigned long>(LowerChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::wstring MakeLower(const std::wstring& text) {
  std::wstring result = text;
  for (wchar_t& c : result) c = LowerChar(c);
  return result;
}

std::wstring UUIDToString(const GUID& guid) { return fw::GuidToString(guid); }

std::wstring GetFileDriveAndDir(const std::wstring& path) {
  const size_t last = path.find_last_of(L"/\\");
  if (last != std::wstring::npos) return path.substr(0, last + 1);
  return HasDrive(path) ? path.substr(0, 2) : std::wstring();
}

bool PathLeavesBase(const std::wstring& relative) {
  if (relative.empty() || IsAbsolutePath(relative, -1)) return true;
  int depth = 0;
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t end = pos;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const std::wstring part = relative.substr(pos, end - pos);
    if (part == L"..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != L".") {
      ++depth;
    }
    pos = end + 1;
  }
  return false;
}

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

std::string ToOsPath(const std::wstring& path) {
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
  return fw::ToUtf8(os);
}

}  // namespace ZUZodev

bool IsAbsolutePath(const std::wstring& path, int length) {
  const size_t size =
      (length < 0 || static_cast<size_t>(length) > path.size()) ? path.size() : length;
  if (size == 0) return false;
  if (IsSeparator(path[0])) return true;
  return size >= 2 && IsAsciiLetter(path[0]) && path[1] == L':';
}

std::wstring ConstructPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  wchar_t separator;
  if (IsSeparator(folder.back())) {
    separator = folder.back();
  } else if (IsSeparator(name.front())) {
    separator = name.front();
  } else {
    const bool only_backslashes =
        folder.find(L'\\') != std::wstring::npos && folder.find(L'/') == std::wstring::npos;
    separator = only_backslashes ? L'\\' : L'/';
  }
  const size_t folder_end = folder.find_last_not_of(L"/\\");
  const size_t name_begin = name.find_first_not_of(L"/\\");
  std::wstring joined =
      folder_end == std::wstring::npos ? std::wstring() : folder.substr(0, folder_end + 1);
  joined.push_back(separator);
  if (name_begin != std::wstring::npos) joined.append(name, name_begin, std::wstring::npos);
  return joined;
}

std::wstring RelativeFileNameFromPath(const std::wstring& path, const std::wstring& base,
                                      int base_is_folder, int ignore_case, int use_backslashes) {
  const ParsedPath target = ParsePath(path);
  ParsedPath from = ParsePath(base);
  if (base_is_folder == 0 && !from.parts.empty() && from.parts.back() != L"..") {
    from.parts.pop_back();
  }
  if (target.absolute != from.absolute || target.drive != from.drive) return std::wstring();

  auto same = [ignore_case](const std::wstring& a, const std::wstring& b) {
    return ignore_case != 0 ? ZUZodev::CompareNoCase(a, b) == 0 : a == b;
  };
  size_t common = 0;
  while (common < target.parts.size() && common < from.parts.size() &&
         same(target.parts[common], from.parts[common])) {
    ++common;
  }
  std::vector<std::wstring> parts;
  for (size_t i = common; i < from.parts.size(); ++i) {
    // Climbing out of a base that itself starts above the current folder
    // would need names the base does not give.
    if (from.parts[i] == L"..") return std::wstring();
    parts.push_back(L"..");
  }
  parts.insert(parts.end(), target.parts.begin() + static_cast<long>(common), target.parts.end());
  if (parts.empty()) return L".";
  const wchar_t separator = use_backslashes != 0 ? L'\\' : L'/';
  std::wstring result;
  for (const std::wstring& part : parts) {
    if (!result.empty()) result.push_back(separator);
    result += part;
  }
  return result;
}

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second)
    : year_(year), month_(month), day_(day), hour_(hour), minute_(minute), second_(second) {
  const bool in_range = year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                        day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
                        minute <= 59 && second >= 0 && second <= 59;
  status_ = in_range ? valid : invalid;
}

COleDateTime COleDateTime::GetCurrentTime() {
  const std::time_t now = fw::CurrentClock()->Now();
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
    COleDateTime result;
    result.SetStatus(invalid);
    return result;
  }
  // A leap second (60) is shown as the last second of its minute.
  return COleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

std::wstring COleDateTime::Format(const std::wstring& format) const {
  if (status_ == null) return std::wstring();
  if (status_ == invalid) return L"Invalid DateTime";
  if (format.empty()) return std::wstring();
  std::tm fields{};
  fields.tm_year = year_ - 1900;
  fields.tm_mon = month_ - 1;
  fields.tm_mday = day_;
  fields.tm_hour = hour_;
  fields.tm_min = minute_;
  fields.tm_sec = second_;
  // timegm fills in the weekday and the day of the year without any zone.
  std::tm normalised = fields;
  if (timegm(&normalised) != static_cast<std::time_t>(-1)) {
    fields.tm_wday = normalised.tm_wday;
    fields.tm_yday = normalised.tm_yday;
  }
  fields.tm_isdst = -1;
  // The C library writes years before 1000 with fewer digits; the year is
  // always written with four, so the text keeps one width and sorts in time order.
  std::wstring expanded;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size()) {
      if (format[i + 1] == L'Y') {
        wchar_t year[8];
        std::swprintf(year, 8, L"%04d", year_);
        expanded += year;
        ++i;
        continue;
      }
      expanded.append(format, i, 2);  // keeps "%%" from starting a directive
      ++i;
      continue;
    }
    expanded.push_back(format[i]);
  }
  // wcsftime reports 0 both for a full buffer and an empty result; a few
  // growing tries tell them apart.
  for (size_t size = 128; size <= 16384; size *= 4) {
    std::vector<wchar_t> buffer(size);
    const size_t written = std::wcsftime(buffer.data(), size, expanded.c_str(), &fields);
    if (written > 0) return std::wstring(buffer.data(), written);
  }
  return std::wstring();
}

COleDateTime GetCurOleDateTime() { return COleDateTime::GetCurrentTime(); }
