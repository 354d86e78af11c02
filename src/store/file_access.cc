// SkeletonFile, ReadJSONFile and DumpJSONFile: the store document between
// disk and memory.
#include <exception>
#include <utility>

#include "platform/framework/cstring.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/no_exception.h"
#include "platform/utility/text_file.h"
#include "store/cache.h"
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

bool ReadElementText(const std::wstring& path, Element element, std::string* text) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    std::string stored;
    if (!internal::LoadText(path, kStoreReadLoadFlags, &stored).ok()) return false;
    const utility::string_t* key = internal::TopLevelKey(element);
    if (key != nullptr && internal::ElementText(stored, *key, text)) return true;
    fw::Result<value> doc = internal::ParseDocument(path, stored);
    if (!doc.ok()) return false;
    if (key == nullptr) {
      // Read, and nothing taken from it.
      *text = "[]";
      return true;
    }
    std::string().swap(stored);
    *text = doc.value()[*key].serialize();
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
