// AddItem and AddComment: put one node into the store by read-modify-write.
//
// Both read the store once and change it in place: by a splice of the one
// node when the text is in the form the store writes, else on the parsed
// document, which is what reading the element, editing it and writing it
// back as that element amounts to.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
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
namespace {

using web::json::value;

// Parses the store text and finds its array for element (for other elements
// the caller's own scratch array). Every failure here, including a top level
// that is neither an object nor null, is a failed read: false. The text is
// released once parsed.
bool ParseForEdit(const std::wstring& path, std::string* text, Element element, value* doc,
                  value* scratch, value** array) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    fw::Result<value> parsed = ParseDocument(path, *text);
    if (!parsed.ok()) return false;
    *doc = std::move(parsed.value());
    std::string().swap(*text);
    const utility::string_t* key = TopLevelKey(element);
    // Inserting access: a missing element starts as null.
    *array = key != nullptr ? &(*doc)[*key] : scratch;
    return true;
  });
}

// The checked compact text of doc into *text; kFailed when the check or the
// serialisation fails.
TextEdit SerializeEdited(const std::wstring& path, const value& doc, std::string* text) {
  return fw::NoExceptionLeaves<TextEdit>(TextEdit::kFailed, [&]() -> TextEdit {
    if (!ParsesBack(doc)) {
      RecordStoreFailure(StoreFailure::Kind::kUnwritable, path, 0);
      return TextEdit::kFailed;
    }
    *text = doc.serialize();
    return TextEdit::kEdited;
  });
}

TextEdit FromSplice(SpliceResult result) {
  return result == SpliceResult::kEdited ? TextEdit::kEdited : TextEdit::kUnchanged;
}

// AddItem's change on the parsed array: replaces the first node whose member
// is the string id, else appends. The JSON library's exceptions (a node that
// is neither an object nor null, an element that is not an array) pass.
void PutItem(value* nodes, const utility::string_t& member, const utility::string_t& id,
             const value& item) {
  for (std::size_t i = 0; i < nodes->size(); ++i) {
    value& node = nodes->at(i);
    // Inserting access: a node lacking the member gains it, a null node
    // becomes an object.
    const value& node_id = node[member];
    if (node_id.is_string() && node_id.as_string() == id) {
      node = item;
      return;
    }
  }
  // Appending to a null element makes it a one-node array.
  (*nodes)[nodes->size()] = item;
}

}  // namespace

TextEdit AddItemEdit(const std::wstring& path, std::string* text, Element element,
                     const utility::string_t& key, const utility::string_t& id, const value& item,
                     bool allow_splice) {
  if (allow_splice) {
    const SpliceResult spliced = SpliceAddItem(text, element, key, id, item);
    if (spliced != SpliceResult::kFallback) return FromSplice(spliced);
  }
  value doc;
  value scratch = value::array();
  value* nodes = nullptr;
  if (!ParseForEdit(path, text, element, &doc, &scratch, &nodes)) return TextEdit::kFailed;
  PutItem(nodes, key, id, item);
  return SerializeEdited(path, doc, text);
}

TextEdit AddCommentEdit(const std::wstring& path, std::string* text,
                        const std::wstring& annotationId, const std::wstring& replyId,
                        const value& comment, bool* found, bool allow_splice,
                        std::string* itemsText) {
  *found = false;
  if (allow_splice) {
    const SpliceResult spliced =
        SpliceAddComment(text, annotationId, replyId, comment, found, itemsText);
    if (spliced != SpliceResult::kFallback) return FromSplice(spliced);
  }
  value doc;
  value scratch;
  value* items = nullptr;
  if (!ParseForEdit(path, text, Element::ReviewItems, &doc, &scratch, &items))
    return TextEdit::kFailed;

  iterateReviewItems(*items, [&](value&, const std::wstring&, const std::wstring&,
                                 value& annotations) {
    iterateAnnotations(annotations, [&](value&, const std::wstring& id, const std::wstring&, bool,
                                        bool, value& replies) {
      if (id != annotationId) return false;
      *found = true;
      const bool replaced = iterateComments(
          replies, [&](value& reply, const std::wstring& existing_id, const std::wstring&, bool) {
            if (existing_id != replyId) return false;
            reply = comment;
            return true;
          });
      if (!replaced) replies[replies.size()] = comment;
      return true;
    });
    return *found;
  });
  if (!*found) return TextEdit::kUnchanged;
  return SerializeEdited(path, doc, text);
}

BatchEdit AddItemsEdit(const std::wstring& path, std::string* text, Element element,
                       const utility::string_t& member, const value& items, std::vector<bool>* put,
                       bool allow_splice) {
  put->assign(items.size(), false);
  const utility::string_t* top = TopLevelKey(element);
  if (top == nullptr || !items.is_array()) return BatchEdit::kOneByOne;
  // Each item left out for failing the write check is one write that fails.
  auto record_refused = [&] {
    for (const bool item_put : *put) {
      if (!item_put) RecordStoreFailure(StoreFailure::Kind::kUnwritable, path, 0);
    }
  };
  if (allow_splice) {
    switch (SpliceAddItems(text, element, member, items, put)) {
      case SpliceResult::kEdited:
        record_refused();
        return BatchEdit::kEdited;
      case SpliceResult::kUnchanged:
        record_refused();
        return BatchEdit::kUnchanged;
      case SpliceResult::kFallback:
        break;
    }
  }
  // Text that is not JSON goes one by one too: each AddItem then fails on
  // it and records why, as the calls one by one would.
  fw::Result<value> parsed = ParseDocument(path, *text);
  if (!parsed.ok()) return BatchEdit::kOneByOne;
  std::string().swap(*text);
  value& doc = parsed.value();
  value* nodes = nullptr;
  try {
    if (!doc.is_object()) return BatchEdit::kOneByOne;
    nodes = FindMember(doc, *top);
    // Only where no node would gain the member or make AddItem throw is the
    // result of one pass the same as that of the calls one by one.
    if (nodes == nullptr || !nodes->is_array()) return BatchEdit::kOneByOne;
    for (const value& node : nodes->as_array()) {
      if (!node.is_object() || !node.has_field(member)) return BatchEdit::kOneByOne;
    }
    // A document that fails the write check fails every one of the writes.
    if (!ParsesBack(doc)) {
      RecordStoreFailure(StoreFailure::Kind::kUnwritable, path, 0);
      return BatchEdit::kFailed;
    }
  } catch (...) {
    // A node the JSON library throws on: the calls one by one meet it too,
    // and each records what it makes of it.
    return BatchEdit::kOneByOne;
  }
  try {
    const std::size_t limit = ParserNestingLimit();
    bool changed = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const value& item = items.at(i);
      // An item that fails the write check is one write that fails.
      if (limit <= 2 || !ParsesBackWithin(item, limit - 2)) {
        RecordStoreFailure(StoreFailure::Kind::kUnwritable, path, 0);
        continue;
      }
      PutItem(nodes, member, item.at(member).as_string(), item);
      (*put)[i] = true;
      changed = true;
    }
    if (!changed) return BatchEdit::kUnchanged;
    *text = doc.serialize();
    return BatchEdit::kEdited;
  } catch (...) {
    // Lack of memory: nothing is stored.
    put->assign(items.size(), false);
    return BatchEdit::kFailed;
  }
}

}  // namespace internal

namespace {

using web::json::value;

// The edit's outcome: success when nothing is to be written or the write
// succeeds; the write's failure, or a refusal for an edit that failed (its
// cause was recorded when it failed).
fw::Status WriteEdit(const std::wstring& path, internal::TextEdit edit, const std::string& text) {
  if (edit == internal::TextEdit::kUnchanged) return fw::Status::Ok();
  if (edit == internal::TextEdit::kFailed) {
    return fw::Status(fw::Status::Code::kInvalidArgument, 0, "the edit of the store failed");
  }
  // WriteStoreText catches everything it can throw.
  return internal::WriteStoreText(path, kStoreRewriteOpenFlags, text);
}

fw::Status LoadForEdit(const std::wstring& path, std::string* text) {
  return fw::NoExceptionLeaves<fw::Status>(
      fw::Status(fw::Status::Code::kInternal, 0, "the store could not be loaded"),
      [&] { return internal::LoadText(path, kStoreReadLoadFlags, text); });
}

}  // namespace

bool AddItem(std::wstring path, Element element, std::wstring key, const value& item) {
  const utility::string_t member = fw::ToUtf8(key);
  // Throwing access: an item without the member, or not an object, raises.
  const value& item_id = item.at(member);
  if (!item_id.is_string() || item_id.as_string().empty()) return false;
  // One writer at a time, from the read to the write.
  const StoreWriteLock lock(path);
  if (!lock.Held()) return false;

  std::string text;
  if (!LoadForEdit(path, &text).ok()) return false;
  // From here the JSON library's exceptions reach the caller: a node that is
  // neither an object nor null, or an element that is not an array.
  const internal::TextEdit edit =
      internal::AddItemEdit(path, &text, element, member, item_id.as_string(), item, true);
  return WriteEdit(path, edit, text).ok();
}

bool AddComment(std::wstring path, std::wstring annotationId, const value& comment) {
  bool stored = false;
  return AddReply(path, annotationId, comment, &stored);
}

bool AddReply(const std::wstring& path, const std::wstring& annotationId, const value& comment,
              bool* stored, std::string* itemsText) {
  *stored = false;
  const value& comment_id = comment.at(internal::IdKey());
  if (!comment_id.is_string() || comment_id.as_string().empty()) return false;
  const std::wstring reply_id = fw::FromUtf8(comment_id.as_string());

  const StoreWriteLock lock(path);
  if (!lock.Held()) return false;
  std::string text;
  if (!LoadForEdit(path, &text).ok()) return false;
  bool found = false;
  std::string spliced;
  const internal::TextEdit edit =
      internal::AddCommentEdit(path, &text, annotationId, reply_id, comment, &found, true,
                               itemsText != nullptr ? &spliced : nullptr);
  if (edit == internal::TextEdit::kFailed && !found) return false;
  // The write's own result is not part of AddComment's.
  if (edit == internal::TextEdit::kEdited) *stored = WriteEdit(path, edit, text).ok();
  if (*stored && itemsText != nullptr && !spliced.empty()) {
    // The splice already knows where the items stand in what was written.
    *itemsText = std::move(spliced);
  } else if (*stored && itemsText != nullptr) {
    std::vector<std::string> texts;
    if (ElementTextsOf(path, std::move(text), {Element::ReviewItems}, &texts))
      *itemsText = std::move(texts[0]);
  }
  return true;
}

std::vector<bool> AddItems(const std::wstring& path, Element element, const std::wstring& key,
                           const value& items, std::string* itemsText, std::string* reviewsText) {
  std::vector<bool> stored;
  if (!items.is_array() || items.size() == 0) return stored;
  stored.assign(items.size(), false);
  const utility::string_t member = fw::ToUtf8(key);
  auto one_by_one = [&] {
    for (std::size_t i = 0; i < items.size(); ++i) {
      try {
        stored[i] = AddItem(path, element, key, items.at(i));
      } catch (...) {
        // A damaged store node: this item is not stored, the others still are.
      }
    }
    return stored;
  };
  // One writer at a time for the whole batch; AddItem takes the same lock
  // again when the items go one by one.
  const StoreWriteLock lock(path);
  if (!lock.Held()) return stored;
  std::string text;
  std::vector<bool> put;
  internal::BatchEdit edit = internal::BatchEdit::kOneByOne;
  try {
    if (internal::TopLevelKey(element) == nullptr ||
        !internal::LoadText(path, kStoreReadLoadFlags, &text).ok()) {
      return one_by_one();
    }
    edit = internal::AddItemsEdit(path, &text, element, member, items, &put, true);
  } catch (...) {
    // The batch could not be made: the items go one by one, each failing
    // (or not) as it would alone.
    return one_by_one();
  }
  switch (edit) {
    case internal::BatchEdit::kOneByOne:
      return one_by_one();
    case internal::BatchEdit::kEdited:
      if (internal::WriteStoreText(path, kStoreRewriteOpenFlags, text).ok()) {
        stored = std::move(put);
        if (itemsText != nullptr || reviewsText != nullptr) {
          std::vector<std::string> texts;
          if (ElementTextsOf(path, std::move(text), {Element::ReviewItems, Element::Reviews},
                             &texts)) {
            if (itemsText != nullptr) *itemsText = std::move(texts[0]);
            if (reviewsText != nullptr) *reviewsText = std::move(texts[1]);
          }
        }
      }
      return stored;
    default:
      return stored;
  }
}

}  // namespace cache
}  // namespace rs
