// SkeletonFile, ReadJSONFile and DumpJSONFile: the store document between
// disk and memory.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/no_exception.h"
#include "platform/utility/text_file.h"
#include "store/cache.h"
#include "store/compact_parse.h"
#include "store/splice.h"
#include "store/store_edits.h"
#include "store/store_io.h"
#include "store/store_lock.h"

namespace rs {
namespace cache {

using web::json::value;

void SkeletonFile(std::wstring path) {
  // Creating the empty store reports nothing; a caller finds out on its
  // next read.
  fw::NoExceptionLeaves([&] {
    StoreWriteLock lock(path);
    if (!lock.Held()) return;
    internal::WriteDocument(path, kStoreCreateOpenFlags, internal::SkeletonDocument());
  });
}

bool ReadJSONFile(std::wstring path, Element element, value* out) {
  if (out == nullptr) return false;
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    fw::Result<value> doc = internal::LoadDocument(path, kStoreReadLoadFlags);
    if (!doc.ok()) return false;
    if (const utility::string_t* key = internal::TopLevelKey(element)) {
      // The inserting operator turns a missing member into null (and raises
      // for a top level that is neither an object nor null). The document is
      // thrown away, so its member is moved rather than copied.
      *out = std::move(doc.value()[*key]);
    }
    return true;
  });
}

namespace {

// DumpJSONFile's steps; their first failure.
fw::Status DumpElement(const std::wstring& path, Element element, const value& new_value) {
  {
    // One writer at a time, from the read to the write.
    StoreWriteLock lock(path);
    FW_RETURN_IF_ERROR(lock.status());
    value doc;
    const utility::string_t* key = internal::TopLevelKey(element);
    if (!FileExist(CString(path))) {
      // A missing store starts as the empty one. It is built here rather than
      // written first, so that a write refused below leaves no file behind and
      // the store appears in one step.
      doc = internal::SkeletonDocument();
    } else {
      std::string text;
      FW_RETURN_IF_ERROR(internal::LoadText(path, kStoreReadWriteLoadFlags, &text));
      // In the store's own form the element is replaced in the text, without
      // parsing the rest; the bytes are those written below.
      const std::size_t limit = internal::ParserNestingLimit();
      if (key != nullptr && limit > 1 && internal::ParsesBackWithin(new_value, limit - 1) &&
          internal::SpliceReplaceElement(&text, *key, new_value.serialize()) ==
              internal::SpliceResult::kEdited) {
        return internal::WriteStoreText(path, kStoreRewriteOpenFlags, text);
      }
      fw::Result<value> parsed = internal::ParseDocument(path, text);
      FW_RETURN_IF_ERROR(parsed.status());
      doc = std::move(parsed.value());
    }
    if (key == nullptr) return internal::WriteDocument(path, kStoreRewriteOpenFlags, doc);
    // Serialised around the caller's value rather than copying it into the
    // document: for a large element the copy costs a third of the write.
    return internal::WriteDocumentReplacing(path, kStoreRewriteOpenFlags, doc, *key, new_value);
  }
}

}  // namespace

bool DumpJSONFile(std::wstring path, Element element, const value& new_value) {
  return fw::NoExceptionLeaves<bool>(false,
                                     [&] { return DumpElement(path, element, new_value).ok(); });
}

bool ElementTextsOf(const std::wstring& path, std::string text,
                    const std::vector<Element>& elements, std::vector<std::string>* texts) {
  if (texts == nullptr) return false;
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    std::vector<std::string> found(elements.size());
    std::vector<const utility::string_t*> keys;
    std::vector<std::string*> out;
    bool every_key = true;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const utility::string_t* key = internal::TopLevelKey(elements[i]);
      every_key = every_key && key != nullptr;
      keys.push_back(key);
      out.push_back(&found[i]);
    }
    // In the store's own form each element's text is taken as it stands,
    // with one check of the form for all of them.
    if (!every_key || !internal::TakeElementTexts(&text, keys, out)) {
      fw::Result<value> doc = internal::ParseDocument(path, text);
      if (!doc.ok()) return false;
      for (std::size_t i = 0; i < elements.size(); ++i) {
        // Read, and nothing taken from it, for an element without a member.
        found[i] = keys[i] == nullptr ? "[]" : doc.value()[*keys[i]].serialize();
      }
    }
    *texts = std::move(found);
    return true;
  });
}

bool ReadElementTexts(const std::wstring& path, const std::vector<Element>& elements,
                      std::vector<std::string>* texts) {
  if (texts == nullptr) return false;
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    std::string stored;
    if (!internal::LoadText(path, kStoreReadLoadFlags, &stored).ok()) return false;
    return ElementTextsOf(path, std::move(stored), elements, texts);
  });
}

bool ReadElementText(const std::wstring& path, Element element, std::string* text) {
  if (text == nullptr) return false;
  std::vector<std::string> texts;
  if (!ReadElementTexts(path, {element}, &texts)) return false;
  *text = std::move(texts[0]);
  return true;
}

bool ReadReviewItemsWithTexts(const std::wstring& path, value* items, std::string* itemsText,
                              std::string* reviewsText, const ReviewItemParsed& parsed) {
  if (items == nullptr || itemsText == nullptr || reviewsText == nullptr) return false;
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    std::string stored;
    if (!internal::LoadText(path, kStoreReadLoadFlags, &stored).ok()) return false;
    std::string items_text;
    std::string reviews_text;
    value tree;
    if (internal::TakeElementTexts(&stored, {&internal::ReviewItemsKey(), &internal::ReviewsKey()},
                                   {&items_text, &reviews_text})) {
      std::string().swap(stored);
      // Text in the store's own form parses, to what parsing the whole
      // document gives for the member.
      if (!internal::ParseCompact(items_text, &tree, internal::kParallelParseBytes, parsed)) {
        return false;
      }
    } else {
      fw::Result<value> parsed_doc = internal::ParseDocument(path, stored);
      if (!parsed_doc.ok()) return false;
      std::string().swap(stored);
      value& doc = parsed_doc.value();
      // The inserting operator, as ReadJSONFile reads: a missing member is
      // null, and a top level that is neither an object nor null raises.
      value& member = doc[internal::ReviewItemsKey()];
      items_text = member.serialize();
      reviews_text = doc[internal::ReviewsKey()].serialize();
      tree = std::move(member);
    }
    *items = std::move(tree);
    *itemsText = std::move(items_text);
    *reviewsText = std::move(reviews_text);
    return true;
  });
}

bool ReadNodesHolding(const std::wstring& path, Element element, const std::string& needle,
                      value* out) {
  if (out == nullptr) return false;
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    std::string stored;
    if (!internal::LoadText(path, kStoreReadLoadFlags, &stored).ok()) return false;
    const utility::string_t* key = internal::TopLevelKey(element);
    std::string nodes;
    if (key != nullptr && internal::FirstNodesHolding(stored, *key, needle, &nodes)) {
      std::string().swap(stored);
      // Text in the store's own form parses.
      return fw::ParseJson(nodes, out);
    }
    fw::Result<value> doc = internal::ParseDocument(path, stored);
    if (!doc.ok()) return false;
    if (key != nullptr) *out = std::move(doc.value()[*key]);
    return true;
  });
}

}  // namespace cache
}  // namespace rs
