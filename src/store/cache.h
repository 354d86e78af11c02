// rs::cache: the local review store, one JSON document per project holding the
// author's reviews ("reviews") and review items ("review_items", with their
// annotations and replies). Every operation that touches the file reads it
// whole, works on the parsed document and writes it whole; nothing is kept
// between calls. The functions that write hold the store's writer lock from
// their read to their write (store/store_lock.h), so that writers in other
// processes and threads never lose each other's changes; a lock not had in
// time is a failed write. Readers take no lock.
//
// Writes replace the file atomically, and only with a document that the JSON
// parser reads back (finite numbers, nesting within the parser's limit, valid
// UTF-8); a write refused for either reason returns false and leaves the file
// as it was.
#ifndef VZ_STORE_CACHE_H_
#define VZ_STORE_CACHE_H_

#include <cpprest/json.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "store/store_keys.h"

namespace rs {
namespace cache {

// Selects a part of the store document. Any other value selects nothing.
enum class Element : std::int32_t {
  Reviews = 0,      // the top-level "reviews" array
  ReviewItems = 1,  // the top-level "review_items" array
  Annotations = 2,  // every "annotations" array inside the review items
};

// --- File access ------------------------------------------------------------
// These catch every error and report it only by their result.

// Writes the empty store ({"review_items":[],"reviews":[]}) to path, replacing
// any file there. Failures are silent.
void SkeletonFile(std::wstring path);

// Reads the store and copies its "reviews" (Reviews) or "review_items"
// (ReviewItems) member into *out; a missing member gives null. Other elements
// leave *out as it was. False when the file cannot be loaded or parsed, or its
// top level is neither an object nor null (or out is null).
bool ReadJSONFile(std::wstring path, Element element, web::json::value* out);

// Replaces the selected top-level member with value and writes the store back.
// A missing file is first taken to be the empty store; a damaged one is never
// rebuilt. Other elements rewrite the document as read. True when written.
bool DumpJSONFile(std::wstring path, Element element, const web::json::value& value);

// --- Insertion ----------------------------------------------------------------
// These let the JSON library's exceptions through (see each).

// Stores item in the Reviews or ReviewItems array: it replaces the first node
// whose member key equals item's (exact comparison) or is appended. item's
// member key is read with at(), so an item without it (or not an object)
// throws. An item whose key member is not a non-empty string gives false and
// the file is not read. A node of the array that is neither an object nor null
// throws. Otherwise the result of the write; false when the store cannot be
// read.
bool AddItem(std::wstring path, Element element, std::wstring key, const web::json::value& item);

// Puts the reply comment into the comment array of the first annotation
// (visited by iterateReviewItems / iterateAnnotations) whose id is
// annotationId: it replaces the reply with the same "id" or is appended. The
// reply's "id" is read with at() and throws when missing; a reply id that is
// not a non-empty string gives false. False when the store cannot be read;
// otherwise true, whether or not the annotation was found or the write
// succeeded. The walkers' exceptions reach the caller.
bool AddComment(std::wstring path, std::wstring annotationId, const web::json::value& comment);

// --- Parameters ---------------------------------------------------------------
// address is (node id, member name). Nodes are looked up by their "id" string
// (missing or not a string: the empty id). These catch every error.

// Copies the member of the matching node into *out (null when the node lacks
// it). For Reviews and ReviewItems the first matching node counts; for
// Annotations the first match inside each review item, and the last review
// item holding one wins. No match leaves *out as it was. True once the store
// was read and parsed.
bool ReadParam(std::wstring path, Element element, std::pair<std::wstring, std::wstring> address,
               web::json::value* out);

// Sets the member of the first matching node (for Annotations: across all
// review items, in order) to value and writes the store, but only when the
// value differs. A missing store is not created (false). True unless reading,
// parsing or writing fails.
bool WriteParam(std::wstring path, Element element, std::pair<std::wstring, std::wstring> address,
                const web::json::value& value);

// --- Walkers ------------------------------------------------------------------
// Each walks one array in place, calling the callback for every node that
// qualifies, in order, re-reading the size before each step. A callback that
// returns true stops the walk, which then returns true; otherwise the walk
// returns false. Null elements are skipped. Texts are copies; the nodes and
// child arrays are references into the caller's document. Nothing is caught: a
// node that is neither null nor an object raises the JSON library's exception,
// and an empty callback raises std::bad_function_call at the first qualifying
// node.

using ReviewCallback = std::function<bool(web::json::value& review, std::wstring id,
                                          std::wstring description, bool completed)>;
using ReviewItemCallback = std::function<bool(web::json::value& item, std::wstring localPath,
                                              std::wstring id, web::json::value& annotations)>;
using AnnotationCallback =
    std::function<bool(web::json::value& annotation, std::wstring id, std::wstring text,
                       bool resolved, bool dirty, web::json::value& comments)>;
using CommentCallback =
    std::function<bool(web::json::value& comment, std::wstring id, std::wstring text, bool dirty)>;

// Reviews with a non-empty id and description. Members are read with the
// inserting operator[]: a review lacking one gains it as null.
bool iterateReviews(web::json::value& reviews, ReviewCallback callback);

// Review items with a non-empty data.local_path and id and an array of
// annotations. Inserting member access, as for iterateReviews.
bool iterateReviewItems(web::json::value& items, ReviewItemCallback callback);

// Annotations with a non-empty id and text and an array of comments.
// Inserting member access, as for iterateReviews.
bool iterateAnnotations(web::json::value& annotations, AnnotationCallback callback);

// Replies with a non-empty id and text. "id", "text" and "dirty" are read with
// at(): a reply lacking one raises the JSON library's exception.
bool iterateComments(web::json::value& comments, CommentCallback callback);

}  // namespace cache
}  // namespace rs

#endif  // VZ_STORE_CACHE_H_
