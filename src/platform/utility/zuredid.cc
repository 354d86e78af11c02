// The three operations on files: ids for the elements, removal of
// processing instructions, and re-anchoring of annotations in a new version.
#include "platform/utility/zuredid.h"

#include <gumbo.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <exception>
#include <set>
#include <string_view>
#include <utility>

#include "platform/framework/text_convert.h"
#include "platform/utility/anchor_match.h"
#include "platform/utility/html_tree.h"

namespace ZUREDID {
namespace {

constexpr std::size_t kNone = std::wstring::npos;

std::string NewIdCandidate() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "vz-";
  for (int i = 0; i < 6; ++i) {
    id.push_back(kHex[uuid[i] >> 4]);
    id.push_back(kHex[uuid[i] & 0xF]);
  }
  return id;
}

bool HasIdAttribute(const GumboElement& element) {
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const GumboAttribute* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    if (std::string_view(attr->name) == "id") return true;
  }
  return false;
}

// Where a start tag's name ends in the file: the tokenizer ends a tag name at
// white space, "/" or ">".
std::size_t TagNameEnd(const std::string& source, std::size_t tag_begin, std::size_t tag_end) {
  std::size_t i = tag_begin + 1;
  while (i < tag_end) {
    const char c = source[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>') break;
    ++i;
  }
  return i;
}

}  // namespace

bool AddIDsToHTMLElements(const std::wstring& path) {
  try {
    CHtmlPack pack;
    if (!LoadPack(path, &pack)) return false;
    const std::string& source = pack.Source();
    const GumboOutput* output = pack.Tree();
    std::set<std::string> taken;
    ForEachNode(output->document, [&](const GumboNode* node) {
      if (!IsElement(node)) return;
      const GumboVector& attributes = node->v.element.attributes;
      for (unsigned i = 0; i < attributes.length; ++i) {
        const GumboAttribute* attr = static_cast<const GumboAttribute*>(attributes.data[i]);
        if (std::string_view(attr->name) == "id") taken.insert(attr->value);
      }
    });
    // Whatever in the file could be read as one of our ids (in a script, a
    // comment, a longer id) is taken as well.
    for (std::size_t at = source.find("vz-"); at != std::string::npos;
         at = source.find("vz-", at + 1)) {
      const std::string candidate = source.substr(at, 15);
      if (candidate.size() == 15 && std::all_of(candidate.begin() + 3, candidate.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
          })) {
        taken.insert(candidate);
      }
    }
    const GumboNode* body = BodyOf(output);
    if (body == nullptr) return true;
    std::vector<std::size_t> inserts;
    ForEachNode(body, [&](const GumboNode* node) {
      if (!IsElement(node) || !HtmlElementHasOwnStartTag(node)) return;
      const GumboElement& element = node->v.element;
      if (HasIdAttribute(element)) return;
      const std::size_t begin = OffsetIn(source, element.original_tag.data);
      inserts.push_back(TagNameEnd(source, begin, begin + element.original_tag.length));
    });
    if (inserts.empty()) return true;
    std::sort(inserts.begin(), inserts.end());
    inserts.erase(std::unique(inserts.begin(), inserts.end()), inserts.end());
    std::string out;
    out.reserve(source.size() + inserts.size() * 20);
    std::size_t copied = 0;
    for (std::size_t at : inserts) {
      std::string id;
      do {
        id = NewIdCandidate();
      } while (taken.count(id) != 0);
      taken.insert(id);
      out.append(source, copied, at - copied);
      out.append(" id=\"").append(id).append("\"");
      copied = at;
    }
    out.append(source, copied, std::string::npos);
    return CHtmlFileEx::WriteFileAtomically(path, out);
  } catch (const std::exception&) {
    return false;
  }
}

bool DeleteAllPIComments(const std::wstring& path) {
  try {
    std::string source;
    if (!CHtmlFileEx::ReadFile(path, &source)) return false;
    std::string out;
    std::size_t removed = 0;
    if (!HtmlRemoveInstructions(source, &out, &removed)) return false;
    if (removed == 0) return true;
    return CHtmlFileEx::WriteFileAtomically(path, out);
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::size_t> UpdateReviewLocation(const std::wstring& uploadedFile,
                                              std::vector<rs::Annotation>& annotations,
                                              const std::wstring& text, bool flag) {
  std::vector<std::size_t> missed;
  missed.reserve(annotations.size());  // so that reporting never allocates
  std::size_t i = 0;
  try {
    CDocumentText uploaded;
    if (!uploaded.LoadFile(uploadedFile)) {
      for (; i < annotations.size(); ++i) missed.push_back(i);
      return missed;
    }
    CDocumentText reported;
    const bool have_reported = !text.empty() && reported.Load(fw::ToUtf8(text));
    const std::wstring& content = uploaded.Text();
    CAnchorFinder finder(content);

    const auto place = [&uploaded](std::size_t start, std::size_t end, rs::Annotation* a) {
      Bookmark first;
      Bookmark last;
      if (!uploaded.BookmarkAt(start, BoundarySide::kStart, &first) ||
          !uploaded.BookmarkAt(end, BoundarySide::kEnd, &last)) {
        return false;
      }
      a->startData = std::move(first.data);
      a->startOffset = first.offset;
      a->endData = std::move(last.data);
      a->endOffset = last.offset;
      return true;
    };

    for (; i < annotations.size(); ++i) {
      rs::Annotation& annotation = annotations[i];
      AnchorTexts anchor = ReadEditorTexts(annotation);
      if (anchor.empty() && have_reported) {
        std::size_t s = 0;
        std::size_t e = 0;
        if (reported.PositionOf(annotation.startData, annotation.startOffset, &s) &&
            reported.PositionOf(annotation.endData, annotation.endOffset, &e) && s <= e) {
          anchor = AnchorTextsAt(reported.Text(), s, e);
        }
      }
      std::size_t old_start = 0;
      std::size_t old_end = 0;
      const bool start_valid =
          uploaded.PositionOf(annotation.startData, annotation.startOffset, &old_start);
      const bool valid = start_valid &&
                         uploaded.PositionOf(annotation.endData, annotation.endOffset, &old_end) &&
                         old_start <= old_end;
      if (anchor.empty()) {
        // Nothing to look for: a position that is valid in the file stays.
        if (!valid || !place(old_start, old_end, &annotation)) missed.push_back(i);
        continue;
      }
      if (flag && valid && content.compare(old_start, old_end - old_start, anchor.quote) == 0 &&
          (!anchor.quote.empty() ||
           (CommonSuffix(anchor.prefix, content, old_start) == anchor.prefix.size() &&
            CommonPrefix(anchor.suffix, content, old_end) == anchor.suffix.size()))) {
        if (!place(old_start, old_end, &annotation)) missed.push_back(i);
        continue;
      }
      // The old start alone still says where to look first when the quote
      // changed length and its old end no longer fits.
      std::size_t start = 0;
      std::size_t end = 0;
      if (!finder.Locate(anchor, start_valid ? old_start : kNone, &start, &end)) {
        missed.push_back(i);
        continue;
      }
      const rs::Annotation before = annotation;
      if (!place(start, end, &annotation)) {
        annotation = before;
        missed.push_back(i);
      }
    }
  } catch (const std::exception&) {
    // Out of memory part way: what was placed stays placed; the annotation at
    // hand and those after it are reported.
    for (; i < annotations.size(); ++i) missed.push_back(i);
  }
  return missed;
}

}  // namespace ZUREDID
