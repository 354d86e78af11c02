// SkeletonFile, ReadJSONFile and DumpJSONFile: the store document between
// disk and memory.
#include <exception>
#include <utility>

#include "platform/framework/cstring.h"
#include "platform/utility/text_file.h"
#include "store/cache.h"
#include "store/store_io.h"
#include "store/store_lock.h"

namespace rs {
namespace cache {

using web::json::value;

void SkeletonFile(std::wstring path) {
  try {
    StoreWriteLock lock(path);
    if (!lock.Held()) return;
    internal::WriteDocument(path, kStoreCreateOpenFlags, internal::SkeletonDocument());
  } catch (...) {
    // Creating the empty store reports nothing; a caller finds out on its
    // next read.
  }
}

bool ReadJSONFile(std::wstring path, Element element, value* out) {
  if (out == nullptr) return false;
  try {
    value doc;
    if (!internal::LoadDocument(path, kStoreReadLoadFlags, &doc)) return false;
    if (const utility::string_t* key = internal::TopLevelKey(element)) {
      // The inserting operator turns a missing member into null (and raises
      // for a top level that is neither an object nor null). The document is
      // thrown away, so its member is moved rather than copied.
      *out = std::move(doc[*key]);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool DumpJSONFile(std::wstring path, Element element, const value& new_value) {
  try {
    // One writer at a time, from the read to the write.
    StoreWriteLock lock(path);
    if (!lock.Held()) return false;
    value doc;
    if (!FileExist(CString(path))) {
      // A missing store starts as the empty one. It is built here rather than
      // written first, so that a write refused below leaves no file behind and
      // the store appears in one step.
      doc = internal::SkeletonDocument();
    } else if (!internal::LoadDocument(path, kStoreReadWriteLoadFlags, &doc)) {
      return false;
    }
    const utility::string_t* key = internal::TopLevelKey(element);
    if (key == nullptr) return internal::WriteDocument(path, kStoreRewriteOpenFlags, doc);
    // Serialised around the caller's value rather than copying it into the
    // document: for a large element the copy costs a third of the write.
    return internal::WriteDocumentReplacing(path, kStoreRewriteOpenFlags, doc, *key, new_value);
  } catch (...) {
    return false;
  }
}

}  // namespace cache
}  // namespace rs
