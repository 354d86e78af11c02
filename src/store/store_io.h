// Internal steps shared by the rs::cache operations: loading and parsing the
// store file, the write check, and writing a document back. Not exported.
#ifndef VZ_STORE_STORE_IO_H_
#define VZ_STORE_STORE_IO_H_

#include <cpprest/json.h>

#include <cstddef>
#include <string>

#include "platform/framework/status.h"
#include "store/cache.h"

namespace rs {
namespace cache {
namespace internal {

// The store keys as the JSON library's texts, converted once.
const utility::string_t& ReviewsKey();
const utility::string_t& ReviewItemsKey();
const utility::string_t& AnnotationsKey();
const utility::string_t& IdKey();

// The top-level member an element names, or null for Annotations and values
// outside the enumeration.
const utility::string_t* TopLevelKey(Element element);

// The document SkeletonFile writes.
web::json::value SkeletonDocument();

// Loads the text of the store file at path (LoadFromFile with flags). The
// failure, also recorded (LastStoreFailure), when loading fails.
fw::Status LoadText(const std::wstring& path, unsigned int flags, std::string* text);

// Parses the text of the store at path. Text that is not JSON is a
// corruption failure, recorded (LastStoreFailure) with the parser's words; a
// top level that is neither an object nor null is recorded the same way but
// still given, as the document it is: each caller's own member access
// refuses it where it must. Never throws.
fw::Result<web::json::value> ParseDocument(const std::wstring& path, const std::string& text);

// Loads the file at path (LoadFromFile with flags) and parses it: the
// failure of the load or of the parse (ParseDocument), both recorded
// (LastStoreFailure). Never throws.
fw::Result<web::json::value> LoadDocument(const std::wstring& path, unsigned int flags);

// The deepest nesting of arrays and objects that the JSON parser accepts
// (a top-level array counts 1), found once by asking the parser itself.
std::size_t ParserNestingLimit();

// True when the compact serialisation of doc parses back to an equal
// document: every number is finite, every text and key is valid UTF-8, and
// nesting stays within ParserNestingLimit(). One walk of the document.
bool ParsesBack(const web::json::value& doc);

// As ParsesBack for a value inside depth_left more levels of nesting (the
// value's own array or object takes one).
bool ParsesBackWithin(const web::json::value& node, std::size_t depth_left);

// The one atomic writer of the store: replaces the store file at path with
// text (UTF-8, no byte-order mark) under the store's writer lock (taken here
// again, re-entrantly: the caller holds it for its whole read-modify-write,
// see store_lock.h). Refuses a store file that is a symbolic link leading
// out of its folder; writes through one fixed temporary file beside the
// store (removing one a killed writer left), flushes it and renames it over
// the store. flags are the open flags (kStoreRewriteOpenFlags,
// kStoreCreateOpenFlags). The failure of the first step that fails, the
// store untouched and the failure recorded (LastStoreFailure). Never throws.
fw::Status WriteStoreText(const std::wstring& path, unsigned int flags,
                          const utility::string_t& text);

// Checks doc with ParsesBack, then replaces the file at path with its compact
// serialisation (Open with flags and UTF-8 without byte-order mark, one
// WriteString, Close). The failure, the file untouched, when the check, the
// open or the write fails. May throw what the JSON library or the allocator
// throws.
fw::Status WriteDocument(const std::wstring& path, unsigned int flags, const web::json::value& doc);

// As WriteDocument for doc with its member key set to replacement (added in
// key order when missing), without copying replacement into doc: the bytes
// are those of the edited document's compact serialisation. doc must be an
// object or null; anything else is refused (not recorded).
fw::Status WriteDocumentReplacing(const std::wstring& path, unsigned int flags,
                                  const web::json::value& doc, const utility::string_t& key,
                                  const web::json::value& replacement);

// The member key of node, or null when node is null or lacks it. Throws
// web::json::json_exception when node is neither null nor an object. Never
// inserts.
web::json::value* FindMember(web::json::value& node, const utility::string_t& key);

}  // namespace internal
}  // namespace cache
}  // namespace rs

#endif  // VZ_STORE_STORE_IO_H_
