// One-element changes made on the store's text instead of its parsed tree.
//
// The store is written in the JSON library's compact form. When the text read
// back is exactly that form (IsCompactForm), a change to one member, item or
// reply can be made by replacing or inserting the bytes of that one value:
// the result is byte for byte what parsing the text, changing the tree and
// serialising it again would give. Each Splice* function first checks the
// form and every condition under which the tree-based change would differ
// (members the walkers would insert, nodes that would make the JSON library
// throw, values the write check would refuse); in any such case it answers
// kFallback, leaves the text alone, and the caller takes the tree-based path.
// Not exported.
#ifndef VZ_STORE_SPLICE_H_
#define VZ_STORE_SPLICE_H_

#include <cpprest/json.h>

#include <string>
#include <string_view>
#include <vector>

#include "store/cache.h"

namespace rs {
namespace cache {
namespace internal {

enum class SpliceResult {
  kFallback,   // text untouched; the tree-based change must be made
  kUnchanged,  // text untouched; the tree-based change would not write
  kEdited,     // text changed in place; it is what the tree-based change writes
};

// True when text is one JSON value in exactly the form the JSON library's
// compact serialisation gives for its parse: no white space, object keys in
// strictly ascending order, strings and numbers spelled as the library
// spells them, valid UTF-8, nesting within ParserNestingLimit().
bool IsCompactForm(const std::string& text);

// WriteParam's change: member name of the first node with the id, searched
// as WriteParam searches element.
SpliceResult SpliceWriteParam(std::string* text, Element element, const utility::string_t& id,
                              const utility::string_t& name, const web::json::value& value);

// AddItem's change: item replaces the first node of the element's array whose
// member key is the string id, or is appended.
SpliceResult SpliceAddItem(std::string* text, Element element, const utility::string_t& key,
                           const utility::string_t& id, const web::json::value& item);

// AddItems' change when every node of the element's array is an object
// carrying the member key: each of items in turn replaces the first node
// whose member key is its own (a non-empty string), or is appended. An item
// that fails the write check is left out, (*put)[i] false; the others are
// put, (*put)[i] true. kUnchanged when none is put. items must be an array of
// objects each carrying the member key as a non-empty string.
SpliceResult SpliceAddItems(std::string* text, Element element, const utility::string_t& key,
                            const web::json::value& items, std::vector<bool>* put);

// AddComment's change: comment replaces the reply with replyId, or is
// appended, under the first annotation with annotationId that the walkers
// visit. *found tells whether that annotation was found (kUnchanged when not).
// On kEdited, *itemsText (when not null) is the review items' text in the
// edited text, as ElementText gives it, when the reply's text keeps the
// whole in compact form; otherwise it is left as it was.
SpliceResult SpliceAddComment(std::string* text, const std::wstring& annotationId,
                              const std::wstring& replyId, const web::json::value& comment,
                              bool* found, std::string* itemsText = nullptr);

// Resolution of the first annotation with annotationId that the walkers
// visit: its resolved and dirty members set to true. kEdited (a rewrite, even
// when both were already true) when found, kUnchanged when not. On kEdited,
// *itemsText (when not null) is the review items' text in the edited text,
// as ElementText gives it.
SpliceResult SpliceResolve(std::string* text, const std::wstring& annotationId, bool* found,
                           std::string* itemsText = nullptr);

// DumpJSONFile's change: the top-level member key's value replaced by (or,
// when missing, inserted in key order as) the compact text serialized of a
// value that passes the write check at that place.
SpliceResult SpliceReplaceElement(std::string* text, const utility::string_t& key,
                                  const std::string& serialized);

// The compact text of the top-level member key ("null" when missing) when
// text is an object in compact form; false, *out untouched, otherwise.
bool ElementText(const std::string& text, const utility::string_t& key, std::string* out);

// ElementText for each of keys, into the text out names at the same place,
// with one check of the form; false, every out untouched, when text is not
// an object in compact form (or the two lists differ in length).
bool ElementTexts(const std::string& text, const std::vector<const utility::string_t*>& keys,
                  const std::vector<std::string*>& out);

// ElementTexts of a text the caller gives up: the longest element's text is
// made in *text's own memory, which a megabytes-long store then needs only
// once, and *text is left empty. False, *text and every out untouched, as
// for ElementTexts.
bool TakeElementTexts(std::string* text, const std::vector<const utility::string_t*>& keys,
                      const std::vector<std::string*>& out);

// The text of an array of the nodes of the top-level array key that are each
// the first node with their "id" string and whose own text holds needle, in
// order, when text is an object in compact form whose member key is an
// array (or missing: "null"); false, *out untouched, otherwise.
bool FirstNodesHolding(const std::string& text, const utility::string_t& key,
                       std::string_view needle, std::string* out);

}  // namespace internal
}  // namespace cache
}  // namespace rs

#endif  // VZ_STORE_SPLICE_H_
