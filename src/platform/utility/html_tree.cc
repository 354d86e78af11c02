#include "platform/utility/html_tree.h"

#include <algorithm>
#include <string_view>

namespace ZUREDID {

bool IsElement(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector& ChildrenOf(const GumboNode* node) {
  return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

const GumboNode* ChildAt(const GumboVector& children, std::size_t i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

const GumboNode* BodyOf(const GumboOutput* output) {
  if (output->root == nullptr || !IsElement(output->root)) return nullptr;
  const GumboVector& children = output->root->v.element.children;
  for (std::size_t i = 0; i < children.length; ++i) {
    const GumboNode* child = ChildAt(children, i);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY) return child;
  }
  return nullptr;
}

std::size_t OffsetIn(const std::string& source, const char* data) {
  return static_cast<std::size_t>(data - source.data());
}

bool LoadPack(const std::wstring& path, CHtmlPack* pack) {
  std::string content;
  if (!CHtmlFileEx::ReadFile(path, &content)) return false;
  pack->SetSource(std::move(content));
  return pack->Parse(0);
}

// Byte offsets where markup other than character data starts, sorted: the
// bound past which a processing instruction's "?>" is not searched.
std::vector<std::size_t> MarkupStarts(const CHtmlPack& pack) {
  const std::string& source = pack.Source();
  std::vector<std::size_t> starts;
  ForEachNode(pack.Tree()->document, [&](const GumboNode* node) {
    if (IsElement(node)) {
      const GumboElement& element = node->v.element;
      if (element.original_tag.length > 0) {
        starts.push_back(OffsetIn(source, element.original_tag.data));
      }
      if (element.original_end_tag.length > 0) {
        starts.push_back(OffsetIn(source, element.original_end_tag.data));
      }
    } else if (node->type == GUMBO_NODE_COMMENT || node->type == GUMBO_NODE_CDATA) {
      if (node->v.text.original_text.length > 0) {
        starts.push_back(OffsetIn(source, node->v.text.original_text.data));
      }
    }
  });
  std::sort(starts.begin(), starts.end());
  return starts;
}

// The extent of the processing instruction a comment node stands for, and
// its content; false when the node is an ordinary comment or is left open at
// the end of the file.
bool InstructionSpan(const GumboNode* node, const std::string& source,
                     const std::vector<std::size_t>& markup, Span* span, std::string* content) {
  if (node->type != GUMBO_NODE_COMMENT) return false;
  const GumboStringPiece& piece = node->v.text.original_text;
  if (piece.length < 3 || piece.data[0] != '<' || piece.data[1] != '?') return false;
  const std::size_t begin = OffsetIn(source, piece.data);
  const std::size_t parsed_end = begin + piece.length;
  if (source[parsed_end - 1] != '>') return false;
  std::size_t end = parsed_end;
  std::size_t content_end = parsed_end - 1;
  if (piece.length >= 4 && source[parsed_end - 2] == '?') {
    content_end = parsed_end - 2;
  } else {
    // The parser ends "<?...>" at its first ">"; an XML-style instruction
    // with a ">" inside runs on to its "?>" when that comes before further
    // markup.
    const auto next = std::lower_bound(markup.begin(), markup.end(), parsed_end);
    const std::size_t limit = next == markup.end() ? source.size() : *next;
    const std::size_t found =
        std::string_view(source).substr(parsed_end, limit - parsed_end).find("?>");
    if (found != std::string_view::npos) {
      end = parsed_end + found + 2;
      content_end = parsed_end + found;
    }
  }
  span->begin = begin;
  span->end = end;
  if (content != nullptr) content->assign(source, begin + 2, content_end - (begin + 2));
  return true;
}

}  // namespace ZUREDID
