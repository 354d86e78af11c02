// ReadParam and WriteParam: one member of one node, found by the node's id.
#include <exception>
#include <utility>

#include "platform/framework/cstring.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/text_file.h"
#include "store/cache.h"
#include "store/splice.h"
#include "store/store_io.h"
#include "store/store_lock.h"
#include "store/text_edits.h"

namespace rs {
namespace cache {
namespace {

using internal::FindMember;
using web::json::value;

// A node's id is its "id" string, anything else the empty id. Raises for a
// node that is neither null nor an object. Never inserts, so an unchanged
// document stays as read.
bool IdMatches(value& node, const utility::string_t& id) {
  const value* member = FindMember(node, internal::IdKey());
  if (member == nullptr || !member->is_string()) return id.empty();
  return member->as_string() == id;
}

// The first non-null node of array with the id, or null. A container that is
// not an array holds no nodes.
value* FirstWithId(value* array, const utility::string_t& id) {
  if (array == nullptr || !array->is_array()) return nullptr;
  for (value& node : array->as_array()) {
    if (!node.is_null() && IdMatches(node, id)) return &node;
  }
  return nullptr;
}

// Calls visit with the matching node of each array the element designates, in
// order: the one top-level array, or each review item's annotations. visit
// returns true to end the search.
template <typename Visit>
void ForEachMatch(value& doc, Element element, const utility::string_t& id, Visit visit) {
  switch (element) {
    case Element::Reviews:
    case Element::ReviewItems: {
      if (value* node = FirstWithId(FindMember(doc, *internal::TopLevelKey(element)), id)) {
        visit(*node);
      }
      return;
    }
    case Element::Annotations: {
      value* items = FindMember(doc, internal::ReviewItemsKey());
      if (items == nullptr || !items->is_array()) return;
      for (value& item : items->as_array()) {
        if (item.is_null()) continue;
        if (value* node = FirstWithId(FindMember(item, internal::AnnotationsKey()), id)) {
          if (visit(*node)) return;
        }
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

namespace internal {

TextEdit WriteParamEdit(const std::wstring& path, std::string* text, Element element,
                        const utility::string_t& id, const utility::string_t& name,
                        const value& new_value, bool allow_splice) {
  if (allow_splice) {
    switch (SpliceWriteParam(text, element, id, name, new_value)) {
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
  bool changed = false;
  ForEachMatch(doc, element, id, [&](value& node) {
    // Inserting access: a missing member is added (and written only if the
    // new value is not null).
    value& member = node[name];
    if (member != new_value) {
      member = new_value;
      changed = true;
    }
    return true;
  });
  if (!changed) return TextEdit::kUnchanged;
  if (!ParsesBack(doc)) {
    RecordStoreFailure(StoreFailure::Kind::kUnwritable, path, 0);
    return TextEdit::kFailed;
  }
  *text = doc.serialize();
  return TextEdit::kEdited;
}

}  // namespace internal

bool ReadParam(std::wstring path, Element element, std::pair<std::wstring, std::wstring> address,
               value* out) {
  if (out == nullptr) return false;
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    fw::Result<value> doc = internal::LoadDocument(path, kStoreReadLoadFlags);
    if (!doc.ok()) return false;
    const utility::string_t id = fw::ToUtf8(address.first);
    const utility::string_t name = fw::ToUtf8(address.second);
    // For annotations every review item is searched and a later match
    // overwrites an earlier one.
    ForEachMatch(doc.value(), element, id, [&](value& node) {
      const value* member = FindMember(node, name);
      *out = member != nullptr ? *member : value::null();
      return false;
    });
    return true;
  });
}

bool WriteParam(std::wstring path, Element element, std::pair<std::wstring, std::wstring> address,
                const value& new_value) {
  if (!FileExist(CString(path))) return false;
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    // One writer at a time, from the read to the write.
    StoreWriteLock lock(path);
    if (!lock.Held()) return false;
    std::string text;
    if (!internal::LoadText(path, kStoreReadLoadFlags, &text).ok()) return false;
    const internal::TextEdit edit =
        internal::WriteParamEdit(path, &text, element, fw::ToUtf8(address.first),
                                 fw::ToUtf8(address.second), new_value, true);
    if (edit != internal::TextEdit::kEdited) return edit == internal::TextEdit::kUnchanged;
    return internal::WriteStoreText(path, kStoreRewriteOpenFlags, text).ok();
  });
}

}  // namespace cache
}  // namespace rs
