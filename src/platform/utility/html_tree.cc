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

// The extent of the processing instruction a comment node stands for, and
// its content; false when the node is an ordinary comment or is left open at
// the end of the file.
bool InstructionSpan(const GumboNode* node, const std::string& source, Span* span,
                     std::string* content) {
  if (node->type != GUMBO_NODE_COMMENT) return false;
  const GumboStringPiece& piece = node->v.text.original_text;
  if (piece.length < 3 || piece.data[0] != '<' || piece.data[1] != '?') return false;
  const std::size_t begin = OffsetIn(source, piece.data);
  const std::size_t end = begin + piece.length;
  if (source[end - 1] != '>') return false;
  // The parser ends the instruction at its first ">"; an XML-style "?>"
  // closes it the same way, without the "?" in its content.
  const std::size_t content_end = piece.length >= 4 && source[end - 2] == '?' ? end - 2 : end - 1;
  span->begin = begin;
  span->end = end;
  if (content != nullptr) content->assign(source, begin + 2, content_end - (begin + 2));
  return true;
}

}  // namespace ZUREDID
