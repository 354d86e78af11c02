// CDocumentText: the text content of a document, its bookmarks and its map
// to the file (see docs/bookmarks.md).
#include <algorithm>
#include <exception>
#include <utility>

#include "platform/framework/text_convert.h"
#include "platform/utility/html_tree.h"
#include "platform/utility/source_map.h"
#include "platform/utility/zuredid.h"

namespace ZUREDID {
namespace {

// Documents nested deeper are refused: every run keeps its whole path.
constexpr std::size_t kMaxDepth = 4096;

bool IsUnrendered(const GumboNode* node) {
  if (node->type == GUMBO_NODE_TEMPLATE) return true;
  if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (node->v.element.tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
      return true;
    default:
      return false;
  }
}

// Elements whose content the tokenizer reads as plain text.
bool HoldsRawText(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) {
    return false;
  }
  switch (node->v.element.tag) {
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_TITLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CDocumentText::LoadFile(const std::wstring& path) {
  std::string content;
  if (!CHtmlFileEx::ReadFile(path, &content)) {
    Load(std::string());
    return false;
  }
  return Load(std::move(content));
}

void CDocumentText::Clear() {
  text_.clear();
  runs_.clear();
  rendered_runs_.clear();
  instructions_.clear();
  nodes_.clear();
}

bool CDocumentText::Load(std::string html) {
  Clear();
  if (!Build(std::move(html))) {
    Clear();
    return false;
  }
  return true;
}

bool CDocumentText::Build(std::string html) {
  try {
    pack_.SetSource(std::move(html));
    if (!pack_.Parse(0)) return false;
    const GumboOutput* output = pack_.Tree();
    const std::string& source = pack_.Source();
    // Tables as they stand in the file: text written inside one but placed
    // outside it was moved there by the parser ("foster parenting"), while
    // markup written beside that text would stay in the table.
    struct TableSpan {
      std::size_t begin;
      std::size_t end;
      const GumboNode* node;
    };
    std::vector<TableSpan> tables;
    ForEachNode(output->document, [&](const GumboNode* node) {
      if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag != GUMBO_TAG_TABLE ||
          node->v.element.original_tag.length == 0) {
        return;
      }
      const GumboElement& element = node->v.element;
      const std::size_t begin = OffsetIn(source, element.original_tag.data);
      const std::size_t end =
          element.original_end_tag.length > 0
              ? OffsetIn(source, element.original_end_tag.data) + element.original_end_tag.length
              : std::max(begin, pack_.InputOffset() + element.end_pos.offset);
      tables.push_back({begin, end, node});
    });
    std::sort(tables.begin(), tables.end(),
              [](const TableSpan& a, const TableSpan& b) { return a.begin < b.begin; });
    // reach[k]: the furthest end among tables[0..k], so that the search for
    // tables around a piece stops at the first run of tables that ended.
    std::vector<std::size_t> reach(tables.size());
    for (std::size_t k = 0; k < tables.size(); ++k) {
      reach[k] = std::max(tables[k].end, k > 0 ? reach[k - 1] : 0);
    }
    if (output->root == nullptr || !IsElement(output->root)) return false;
    const auto add_instruction = [&](const GumboNode* node) {
      Span span;
      std::string content;
      if (!InstructionSpan(node, source, &span, &content)) return;
      CInstruction instruction;
      instruction.content = fw::FromUtf8(content);
      instruction.position = text_.size();
      instruction.sourceOffset = span.begin;
      instruction.sourceLength = span.end - span.begin;
      instructions_.push_back(std::move(instruction));
    };
    // Comments around the document element.
    const GumboVector& top = output->document->v.document.children;
    std::vector<const GumboNode*> after_root;
    bool seen_root = false;
    for (std::size_t i = 0; i < top.length; ++i) {
      const GumboNode* node = ChildAt(top, i);
      if (node == output->root) {
        seen_root = true;
      } else if (seen_root) {
        after_root.push_back(node);
      } else {
        add_instruction(node);
      }
    }

    struct Frame {
      const GumboNode* element;
      std::size_t next;
      int node;
      bool rendered;
      int open_run;  // node index of the run that text would extend, or -1
    };
    nodes_.push_back(Node());
    std::vector<Frame> stack;
    stack.push_back({output->root, 0, 0, !IsUnrendered(output->root), -1});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const GumboVector& children = frame.element->v.element.children;
      if (frame.next >= children.length) {
        nodes_[frame.node].length = text_.size() - nodes_[frame.node].position;
        stack.pop_back();
        continue;
      }
      const GumboNode* child = ChildAt(children, frame.next++);
      if (IsElement(child)) {
        if (stack.size() >= kMaxDepth) return false;
        frame.open_run = -1;
        const int index = static_cast<int>(nodes_.size());
        Node node;
        node.position = text_.size();
        nodes_.push_back(std::move(node));
        nodes_[frame.node].children.push_back(index);
        const bool rendered = frame.rendered && !IsUnrendered(child);
        stack.push_back({child, 0, index, rendered, -1});
        continue;
      }
      if (child->type == GUMBO_NODE_COMMENT) {
        add_instruction(child);
        continue;
      }
      if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE &&
          child->type != GUMBO_NODE_CDATA) {
        continue;
      }
      if (frame.open_run < 0) {
        const int index = static_cast<int>(nodes_.size());
        CTextRun run;
        run.position = text_.size();
        run.rendered = frame.rendered;
        // The path: child indexes from the document element down to here.
        for (std::size_t level = 1; level < stack.size(); ++level) {
          const std::vector<int>& siblings = nodes_[stack[level - 1].node].children;
          run.path.push_back(static_cast<std::int32_t>(siblings.size() - 1));
        }
        run.path.push_back(static_cast<std::int32_t>(nodes_[frame.node].children.size()));
        Node node;
        node.run = static_cast<int>(runs_.size());
        node.position = text_.size();
        runs_.push_back(std::move(run));
        nodes_.push_back(std::move(node));
        nodes_[frame.node].children.push_back(index);
        frame.open_run = index;
      }
      Node& node = nodes_[frame.open_run];
      CTextRun& run = runs_[node.run];
      const GumboText& text = child->v.text;
      const std::wstring decoded = fw::FromUtf8(text.text != nullptr ? text.text : "");
      CTextPiece piece;
      piece.position = text_.size();
      piece.length = run.rendered ? decoded.size() : 0;
      piece.raw = child->type == GUMBO_NODE_CDATA || HoldsRawText(frame.element);
      if (text.original_text.length > 0) {
        piece.sourceOffset = OffsetIn(source, text.original_text.data);
        piece.sourceLength = text.original_text.length;
        if (piece.sourceOffset > 0 && source[piece.sourceOffset - 1] == '\r' &&
            source[piece.sourceOffset] == '\n') {
          // A node that begins with "\r\n" is placed at its "\n".
          --piece.sourceOffset;
          ++piece.sourceLength;
        }
        if (child->type == GUMBO_NODE_CDATA && piece.sourceLength >= 12) {
          piece.sourceOffset += 9;  // "<![CDATA[" ... "]]>"
          piece.sourceLength -= 12;
        }
      } else {
        piece.sourceOffset = pack_.InputOffset() + text.start_pos.offset;
      }
      std::size_t k = static_cast<std::size_t>(
          std::lower_bound(tables.begin(), tables.end(), piece.sourceOffset,
                           [](const TableSpan& t, std::size_t o) { return t.begin < o; }) -
          tables.begin());
      while (k > 0 && !piece.raw && reach[k - 1] > piece.sourceOffset) {
        const TableSpan& table = tables[--k];
        if (piece.sourceOffset >= table.end) continue;
        const bool inside = std::any_of(stack.begin(), stack.end(),
                                        [&](const Frame& f) { return f.element == table.node; });
        if (!inside) piece.raw = true;
      }
      run.pieces.push_back(piece);
      run.text += decoded;
      if (run.rendered) text_ += decoded;
      node.length = text_.size() - node.position;
    }
    for (const GumboNode* node : after_root) add_instruction(node);
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i].length() > 0) rendered_runs_.push_back(static_cast<int>(i));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int CDocumentText::RunAt(std::size_t position, BoundarySide side) const {
  if (rendered_runs_.empty()) return -1;
  // The run holding the character at `target`.
  std::size_t target = position;
  if (side == BoundarySide::kEnd) {
    if (position == 0) return rendered_runs_.front();
    target = position - 1;
  } else if (position >= text_.size()) {
    return rendered_runs_.back();
  }
  const auto after =
      std::upper_bound(rendered_runs_.begin(), rendered_runs_.end(), target,
                       [this](std::size_t p, int run) { return p < runs_[run].position; });
  if (after == rendered_runs_.begin()) return rendered_runs_.front();
  return *(after - 1);
}

bool CDocumentText::BookmarkAt(std::size_t position, BoundarySide side, Bookmark* out) const {
  if (position > text_.size() || nodes_.empty()) return false;
  const int run = RunAt(position, side);
  if (run < 0) {
    out->data.clear();
    out->offset = 0;
    return true;
  }
  out->data = runs_[run].path;
  out->offset = static_cast<std::int32_t>(position - runs_[run].position);
  return true;
}

bool CDocumentText::PositionOf(const std::vector<std::int32_t>& data, std::int32_t offset,
                               std::size_t* position) const {
  if (nodes_.empty() || offset < 0) return false;
  const Node* node = &nodes_[0];
  for (std::int32_t index : data) {
    if (node->run >= 0 || index < 0 || static_cast<std::size_t>(index) >= node->children.size()) {
      return false;
    }
    node = &nodes_[node->children[index]];
  }
  if (static_cast<std::size_t>(offset) > node->length) return false;
  *position = node->position + static_cast<std::size_t>(offset);
  return true;
}

bool CDocumentText::SourceOffsetOf(std::size_t position, BoundarySide side,
                                   std::size_t* offset) const {
  if (position > text_.size()) return false;
  const int index = RunAt(position, side);
  if (index < 0) return false;
  const CTextRun& run = runs_[index];
  const CTextPiece* piece = nullptr;
  for (const CTextPiece& candidate : run.pieces) {
    if (candidate.length == 0) continue;
    const std::size_t end = candidate.position + candidate.length;
    const bool holds = side == BoundarySide::kStart
                           ? candidate.position <= position && position < end
                           : candidate.position < position && position <= end;
    if (holds) {
      piece = &candidate;
      break;
    }
  }
  if (piece != nullptr && piece->raw) return false;
  if (piece == nullptr) {
    // Only the end of the text (for a start) or its beginning (for an end):
    // the last or the first piece.
    for (const CTextPiece& candidate : run.pieces) {
      if (candidate.length == 0) continue;
      if (piece == nullptr || side == BoundarySide::kStart) piece = &candidate;
    }
    if (piece == nullptr || piece->raw) return false;
  }
  const std::wstring decoded = text_.substr(piece->position, piece->length);
  const std::size_t local =
      std::min(piece->length, position > piece->position ? position - piece->position : 0);
  return MapToSource(pack_.Source(), piece->sourceOffset, piece->sourceOffset + piece->sourceLength,
                     decoded, local, offset);
}

}  // namespace ZUREDID
