// Parsing a large array in the store's compact form on several threads.
// Not exported.
#ifndef VZ_STORE_COMPACT_PARSE_H_
#define VZ_STORE_COMPACT_PARSE_H_

#include <cpprest/json.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rs {
namespace cache {
namespace internal {

// The element texts of the array text, in order, and (when nesting is not
// null) how deeply its containers nest, the array itself counted, when text
// is an array whose strings close as the JSON library's compact form writes
// them and whose brackets and braces balance (as ElementTexts gives an
// element); false, *out untouched, otherwise. The elements need not be JSON.
bool CompactArrayElements(std::string_view text, std::vector<std::string_view>* out,
                          std::size_t* nesting = nullptr);

// Texts at least this long are parsed on helper threads.
inline constexpr std::size_t kParallelParseBytes = std::size_t{1} << 20;

// What fw::ParseJson gives for text: an array in compact form of at least
// parallelBytes has its elements parsed on helper threads besides the
// calling one and put together in order (the JSON library's tree of an array
// is the array of its elements' trees); any other text is parsed whole.
// False, *out null, when text does not parse.
bool ParseCompact(const std::string& text, web::json::value* out,
                  std::size_t parallelBytes = kParallelParseBytes);

}  // namespace internal
}  // namespace cache
}  // namespace rs

#endif  // VZ_STORE_COMPACT_PARSE_H_
