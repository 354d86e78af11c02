// Where a review item's document lies now. The store keeps the document's
// local path as it was when the review started, usually absolute; after the
// project folder has been moved or copied elsewhere that path no longer
// lies inside it, and the document is found by its path relative to the
// project instead, which the item's subject id carries ("upload/relative").
#ifndef VZ_COMPONENT_DOCUMENT_PATHS_H_
#define VZ_COMPONENT_DOCUMENT_PATHS_H_

#include <string>

namespace rs {
namespace detail {

// storedPath when it is relative or lies inside storeFolder (separators and
// letter case aside); otherwise storeFolder joined with the subject id's
// relative part when that names an existing file inside the folder; else
// storedPath unchanged. Never throws.
std::wstring DocumentPathNow(const std::wstring& storeFolder, const std::wstring& storedPath,
                             const std::wstring& subjectId);

}  // namespace detail
}  // namespace rs

#endif  // VZ_COMPONENT_DOCUMENT_PATHS_H_
