// From decoded text back to the bytes of the file it was read from: which
// byte offset a character of a text node stands at, through character
// references, line ends, NUL bytes and tags the parser ignored.
#ifndef VZ_PLATFORM_UTILITY_SOURCE_MAP_H_
#define VZ_PLATFORM_UTILITY_SOURCE_MAP_H_

#include <cstddef>
#include <string>

namespace ZUREDID {

// The byte offset in the file of decoded character `local` of a text piece
// that takes bytes [begin, end) of the file `s` and reads as `d`. False when
// no reading explains the piece or `local` falls inside a reference that
// makes two characters.
bool MapToSource(const std::string& s, std::size_t begin, std::size_t end, const std::wstring& d,
                 std::size_t local, std::size_t* offset);

}  // namespace ZUREDID

#endif  // VZ_PLATFORM_UTILITY_SOURCE_MAP_H_
