#include "platform/utility/path_text.h"

#include <vector>

#include "platform/framework/file_system.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/case_folding.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool HasDrive(const std::wstring& path) {
  return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == L':';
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
    parsed.drive = ZUZodev::MakeLower(path.substr(0, 2));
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

std::string ToOsPath(const std::wstring& path) { return fw::MapPath(path); }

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
