// The quote and context of an annotation, and their form in the editor texts.
#include <algorithm>

#include "platform/utility/zuredid.h"

namespace ZUREDID {

AnchorTexts AnchorTextsAt(const std::wstring& text, std::size_t start, std::size_t end) {
  start = std::min(start, text.size());
  end = std::min(std::max(end, start), text.size());
  AnchorTexts out;
  out.quote = text.substr(start, end - start);
  const std::size_t prefix_begin = start > kContextLength ? start - kContextLength : 0;
  out.prefix = text.substr(prefix_begin, start - prefix_begin);
  std::replace(out.prefix.begin(), out.prefix.end(), kContextSeparator, L'\xFFFD');
  out.suffix = text.substr(end, kContextLength);
  return out;
}

AnchorTexts ReadEditorTexts(const rs::Annotation& annotation) {
  AnchorTexts out;
  out.quote = annotation.editorText1;
  const std::size_t cut = annotation.editorText2.find(kContextSeparator);
  if (cut == std::wstring::npos) {
    out.prefix = annotation.editorText2;
  } else {
    out.prefix = annotation.editorText2.substr(0, cut);
    out.suffix = annotation.editorText2.substr(cut + 1);
  }
  return out;
}

void WriteEditorTexts(const AnchorTexts& texts, rs::Annotation* annotation) {
  annotation->editorText1 = texts.quote;
  annotation->editorText2 = texts.prefix;
  std::replace(annotation->editorText2.begin(), annotation->editorText2.end(), kContextSeparator,
               L'\xFFFD');
  annotation->editorText2.push_back(kContextSeparator);
  annotation->editorText2 += texts.suffix;
}

}  // namespace ZUREDID
