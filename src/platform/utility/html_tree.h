// Walking gumbo's tree of a parsed file: the helpers that the file
// operations and the text model share, and the processing instructions of
// the file (which gumbo reads as comments).
#ifndef VZ_PLATFORM_UTILITY_HTML_TREE_H_
#define VZ_PLATFORM_UTILITY_HTML_TREE_H_

#include <gumbo.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/utility/html_reader.h"

namespace ZUREDID {

bool IsElement(const GumboNode* node);
const GumboVector& ChildrenOf(const GumboNode* node);
const GumboNode* ChildAt(const GumboVector& children, std::size_t i);

// Calls visit(node) for every node below `top` in document order, without
// recursion: documents may nest deeper than the call stack allows.
template <typename Visit>
void ForEachNode(const GumboNode* top, Visit visit) {
  std::vector<std::pair<const GumboNode*, std::size_t>> stack;
  stack.emplace_back(top, 0);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const GumboVector& children = ChildrenOf(node);
    if (next >= children.length) {
      stack.pop_back();
      continue;
    }
    const GumboNode* child = ChildAt(children, next++);
    visit(child);
    if (IsElement(child)) stack.emplace_back(child, 0);
  }
}

// The body element of a parsed document, or nullptr.
const GumboNode* BodyOf(const GumboOutput* output);
// The byte offset of `data` inside `source` (which must hold it).
std::size_t OffsetIn(const std::string& source, const char* data);
// Reads a file into the pack and parses it; false when either fails.
bool LoadPack(const std::wstring& path, CHtmlPack* pack);

// Bytes [begin, end) of the file.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The extent of the processing instruction a comment node stands for (the
// parser's: up to the first ">" after "<?"), and its content (when `content`
// is not null); false when the node is an ordinary comment or is left open
// at the end of the file.
bool InstructionSpan(const GumboNode* node, const std::string& source, Span* span,
                     std::string* content);

}  // namespace ZUREDID

#endif  // VZ_PLATFORM_UTILITY_HTML_TREE_H_
