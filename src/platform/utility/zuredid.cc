// The three operations on files: ids for the elements, removal of
// processing instructions, and re-anchoring of annotations in a new version.
#include "platform/utility/zuredid.h"

#include <gumbo.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <exception>
#include <map>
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

// The formatting elements: the parser keeps those left open in a list to
// re-open them, and tells them apart there by their attributes.
bool IsFormattingElement(const GumboElement& element) {
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (element.tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
      return true;
    default:
      return false;
  }
}

// The tag and the attributes (in any order) of a formatting element: equal
// keys are the elements that list takes for equal.
std::string FormattingKey(const GumboElement& element) {
  std::vector<std::string> attributes;
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const GumboAttribute* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    attributes.push_back(std::string(attr->name) + '\0' + attr->value);
  }
  std::sort(attributes.begin(), attributes.end());
  std::string key = std::to_string(element.tag);
  for (const std::string& a : attributes) key.append(1, '\0').append(a).append(1, '\0');
  return key;
}

// Where an id goes: after the tag name of an element's start tag.
struct IdPlace {
  std::size_t at = 0;
  std::string formatting;  // FormattingKey of a formatting element, else empty
};

// The source with ` id="..."` at each place (sorted), each id new and not in
// `taken`; the ids given are added to `added`.
std::string WithIds(const std::string& source, const std::vector<IdPlace>& places,
                    std::set<std::string> taken, std::set<std::string>* added) {
  std::string out;
  out.reserve(source.size() + places.size() * 20);
  std::size_t copied = 0;
  for (const IdPlace& place : places) {
    std::string id;
    do {
      id = NewIdCandidate();
    } while (taken.count(id) != 0);
    taken.insert(id);
    added->insert(id);
    out.append(source, copied, place.at - copied);
    out.append(" id=\"").append(id).append("\"");
    copied = place.at;
  }
  out.append(source, copied, std::string::npos);
  return out;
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
    std::vector<IdPlace> places;
    ForEachNode(body, [&](const GumboNode* node) {
      if (!IsElement(node) || !HtmlElementHasOwnStartTag(node)) return;
      const GumboElement& element = node->v.element;
      if (HasIdAttribute(element)) return;
      const std::size_t written = OffsetIn(source, element.original_tag.data);
      const std::size_t begin = written + HtmlStartTagLead(node);
      places.push_back(IdPlace{TagNameEnd(source, begin, written + element.original_tag.length),
                               IsFormattingElement(element) ? FormattingKey(element) : ""});
    });
    if (places.empty()) return true;
    std::sort(places.begin(), places.end(),
              [](const IdPlace& a, const IdPlace& b) { return a.at < b.at; });
    places.erase(std::unique(places.begin(), places.end(),
                             [](const IdPlace& a, const IdPlace& b) { return a.at == b.at; }),
                 places.end());

    // The ids must not change how the document reads. They can: where more
    // than three equal formatting elements are open at once, the parser
    // forgets the earliest (and no longer re-opens it), and an id makes each
    // of them unequal. Those elements, every one of a kind that stands four
    // times or more without an id, then get none.
    const std::string expected = HtmlTreeSignature(output);
    const auto reads_the_same = [&expected](const std::string& text,
                                            const std::set<std::string>& added) {
      CHtmlPack edited(text);
      return edited.Parse(0) && HtmlTreeSignature(edited.Tree(), [&added](std::string_view name,
                                                                          std::string_view value) {
                                  return name == "id" && added.count(std::string(value)) != 0;
                                }) == expected;
    };
    std::set<std::string> added;
    std::string out = WithIds(source, places, taken, &added);
    if (!reads_the_same(out, added)) {
      constexpr std::size_t kEqualOpenKept = 3;
      std::map<std::string, std::size_t> kinds;
      for (const IdPlace& place : places) {
        if (!place.formatting.empty()) ++kinds[place.formatting];
      }
      places.erase(std::remove_if(places.begin(), places.end(),
                                  [&kinds](const IdPlace& place) {
                                    return !place.formatting.empty() &&
                                           kinds[place.formatting] > kEqualOpenKept;
                                  }),
                   places.end());
      if (places.empty()) return true;
      added.clear();
      out = WithIds(source, places, taken, &added);
      if (!reads_the_same(out, added)) return false;
    }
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
