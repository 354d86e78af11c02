// The store operations' changes applied to the store's text, between loading
// the file and writing it back. Each makes its change by a splice of the one
// value (splice.h) when allow_splice is set and the text allows it, else by
// parsing the text, changing the tree and serialising it; both ways give the
// same bytes. On kEdited *text holds what is to be written. path names the
// store in the failures they record (LastStoreFailure); text that is not
// JSON is kFailed (AddItemsEdit: kOneByOne), recorded. Otherwise they throw
// what the operation they serve lets reach its caller (the walkers' and the
// member access's exceptions). Not exported.
#ifndef VZ_STORE_TEXT_EDITS_H_
#define VZ_STORE_TEXT_EDITS_H_

#include <cpprest/json.h>

#include <string>
#include <vector>

#include "store/cache.h"

namespace rs {
namespace cache {
namespace internal {

enum class TextEdit {
  kFailed,     // the operation fails without writing
  kUnchanged,  // the operation succeeds without writing
  kEdited,     // *text is to be written
};

// WriteParam's change (the write check included).
TextEdit WriteParamEdit(const std::wstring& path, std::string* text, Element element,
                        const utility::string_t& id, const utility::string_t& name,
                        const web::json::value& value, bool allow_splice);

// AddItem's change for an item whose member key is the non-empty string id.
TextEdit AddItemEdit(const std::wstring& path, std::string* text, Element element,
                     const utility::string_t& key, const utility::string_t& id,
                     const web::json::value& item, bool allow_splice);

// AddComment's change for a reply whose id is replyId; *found tells whether
// the annotation was found. When the splice made the edit, *itemsText (when
// not null) may be set as SpliceAddComment sets it.
TextEdit AddCommentEdit(const std::wstring& path, std::string* text,
                        const std::wstring& annotationId, const std::wstring& replyId,
                        const web::json::value& comment, bool* found, bool allow_splice,
                        std::string* itemsText = nullptr);

// How AddItems' batch is to be stored.
enum class BatchEdit {
  kOneByOne,   // the items must go one by one with AddItem
  kFailed,     // nothing is stored
  kUnchanged,  // nothing is stored, nothing to write
  kEdited,     // *text is to be written; (*put)[i] tells whether item i is in it
};

// AddItems' change in one pass, for items that are objects each carrying
// member as a non-empty string. An item that fails the write check is left
// out ((*put)[i] false) and recorded as a refused write.
BatchEdit AddItemsEdit(const std::wstring& path, std::string* text, Element element,
                       const utility::string_t& member, const web::json::value& items,
                       std::vector<bool>* put, bool allow_splice);

// The component's resolution of an annotation: the first annotation with the
// id that the walkers visit gets resolved and dirty set to true. When the
// splice made the edit, *itemsText (when not null) is as SpliceResolve gives
// it; otherwise it is left as it was.
TextEdit ResolveEdit(const std::wstring& path, std::string* text, const std::wstring& annotationId,
                     bool* found, bool allow_splice, std::string* itemsText = nullptr);

}  // namespace internal
}  // namespace cache
}  // namespace rs

#endif  // VZ_STORE_TEXT_EDITS_H_
