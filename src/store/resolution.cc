// The component's resolution of one annotation in the store: resolved and
// dirty set on the annotation the walkers find, in one read and one write.
#include <string>
#include <utility>
#include <vector>

#include "platform/client/api_keys.h"
#include "platform/framework/no_exception.h"
#include "platform/utility/text_file.h"
#include "store/cache.h"
#include "store/splice.h"
#include "store/store_edits.h"
#include "store/store_io.h"
#include "store/store_lock.h"
#include "store/text_edits.h"

namespace rs {
namespace cache {
namespace internal {

TextEdit ResolveEdit(const std::wstring& path, std::string* text, const std::wstring& annotationId,
                     bool* found, bool allow_splice, std::string* itemsText) {
  using web::json::value;
  *found = false;
  if (allow_splice) {
    switch (SpliceResolve(text, annotationId, found, itemsText)) {
      case SpliceResult::kEdited:
        return TextEdit::kEdited;
      case SpliceResult::kUnchanged:
        return TextEdit::kUnchanged;
      case SpliceResult::kFallback:
        break;
    }
  }
  fw::Result<value> parsed = ParseDocument(path, *text);
  if (!parsed.ok()) return TextEdit::kFailed;
  std::string().swap(*text);
  value& doc = parsed.value();
  // Inserting access, as reading the element does: a missing element is
  // null and walks nothing.
  value& items = doc[ReviewItemsKey()];
  iterateReviewItems(
      items, [&](value&, const std::wstring&, const std::wstring&, value& annotations) {
        iterateAnnotations(annotations, [&](value& annotation, const std::wstring& id,
                                            const std::wstring&, bool, bool, value&) {
          if (id != annotationId) return false;
          annotation[wn::api::params::RESOLVED] = value::boolean(true);
          annotation[wn::api::params::DIRTY] = value::boolean(true);
          *found = true;
          return true;
        });
        return *found;
      });
  if (!*found) return TextEdit::kUnchanged;
  if (!ParsesBack(doc)) {
    RecordStoreFailure(StoreFailure::Kind::kUnwritable, path, 0);
    return TextEdit::kFailed;
  }
  *text = doc.serialize();
  return TextEdit::kEdited;
}

}  // namespace internal

bool ResolveStoredAnnotation(const std::wstring& path, const std::wstring& annotationId,
                             std::string* itemsText) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    // One writer at a time, from the read to the write.
    StoreWriteLock lock(path);
    if (!lock.Held()) return false;
    std::string text;
    if (!internal::LoadText(path, kStoreReadLoadFlags, &text).ok()) return false;
    bool found = false;
    std::string spliced;
    if (internal::ResolveEdit(path, &text, annotationId, &found, true,
                              itemsText != nullptr ? &spliced : nullptr) !=
        internal::TextEdit::kEdited) {
      return false;
    }
    if (!internal::WriteStoreText(path, kStoreRewriteOpenFlags, text).ok()) return false;
    if (itemsText == nullptr) return true;
    // The splice already knows where the items stand in what was written.
    if (!spliced.empty()) {
      *itemsText = std::move(spliced);
      return true;
    }
    std::vector<std::string> texts;
    if (ElementTextsOf(path, std::move(text), {Element::ReviewItems}, &texts))
      *itemsText = std::move(texts[0]);
    return true;
  });
}

}  // namespace cache
}  // namespace rs
