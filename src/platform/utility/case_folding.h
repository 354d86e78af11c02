// Letter case folding of the host utility library: one lower-case mapping,
// the same in every locale, for comparing names and paths.
#ifndef VZ_PLATFORM_UTILITY_CASE_FOLDING_H_
#define VZ_PLATFORM_UTILITY_CASE_FOLDING_H_

#include <string>

namespace ZUZodev {

// Compares a and b character by character after lower-casing both (Unicode
// simple lower-case mapping, the same in every locale). 0 when they are equal
// ignoring letter case, else negative or positive as a sorts before or after b.
int CompareNoCase(const std::wstring& a, const std::wstring& b);

// The text lower-cased by the same mapping as CompareNoCase.
std::wstring MakeLower(const std::wstring& text);

}  // namespace ZUZodev

#endif  // VZ_PLATFORM_UTILITY_CASE_FOLDING_H_
