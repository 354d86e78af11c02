// Finding an annotation's quote again in a changed text: the pieces of
// LocateAnchor (declared in zuredid.h) that re-anchoring uses as well.
#ifndef VZ_PLATFORM_UTILITY_ANCHOR_MATCH_H_
#define VZ_PLATFORM_UTILITY_ANCHOR_MATCH_H_

#include <cstddef>
#include <string>

namespace ZUREDID {

// How many characters at the end of `a` equal those of `text` just before
// `end`.
std::size_t CommonSuffix(const std::wstring& a, const std::wstring& text, std::size_t end);
// How many characters at the start of `a` equal those of `text` from `begin`.
std::size_t CommonPrefix(const std::wstring& a, const std::wstring& text, std::size_t begin);

}  // namespace ZUREDID

#endif  // VZ_PLATFORM_UTILITY_ANCHOR_MATCH_H_
