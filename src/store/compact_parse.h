// Parsing a large array in the store's compact form on several threads.
// Not exported.
#ifndef VZ_STORE_COMPACT_PARSE_H_
#define VZ_STORE_COMPACT_PARSE_H_

#include <cpprest/json.h>

#include <cstddef>
#include <functional>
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
//
// When the elements are parsed apart, parsed (when given) is called with
// each element's index, the number of elements and its tree as soon as that
// element is parsed, on whichever thread parsed it, before ParseCompact
// returns; the tree is the one *out will hold at that index, also when a
// later element's failure has the whole text parsed once more. It must be
// safe on several threads at once and should not throw (what it throws is
// dropped).
using ElementParsed =
    std::function<void(std::size_t index, std::size_t count, const web::json::value& element)>;
bool ParseCompact(const std::string& text, web::json::value* out,
                  std::size_t parallelBytes = kParallelParseBytes,
                  const ElementParsed& parsed = nullptr);

}  // namespace internal
}  // namespace cache
}  // namespace rs

#endif  // VZ_STORE_COMPACT_PARSE_H_
