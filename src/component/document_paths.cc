#include "component/document_paths.h"

#include "platform/framework/cstring.h"
#include "platform/framework/no_exception.h"
#include "platform/utility/paths.h"
#include "platform/utility/text_file.h"

namespace rs {
namespace detail {

std::wstring DocumentPathNow(const std::wstring& storeFolder, const std::wstring& storedPath,
                             const std::wstring& subjectId) {
  return fw::NoExceptionLeaves<std::wstring>(storedPath, [&]() -> std::wstring {
    if (storedPath.empty() || !IsAbsolutePath(storedPath) || storeFolder.empty()) {
      return storedPath;
    }
    const std::wstring folder = ZUZodev::ToBackSlashAndAppend(storeFolder, 1);
    const std::wstring path = ZUZodev::ToBackSlashAndAppend(storedPath, 0);
    if (path.size() > folder.size() &&
        ZUZodev::CompareNoCase(path.substr(0, folder.size()), folder) == 0) {
      return storedPath;
    }
    const std::size_t slash = subjectId.find(L'/');
    if (slash == std::wstring::npos) return storedPath;
    const std::wstring relative = subjectId.substr(slash + 1);
    if (ZUZodev::PathLeavesBase(relative)) return storedPath;
    const std::wstring moved = ConstructPath(storeFolder, relative);
    return FileExist(CString(moved)) ? moved : storedPath;
  });
}

}  // namespace detail
}  // namespace rs
