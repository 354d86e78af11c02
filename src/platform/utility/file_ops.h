// Folder and file operations of the host utility library: removing a tree,
// copying a file into place, creating folders, the user's profile folder.
// Paths are mapped to the system by ZUZodev::ToOsPath (path_text.h).
#ifndef VZ_PLATFORM_UTILITY_FILE_OPS_H_
#define VZ_PLATFORM_UTILITY_FILE_OPS_H_

#include <string>

namespace ZUZodev {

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

}  // namespace ZUZodev

#endif  // VZ_PLATFORM_UTILITY_FILE_OPS_H_
