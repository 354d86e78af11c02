// Path, text, file and date helpers of the host utility library.
//
// Path texts keep the host's Windows style: either separator is accepted
// everywhere, and a path is absolute when it starts with '/' or '\' or with a
// drive letter and a colon. Where a path meets the operating system it goes
// through ZUZodev::ToOsPath, which turns '\' into '/' and drops a drive
// letter, so every path the component builds opens the right file here.
#ifndef VZ_PLATFORM_UTILITY_PATHS_H_
#define VZ_PLATFORM_UTILITY_PATHS_H_

#include <string>

#include "platform/framework/guid.h"

namespace ZUZodev {

// Turns every '/' into '\' and changes nothing else. With append non-zero a
// non-empty result ends in exactly one backslash (a trailing run of
// separators becomes one); with append 0 the end stays as it is, so an
// existing trailing separator is kept, not stripped. An empty path stays empty.
std::wstring ToBackSlashAndAppend(const std::wstring& path, int append);

// Compares a and b character by character after lower-casing both (Unicode
// simple lower-case mapping, the same in every locale). 0 when they are equal
// ignoring letter case, else negative or positive as a sorts before or after b.
int CompareNoCase(const std::wstring& a, const std::wstring& b);

// The text lower-cased by the same mapping as CompareNoCase.
std::wstring MakeLower(const std::wstring& text);

// The GUID's one text form: lower case, 8-4-4-4-12 digits, no braces.
std::wstring UUIDToString(const GUID& guid);

// The folder part of a file path, up to and including its last separator
// ("C:\a\b.htm" gives "C:\a\"). A path without separator gives its drive
// ("C:") if it has one, else an empty text.
std::wstring GetFileDriveAndDir(const std::wstring& path);

// Whether a relative path (as RelativeFileNameFromPath gives) names something
// outside its base folder: true when it is empty, absolute, or climbs above
// the base with ".." at any point. Such a path must not be joined to the base.
bool PathLeavesBase(const std::wstring& relative);

// Removes a folder with everything in it, never following a symbolic link: a
// link inside the folder is removed itself, and when the path itself is a
// link, the link is removed and its target left untouched. Folders above the
// last component are resolved as the system does. Refuses an empty path, the
// root and a path ending in "." or "..". True when everything was removed;
// false when the path does not exist, is not a folder or a link, or something
// in it could not be removed (the rest is still removed).
bool RemoveCompleteDirectory(const std::wstring& folder);

// Copies a regular file to target, replacing an existing target unless
// fail_if_exists. The copy is written to a temporary file beside the target
// and renamed into place, so a reader never sees half a file and an existing
// link at the target is replaced, not written through. Folders are not
// created. True when the copy is in place.
bool CopyFile(const std::wstring& existing, const std::wstring& target, bool fail_if_exists);

enum class CreateFolderResult {
  kCreated,
  kAlreadyExists,  // a folder (or a link to one) of that name was there already
  kFailed,
};

// Creates one folder; its parent must exist.
CreateFolderResult CreateFolder(const std::wstring& path);

// Creates a folder and any missing folders above it. kAlreadyExists when the
// last folder was there already.
CreateFolderResult CreateFolderWithParents(const std::wstring& path);

// The user's profile folder: $HOME, else the account's home folder from the
// user database; empty when neither is known.
std::wstring GetUserProfileFolder();

// The path as the operating system takes it: UTF-8, '\' turned into '/', and a
// leading drive letter with its colon replaced by the root ("C:\a" and "C:a"
// both give "/a"). A path holding a NUL character gives an empty text, which
// every file function here refuses.
std::string ToOsPath(const std::wstring& path);

}  // namespace ZUZodev

// Whether the first length characters of path (the whole text when length is
// negative or beyond its end; the host passes -1) form an absolute path: they
// start with '/' or '\', or with an ASCII letter and a colon.
bool IsAbsolutePath(const std::wstring& path, int length = -1);

// Joins folder and name with exactly one separator: trailing separators of
// the folder and leading ones of the name collapse into one. The separator
// kept is the folder's own trailing one, else the name's leading one, else a
// backslash when the folder uses only backslashes, else '/'. An empty folder
// gives name; an empty name gives folder. The name is joined even when it is
// absolute; callers test IsAbsolutePath first.
std::wstring ConstructPath(const std::wstring& folder, const std::wstring& name);

// Expresses path relative to base. Both are first resolved lexically: either
// separator, "." dropped, ".." taking away the part before it (never above a
// root). Then:
//  - base_is_folder: non-zero when base names a folder; 0 when it names a
//    file, whose folder is used;
//  - ignore_case: non-zero to match the shared leading folders ignoring
//    letter case (CompareNoCase), 0 to match them exactly;
//  - use_backslashes: non-zero to write the result with '\', 0 with '/'.
// The host passes 1, 1, 0. The result climbs out of base with leading ".."
// parts where path lies outside it (test it with ZUZodev::PathLeavesBase);
// "." when path is base itself; empty when no relative form exists (one path
// absolute and the other not, or different drives).
std::wstring RelativeFileNameFromPath(const std::wstring& path, const std::wstring& base,
                                      int base_is_folder, int ignore_case, int use_backslashes);

// A calendar date and time (no zone) with a status.
class COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  // A null date.
  COleDateTime() = default;
  // Valid when the fields form a real date between the years 100 and 9999
  // and a time of day (seconds 0 to 59); invalid otherwise.
  COleDateTime(int year, int month, int day, int hour, int minute, int second);

  // The current local date and time; invalid when the clock cannot be read.
  static COleDateTime GetCurrentTime();

  DateTimeStatus GetStatus() const { return status_; }
  void SetStatus(DateTimeStatus status) { status_ = status; }

  int GetYear() const { return year_; }
  int GetMonth() const { return month_; }
  int GetDay() const { return day_; }
  int GetHour() const { return hour_; }
  int GetMinute() const { return minute_; }
  int GetSecond() const { return second_; }

  // The date formatted with strftime's directives ("%Y-%m-%dT%H:%M:%S"). A
  // null date gives an empty text, an invalid one "Invalid DateTime".
  std::wstring Format(const std::wstring& format) const;

 private:
  DateTimeStatus status_ = null;
  int year_ = 0;
  int month_ = 0;
  int day_ = 0;
  int hour_ = 0;
  int minute_ = 0;
  int second_ = 0;
};

// The current local date and time (COleDateTime::GetCurrentTime).
COleDateTime GetCurOleDateTime();

#endif  // VZ_PLATFORM_UTILITY_PATHS_H_
