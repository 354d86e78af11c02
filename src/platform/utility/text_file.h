// The host utility library's encoding-aware text file and FileExist.
//
// Paths may use either separator; every '\' becomes '/' where the path meets
// the operating system. Files are read whole with the static LoadFromFile and
// written whole through Open / WriteString / Close. Writing never touches the
// target until Close succeeds: Open creates a temporary file in the target's
// folder, Close flushes it to disk, renames it over the target and flushes the
// folder. A writer destroyed without Close, or one whose write failed, removes
// its temporary file and leaves the target as it was. A process killed at any
// moment therefore leaves either the old or the new file, byte for byte.
#ifndef VZ_PLATFORM_UTILITY_TEXT_FILE_H_
#define VZ_PLATFORM_UTILITY_TEXT_FILE_H_

#include <cstddef>
#include <string>

#include "platform/framework/cstring.h"

// Encoding selectors for CkvqaStdioFile::Open.
enum EncodingType : unsigned int {
  kEncodingUtf16Le = 1200,     // UTF-16 little endian with byte-order mark
  kEncodingUtf16Be = 1201,     // UTF-16 big endian with byte-order mark
  kEncodingUtf8 = 65001,       // UTF-8 with byte-order mark
  kEncodingUtf8NoBom = 65007,  // UTF-8 without byte-order mark
};

// Why an Open failed, as far as it can be told (filled in when Open is given
// an exception object).
class CFileException {
 public:
  enum Cause {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    diskFull = 13,
  };

  int m_cause = none;
  int m_lOsError = 0;  // errno of the failing call, 0 when none
  CString m_strFileName;
};

class CkvqaStdioFile {
 public:
  // CFile open flags (the values of the host framework).
  static constexpr unsigned int modeRead = 0x0000;
  static constexpr unsigned int modeWrite = 0x0001;
  static constexpr unsigned int modeReadWrite = 0x0002;
  static constexpr unsigned int shareCompat = 0x0000;
  static constexpr unsigned int shareExclusive = 0x0010;
  static constexpr unsigned int shareDenyWrite = 0x0020;
  static constexpr unsigned int shareDenyRead = 0x0030;
  static constexpr unsigned int shareDenyNone = 0x0040;
  static constexpr unsigned int modeNoInherit = 0x0080;
  static constexpr unsigned int modeCreate = 0x1000;
  static constexpr unsigned int modeNoTruncate = 0x2000;
  static constexpr unsigned int typeText = 0x4000;
  static constexpr unsigned int typeBinary = 0x8000;

  CkvqaStdioFile() = default;
  CkvqaStdioFile(const CkvqaStdioFile&) = delete;
  CkvqaStdioFile& operator=(const CkvqaStdioFile&) = delete;
  // Discards an unfinished write (see Abort).
  ~CkvqaStdioFile();

  // Reads the whole file at path and decodes it into text: UTF-16 (either byte
  // order) when it starts with a UTF-16 byte-order mark, else UTF-8 with or
  // without a mark. Invalid sequences become U+FFFD. flags are open flags;
  // modeWrite or modeReadWrite also require write access. Returns false (text
  // untouched, errno saying why) when the path is not a readable regular
  // file.
  static bool LoadFromFile(CString& text, const wchar_t* path, unsigned int flags);
  // As LoadFromFile, but hands the text over as UTF-8: no wide copy is made,
  // and a file that already is valid UTF-8 is returned as read.
  static bool LoadFromFileUtf8(std::string& text, const wchar_t* path, unsigned int flags);

  // Opens path for writing. flags must hold modeWrite or modeReadWrite and
  // modeCreate without modeNoTruncate: the file is always written anew. The
  // target may not exist yet, but its folder must; an existing target must be a
  // writable regular file (a symbolic link is followed). Returns false, filling
  // error when given, if the file cannot be written or the arguments are not
  // supported. The byte-order mark of the encoding, if any, is written here.
  bool Open(const wchar_t* path, unsigned int flags, CFileException* error = nullptr,
            EncodingType encoding = kEncodingUtf8NoBom);
  // As Open, for a writer that holds the target's lock (file_lock.h) for as
  // long as the file is open: the new content goes to one fixed temporary
  // file beside the target (".NAME.tmp"), and a file of that name that an
  // earlier writer left when it was killed is removed first. So at most one
  // temporary file per target is ever left over, and the next locked write
  // clears it. Two writers of one target at once would share the file, hence
  // the lock.
  bool OpenLocked(const wchar_t* path, unsigned int flags, CFileException* error = nullptr,
                  EncodingType encoding = kEncodingUtf8NoBom);

  // Appends text in the file's encoding (no line-end translation). Returns
  // false when not open or when the write fails; after a failure the file can
  // only be closed, which then discards it.
  bool WriteString(const wchar_t* text);
  // As WriteString, for UTF-8 text (written as is for the UTF-8 encodings).
  bool WriteStringUtf8(const std::string& text);

  // Flushes the new content to disk and replaces the target with it. Returns
  // true when the target now holds the content written; false (target
  // unchanged, temporary file removed) when nothing was open or a write,
  // flush or the rename failed.
  bool Close();
  // Drops the new content: the temporary file is removed, the target untouched.
  void Abort();

  bool IsOpen() const { return fd_ >= 0; }

 private:
  bool OpenTemp(const wchar_t* path, unsigned int flags, CFileException* error,
                EncodingType encoding, bool fixed_temp);
  bool WriteBytes(const char* data, std::size_t size);

  int fd_ = -1;
  bool failed_ = false;
  EncodingType encoding_ = kEncodingUtf8NoBom;
  std::string temp_path_;    // OS form
  std::string target_path_;  // OS form, symbolic links resolved
};

// The open flags the review store uses.
// Create the empty store: text, create, exclusive, write.
constexpr unsigned int kStoreCreateOpenFlags =
    CkvqaStdioFile::typeText | CkvqaStdioFile::modeCreate | CkvqaStdioFile::shareExclusive |
    CkvqaStdioFile::modeWrite;
// Rewrite the store: text, create, exclusive, read-write.
constexpr unsigned int kStoreRewriteOpenFlags =
    CkvqaStdioFile::typeText | CkvqaStdioFile::modeCreate | CkvqaStdioFile::shareExclusive |
    CkvqaStdioFile::modeReadWrite;
// Load for reading: read, deny none.
constexpr unsigned int kStoreReadLoadFlags =
    CkvqaStdioFile::modeRead | CkvqaStdioFile::shareDenyNone;
// Load before rewriting: read-write, deny none.
constexpr unsigned int kStoreReadWriteLoadFlags =
    CkvqaStdioFile::modeReadWrite | CkvqaStdioFile::shareDenyNone;
static_assert(kStoreCreateOpenFlags == 0x5011, "store create flags");
static_assert(kStoreRewriteOpenFlags == 0x5012, "store rewrite flags");
static_assert(kStoreReadLoadFlags == 0x40, "store read flags");
static_assert(kStoreReadWriteLoadFlags == 0x42, "store read-write flags");

// Nonzero when path names an existing file (not a folder).
bool FileExist(const CString& path);

// True when path is a symbolic link that does not lead to a file inside the
// folder holding path (or below it): its target, resolved fully, lies
// elsewhere, or it leads nowhere. *target (when given) receives the target as
// the link names it. False for anything that is not a link.
bool LinkLeavesFolder(const std::wstring& path, std::wstring* target);

// True when data is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF): exactly the text that LoadFromFileUtf8 returns
// unchanged.
bool IsValidUtf8(const char* data, std::size_t size);

#endif  // VZ_PLATFORM_UTILITY_TEXT_FILE_H_
