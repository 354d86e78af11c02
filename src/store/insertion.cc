// AddItem and AddComment: put one node into the store by read-modify-write.
//
// Both read the store once and edit the parsed document in place, which is
// what reading the element, editing it and writing it back as that element
// amounts to, without a second load and parse of the file.
#include <exception>
#include <utility>

#include "platform/framework/text_convert.h"
#include "platform/utility/text_file.h"
#include "store/cache.h"
#include "store/store_io.h"
#include "store/store_lock.h"

namespace rs {
namespace cache {
namespace {

using web::json::value;

// Loads the store and finds its array for element (for other elements the
// caller's own scratch array). Every failure here, including a top level that
// is neither an object nor null, is a failed read: false.
bool ReadForEdit(const std::wstring& path, Element element, value* doc, value* scratch,
                 value** array) {
  try {
    if (!internal::LoadDocument(path, kStoreReadLoadFlags, doc)) return false;
    const utility::string_t* key = internal::TopLevelKey(element);
    // Inserting access: a missing element starts as null.
    *array = key != nullptr ? &(*doc)[*key] : scratch;
    return true;
  } catch (...) {
    return false;
  }
}

bool WriteEdited(const std::wstring& path, const value& doc) {
  try {
    return internal::WriteDocument(path, kStoreRewriteOpenFlags, doc);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool AddItem(std::wstring path, Element element, std::wstring key, const value& item) {
  const utility::string_t member = fw::ToUtf8(key);
  // Throwing access: an item without the member, or not an object, raises.
  const value& item_id = item.at(member);
  if (!item_id.is_string() || item_id.as_string().empty()) return false;
  const utility::string_t& id = item_id.as_string();

  // One writer at a time, from the read to the write.
  const StoreWriteLock lock(path);
  if (!lock.Held()) return false;
  value doc;
  value scratch = value::array();
  value* nodes = nullptr;
  if (!ReadForEdit(path, element, &doc, &scratch, &nodes)) return false;

  // From here the JSON library's exceptions reach the caller: a node that is
  // neither an object nor null, or an element that is not an array.
  bool replaced = false;
  for (std::size_t i = 0; i < nodes->size(); ++i) {
    value& node = nodes->at(i);
    // Inserting access: a node lacking the member gains it, a null node
    // becomes an object.
    const value& node_id = node[member];
    if (node_id.is_string() && node_id.as_string() == id) {
      node = item;
      replaced = true;
      break;
    }
  }
  // Appending to a null element makes it a one-node array.
  if (!replaced) (*nodes)[nodes->size()] = item;

  return WriteEdited(path, doc);
}

bool AddComment(std::wstring path, std::wstring annotationId, const value& comment) {
  const value& comment_id = comment.at(internal::IdKey());
  if (!comment_id.is_string() || comment_id.as_string().empty()) return false;
  const std::wstring reply_id = fw::FromUtf8(comment_id.as_string());

  const StoreWriteLock lock(path);
  if (!lock.Held()) return false;
  value doc;
  value scratch;
  value* items = nullptr;
  if (!ReadForEdit(path, Element::ReviewItems, &doc, &scratch, &items)) return false;

  bool found = false;
  iterateReviewItems(*items, [&](value&, const std::wstring&, const std::wstring&,
                                 value& annotations) {
    iterateAnnotations(annotations, [&](value&, const std::wstring& id, const std::wstring&, bool,
                                        bool, value& replies) {
      if (id != annotationId) return false;
      found = true;
      const bool replaced = iterateComments(
          replies, [&](value& reply, const std::wstring& existing_id, const std::wstring&, bool) {
            if (existing_id != reply_id) return false;
            reply = comment;
            return true;
          });
      if (!replaced) replies[replies.size()] = comment;
      return true;
    });
    return found;
  });

  // The write's own result is not part of AddComment's.
  if (found) WriteEdited(path, doc);
  return true;
}

}  // namespace cache
}  // namespace rs
