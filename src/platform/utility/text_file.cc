#include "platform/utility/text_file.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <random>

#include "platform/framework/clock.h"
#include "platform/framework/file_system.h"
#include "platform/framework/large_buffer.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"

static_assert(sizeof(wchar_t) == 4, "wide texts hold one code point per wchar_t on this platform");

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr unsigned char kUtf16LeBom[] = {0xFF, 0xFE};
constexpr unsigned char kUtf16BeBom[] = {0xFE, 0xFF};

enum class ByteForm { kUtf8, kUtf16Le, kUtf16Be };

std::string ToOsPath(const wchar_t* path) {
  return path == nullptr ? std::string() : ZUZodev::ToOsPath(path);
}

int CauseOf(int os_error) {
  switch (os_error) {
    case ENOENT:
    case ENOTDIR:
      return CFileException::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return CFileException::accessDenied;
    case EMFILE:
    case ENFILE:
      return CFileException::tooManyOpenFiles;
    case ENAMETOOLONG:
    case ELOOP:
      return CFileException::badPath;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return CFileException::diskFull;
    default:
      return CFileException::genericException;
  }
}

bool StartsWith(const std::string& bytes, const unsigned char* prefix, std::size_t size) {
  return bytes.size() >= size && std::memcmp(bytes.data(), prefix, size) == 0;
}

ByteForm DetectForm(const std::string& bytes, std::size_t* bom_size) {
  if (StartsWith(bytes, kUtf8Bom, sizeof(kUtf8Bom))) {
    *bom_size = sizeof(kUtf8Bom);
    return ByteForm::kUtf8;
  }
  if (StartsWith(bytes, kUtf16LeBom, sizeof(kUtf16LeBom))) {
    *bom_size = sizeof(kUtf16LeBom);
    return ByteForm::kUtf16Le;
  }
  if (StartsWith(bytes, kUtf16BeBom, sizeof(kUtf16BeBom))) {
    *bom_size = sizeof(kUtf16BeBom);
    return ByteForm::kUtf16Be;
  }
  *bom_size = 0;
  return ByteForm::kUtf8;
}

// Calls emit with each code point of UTF-16 bytes; unpaired surrogates and an
// odd last byte become U+FFFD.
template <typename Emit>
void DecodeUtf16(const std::string& bytes, std::size_t start, bool big_endian, Emit emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  auto unit_at = [&](std::size_t i) -> char32_t {
    return big_endian ? static_cast<char32_t>((p[i] << 8) | p[i + 1])
                      : static_cast<char32_t>(p[i] | (p[i + 1] << 8));
  };
  std::size_t i = start;
  while (i + 1 < n) {
    const char32_t unit = unit_at(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < n) {
        const char32_t low = unit_at(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          emit(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      emit(kReplacement);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      emit(kReplacement);
    } else {
      emit(unit);
    }
  }
  if (i < n) emit(kReplacement);
}

void AppendUtf16(char32_t cp, bool big_endian, std::string* out) {
  auto put = [&](char32_t unit) {
    const char hi = static_cast<char>((unit >> 8) & 0xFF);
    const char lo = static_cast<char>(unit & 0xFF);
    if (big_endian) {
      out->push_back(hi);
      out->push_back(lo);
    } else {
      out->push_back(lo);
      out->push_back(hi);
    }
  };
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    put(0xD800 + (cp >> 10));
    put(0xDC00 + (cp & 0x3FF));
  } else {
    put(cp);
  }
}

// Reads the whole regular file at os_path.
bool ReadAll(const std::string& os_path, unsigned int flags, std::string* out) {
  const bool want_write =
      (flags & (CkvqaStdioFile::modeWrite | CkvqaStdioFile::modeReadWrite)) != 0;
  // O_NONBLOCK keeps a FIFO or device at this path from blocking the open; it
  // is refused below anyway.
  int fd = -1;
  if (const int error = fw::CurrentFileSystem()->OpenFile(
          os_path, (want_write ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK, 0, &fd)) {
    errno = error;  // for a caller that reports why
    return false;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    // Left in errno for a caller that reports why.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  std::string data;
  // Room beyond the file for an edit in place: a caller that inserts a few
  // bytes into a large text (the store's one-element changes) then moves
  // its tail instead of copying it all to a new, doubled buffer. Pages of
  // the room that are never written cost no memory.
  constexpr std::size_t kEditRoom = 64 * 1024;
  fw::ReserveLarge(&data, static_cast<std::size_t>(st.st_size) + 1 + kEditRoom);
  // One byte beyond the size lets the final zero-length read land without
  // growing the buffer.
  data.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t length = 0;
  for (;;) {
    if (length == data.size()) data.resize(data.size() * 2);
    const ssize_t got = ::read(fd, &data[length], data.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  data.resize(length);
  out->swap(data);
  return true;
}

std::string RandomSuffix(int attempt) {
  std::uint64_t bits = 0;
  try {
    std::random_device device;
    bits = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (const std::exception&) {
    // No entropy source: the clock, the process and the attempt still make a
    // clash unlikely, and O_EXCL makes one harmless.
    bits = static_cast<std::uint64_t>(fw::CurrentClock()->Monotonic().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40) ^ static_cast<std::uint64_t>(attempt);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix(16, '0');
  for (int i = 0; i < 16; ++i) suffix[static_cast<std::size_t>(i)] = kHex[(bits >> (4 * i)) & 0xF];
  return suffix;
}

}  // namespace

bool IsValidUtf8(const char* data, std::size_t size) {
  // The library's validator takes the store's megabytes many bytes at a
  // time; the rules are those of Unicode (no overlong forms, no surrogates,
  // nothing above U+10FFFF).
  return simdjson::validate_utf8(data, size);
}

CkvqaStdioFile::~CkvqaStdioFile() { Abort(); }

bool CkvqaStdioFile::LoadFromFile(CString& text, const wchar_t* path, unsigned int flags) {
  if (path == nullptr) return false;
  std::string bytes;
  if (!ReadAll(ToOsPath(path), flags, &bytes)) return false;
  std::size_t bom = 0;
  const ByteForm form = DetectForm(bytes, &bom);
  std::wstring wide;
  if (form == ByteForm::kUtf8) {
    if (bom != 0) bytes.erase(0, bom);
    wide = fw::FromUtf8(bytes);
  } else {
    wide.reserve(bytes.size() / 2);
    DecodeUtf16(bytes, bom, form == ByteForm::kUtf16Be,
                [&](char32_t cp) { wide.push_back(static_cast<wchar_t>(cp)); });
  }
  text = CString(std::move(wide));
  return true;
}

bool CkvqaStdioFile::LoadFromFileUtf8(std::string& text, const wchar_t* path, unsigned int flags) {
  if (path == nullptr) return false;
  std::string bytes;
  if (!ReadAll(ToOsPath(path), flags, &bytes)) return false;
  std::size_t bom = 0;
  const ByteForm form = DetectForm(bytes, &bom);
  if (form == ByteForm::kUtf8) {
    if (bom != 0) bytes.erase(0, bom);
    // Same replacement rule as the wide loader, so both return the same text.
    if (!IsValidUtf8(bytes.data(), bytes.size())) bytes = fw::ToUtf8(fw::FromUtf8(bytes));
    text.swap(bytes);
    return true;
  }
  std::string utf8;
  utf8.reserve(bytes.size());
  DecodeUtf16(bytes, bom, form == ByteForm::kUtf16Be,
              [&](char32_t cp) { utf8::unchecked::append(cp, std::back_inserter(utf8)); });
  text.swap(utf8);
  return true;
}

bool CkvqaStdioFile::Open(const wchar_t* path, unsigned int flags, CFileException* error,
                          EncodingType encoding) {
  return OpenTemp(path, flags, error, encoding, false);
}

bool CkvqaStdioFile::OpenLocked(const wchar_t* path, unsigned int flags, CFileException* error,
                                EncodingType encoding) {
  return OpenTemp(path, flags, error, encoding, true);
}

bool CkvqaStdioFile::OpenTemp(const wchar_t* path, unsigned int flags, CFileException* error,
                              EncodingType encoding, bool fixed_temp) {
  auto fail = [&](int cause, int os_error) {
    if (error != nullptr) {
      error->m_cause = cause;
      error->m_lOsError = os_error;
      error->m_strFileName = CString(path);
    }
    return false;
  };
  if (IsOpen()) return fail(CFileException::genericException, EBUSY);
  if (path == nullptr || *path == L'\0') return fail(CFileException::badPath, ENOENT);
  const unsigned int access = flags & (modeWrite | modeReadWrite);
  if (access != modeWrite && access != modeReadWrite) {
    return fail(CFileException::genericException, EINVAL);
  }
  if ((flags & modeCreate) == 0 || (flags & modeNoTruncate) != 0) {
    return fail(CFileException::genericException, ENOTSUP);
  }
  switch (encoding) {
    case kEncodingUtf8NoBom:
    case kEncodingUtf8:
    case kEncodingUtf16Le:
    case kEncodingUtf16Be:
      break;
    default:
      return fail(CFileException::genericException, EINVAL);
  }

  const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
  std::string target = ToOsPath(path);
  fw::FileSystem::Info st;
  // Replacing a symbolic link by rename would turn it into a plain file; write
  // to the file it names instead.
  if (fs->Stat(target, false, &st) == 0 && st.isLink) {
    std::string resolved;
    if (fs->RealPath(target, &resolved) == 0) target = resolved;
  }
  bool exists = false;
  if (const int looked = fs->Stat(target, true, &st); looked == 0) {
    if (st.isFolder) return fail(CFileException::accessDenied, EISDIR);
    if (!st.isRegular) return fail(CFileException::invalidFile, EINVAL);
    // The target is replaced, not written, but a file that could not be opened
    // for writing must not change either.
    int probe = -1;
    if (const int error = fs->OpenFile(target, O_WRONLY | O_NOCTTY | O_NONBLOCK, 0, &probe)) {
      return fail(CauseOf(error), error);
    }
    ::close(probe);
    exists = true;
  } else if (looked != ENOENT) {
    return fail(CauseOf(looked), looked);
  }

  const std::size_t slash = target.rfind('/');
  const std::string prefix =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return fail(CFileException::badPath, EISDIR);

  int fd = -1;
  std::string temp;
  if (fixed_temp) {
    temp = name.size() + 5 <= NAME_MAX ? prefix + "." + name + ".tmp" : prefix + ".vz.tmp";
    // What a killed writer left: removed (a link is removed itself), and the
    // exclusive create below never writes through anything put in its place.
    const int removed = fs->Remove(temp);
    if (removed != 0 && removed != ENOENT) return fail(CauseOf(removed), removed);
    if (const int error =
            fs->OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW, 0666, &fd)) {
      return fail(CauseOf(error), error);
    }
  }
  for (int attempt = 0; attempt < 32 && fd < 0; ++attempt) {
    const std::string suffix = RandomSuffix(attempt);
    // Hidden, in the same folder (rename does not cross file systems), and
    // named after the target when the name leaves room.
    if (name.size() + suffix.size() + 6 <= NAME_MAX) {
      temp = prefix + "." + name + "." + suffix + ".tmp";
    } else {
      temp = prefix + ".vz." + suffix + ".tmp";
    }
    const int error = fs->OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666, &fd);
    if (error != 0 && error != EEXIST) return fail(CauseOf(error), error);
  }
  if (fd < 0) return fail(CFileException::genericException, EEXIST);
  if (exists) {
    // Keep the target's permissions (and, where allowed, its owner).
    if (::fchmod(fd, static_cast<mode_t>(st.mode)) != 0) {
    }
    if (::fchown(fd, static_cast<uid_t>(st.owner), static_cast<gid_t>(st.group)) != 0) {
    }
  }

  fd_ = fd;
  failed_ = false;
  encoding_ = encoding;
  temp_path_ = std::move(temp);
  target_path_ = std::move(target);

  bool bom_ok = true;
  if (encoding == kEncodingUtf8) {
    bom_ok = WriteBytes(reinterpret_cast<const char*>(kUtf8Bom), sizeof(kUtf8Bom));
  } else if (encoding == kEncodingUtf16Le) {
    bom_ok = WriteBytes(reinterpret_cast<const char*>(kUtf16LeBom), sizeof(kUtf16LeBom));
  } else if (encoding == kEncodingUtf16Be) {
    bom_ok = WriteBytes(reinterpret_cast<const char*>(kUtf16BeBom), sizeof(kUtf16BeBom));
  }
  if (!bom_ok) {
    const int os_error = errno;
    Abort();
    return fail(CauseOf(os_error), os_error);
  }
  return true;
}

bool CkvqaStdioFile::WriteBytes(const char* data, std::size_t size) {
  if (!IsOpen() || failed_) return false;
  while (size > 0) {
    const ssize_t put = ::write(fd_, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool CkvqaStdioFile::WriteString(const wchar_t* text) {
  if (!IsOpen() || failed_) return false;
  if (text == nullptr) return true;
  if (encoding_ == kEncodingUtf8 || encoding_ == kEncodingUtf8NoBom) {
    const std::string bytes = fw::ToUtf8(text);
    return WriteBytes(bytes.data(), bytes.size());
  }
  std::string bytes;
  const bool big_endian = encoding_ == kEncodingUtf16Be;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    AppendUtf16(static_cast<char32_t>(*p), big_endian, &bytes);
  }
  return WriteBytes(bytes.data(), bytes.size());
}

bool CkvqaStdioFile::WriteStringUtf8(const std::string& text) {
  if (!IsOpen() || failed_) return false;
  if (encoding_ == kEncodingUtf8 || encoding_ == kEncodingUtf8NoBom) {
    return WriteBytes(text.data(), text.size());
  }
  const std::wstring wide = fw::FromUtf8(text);
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  const bool big_endian = encoding_ == kEncodingUtf16Be;
  for (const wchar_t ch : wide) AppendUtf16(static_cast<char32_t>(ch), big_endian, &bytes);
  return WriteBytes(bytes.data(), bytes.size());
}

bool CkvqaStdioFile::Close() {
  if (!IsOpen()) return false;
  const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
  // The cause is left in errno for the caller, whatever the clean-up does to
  // it (the file system answers its errors rather than setting errno).
  auto fail = [this](int error) {
    Abort();
    errno = error;
    return false;
  };
  if (failed_) return fail(errno);
  if (const int error = fs->SyncFile(fd_)) return fail(error);
  const int fd = fd_;
  fd_ = -1;
  // After a successful fsync the data is on disk; an interrupted close has
  // still released the descriptor.
  if (::close(fd) != 0 && errno != EINTR) return fail(errno);
  if (const int error = fs->Rename(temp_path_, target_path_)) return fail(error);
  const std::size_t slash = target_path_.rfind('/');
  // Some file systems refuse to sync a folder; the rename has happened, so
  // there is nothing left to undo.
  fs->SyncFolder(slash == std::string::npos ? std::string(".")
                                            : target_path_.substr(0, slash == 0 ? 1 : slash));
  temp_path_.clear();
  target_path_.clear();
  return true;
}

void CkvqaStdioFile::Abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    fw::CurrentFileSystem()->Remove(temp_path_);
    temp_path_.clear();
  }
  target_path_.clear();
  failed_ = false;
}

bool FileExist(const CString& path) {
  fw::FileSystem::Info st;
  return fw::CurrentFileSystem()->Stat(ToOsPath(path.GetString()), true, &st) == 0 && !st.isFolder;
}

bool LinkLeavesFolder(const std::wstring& path, std::wstring* target) {
  const std::string os = ToOsPath(path.c_str());
  const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
  fw::FileSystem::Info st;
  if (fs->Stat(os, false, &st) != 0 || !st.isLink) return false;
  if (target != nullptr) {
    std::string named;
    if (fs->ReadLink(os, &named) != 0) named.clear();
    *target = fw::FromUtf8(named);
  }
  const std::size_t slash = os.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : os.substr(0, slash == 0 ? 1 : slash);
  std::string resolved;
  std::string inside;
  // A link that leads nowhere would have the write create a file wherever
  // it points.
  if (fs->RealPath(os, &resolved) != 0 || fs->RealPath(folder, &inside) != 0) return true;
  if (inside.empty() || inside.back() != '/') inside.push_back('/');
  return resolved.compare(0, inside.size(), inside) != 0;
}
