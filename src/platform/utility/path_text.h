// Path texts of the host utility library, worked on as text only (no file is
// looked at).
//
// Path texts keep the host's Windows style: either separator is accepted
// everywhere, and a path is absolute when it starts with '/' or '\' or with a
// drive letter and a colon. Where a path meets the operating system it goes
// through ZUZodev::ToOsPath, which turns '\' into '/' and drops a drive
// letter, so every path the component builds opens the right file here.
#ifndef VZ_PLATFORM_UTILITY_PATH_TEXT_H_
#define VZ_PLATFORM_UTILITY_PATH_TEXT_H_

#include <string>

namespace ZUZodev {

// Turns every '/' into '\' and changes nothing else. With append non-zero a
// non-empty result ends in exactly one backslash (a trailing run of
// separators becomes one); with append 0 the end stays as it is, so an
// existing trailing separator is kept, not stripped. An empty path stays empty.
std::wstring ToBackSlashAndAppend(const std::wstring& path, int append);

// The folder part of a file path, up to and including its last separator
// ("C:\a\b.htm" gives "C:\a\"). A path without separator gives its drive
// ("C:") if it has one, else an empty text.
std::wstring GetFileDriveAndDir(const std::wstring& path);

// Whether a relative path (as RelativeFileNameFromPath gives) names something
// outside its base folder: true when it is empty, absolute, or climbs above
// the base with ".." at any point. Such a path must not be joined to the base.
bool PathLeavesBase(const std::wstring& relative);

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

#endif  // VZ_PLATFORM_UTILITY_PATH_TEXT_H_
