// Store changes the component makes beside the exported rs::cache operations,
// each in one read and (at most) one write of the store. Not exported.
#ifndef VZ_STORE_STORE_EDITS_H_
#define VZ_STORE_STORE_EDITS_H_

#include <cpprest/json.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "store/cache.h"

namespace rs {
namespace cache {

// AddComment, also telling in *stored whether the reply was written (the
// annotation found and the write done). Once written, *itemsText (when not
// null) is what ReadElementText of the review items reads from the file just
// written, taken from the text in hand rather than read again. Throws what
// AddComment throws.
bool AddReply(const std::wstring& path, const std::wstring& annotationId,
              const web::json::value& comment, bool* stored, std::string* itemsText = nullptr);

// Sets resolved and dirty to true on the first annotation with the id that
// the walkers visit in the review items. True once written; false when the
// store cannot be read, the annotation is not found or the write fails.
// Once written, *itemsText (when not null) is as for AddReply.
bool ResolveStoredAnnotation(const std::wstring& path, const std::wstring& annotationId,
                             std::string* itemsText = nullptr);

// What calling AddItem(path, element, key, item) for each node of the array
// items in turn leaves in the file, in one read and one write; for each node,
// whether it was stored (AddItem's result, false where it threw). Every item
// must carry the member key as a non-empty string. When the stored array
// holds a node that is not an object carrying the member, the items are
// stored one by one with AddItem instead.
// Once the batch was written in one pass, *itemsText and *reviewsText (each
// when not null) are what ReadElementText of the review items and of the
// reviews reads from the file just written, taken from the text in hand;
// otherwise they are left as they were.
std::vector<bool> AddItems(const std::wstring& path, Element element, const std::wstring& key,
                           const web::json::value& items, std::string* itemsText = nullptr,
                           std::string* reviewsText = nullptr);

// The compact text of what ReadJSONFile(path, element, &out) puts into an
// out that starts as an empty array ("[]" for an element other than 0 and
// 1); false when the store cannot be read. In the store's own form the
// element's text is taken as it stands, without parsing.
bool ReadElementText(const std::wstring& path, Element element, std::string* text);

// ReadElementText for each of elements in one read of the store:
// (*texts)[i] for elements[i]. False, *texts untouched, when the store
// cannot be read.
bool ReadElementTexts(const std::wstring& path, const std::vector<Element>& elements,
                      std::vector<std::string>* texts);

// What ReadElementTexts gives when the store file holds text (a text just
// written, for one): the store is not read. path names the store in the
// failure records of a text that does not parse. The longest element's text
// is made in text's own memory: a caller done with its text moves it in.
bool ElementTextsOf(const std::wstring& path, std::string text,
                    const std::vector<Element>& elements, std::vector<std::string>* texts);

// ReadJSONFile(path, ReviewItems, items) together with, from the same one
// read, what ReadElementTexts gives for the review items and the reviews.
// In the store's own form only the review items' text is parsed, and
// parsed (when given) sees each review item as the parse on threads makes it
// with its index and the number of items, on whichever thread parsed it. It
// must be safe on several threads at once. False, nothing set, where
// ReadJSONFile fails.
using ReviewItemParsed =
    std::function<void(std::size_t index, std::size_t count, const web::json::value& item)>;
bool ReadReviewItemsWithTexts(const std::wstring& path, web::json::value* items,
                              std::string* itemsText, std::string* reviewsText,
                              const ReviewItemParsed& parsed = nullptr);

// What ReadJSONFile(path, element, out) gives, less the nodes a look-up by
// "id" string never reaches (a node after the first with its id, a node
// without one) and those whose compact text lacks needle: in the store's own
// form these are left out without being parsed; otherwise the whole element
// is read as ReadJSONFile reads it. For finding the few stored nodes that
// hold something (a member marked "dirty":true) in a large store.
bool ReadNodesHolding(const std::wstring& path, Element element, const std::string& needle,
                      web::json::value* out);

}  // namespace cache
}  // namespace rs

#endif  // VZ_STORE_STORE_EDITS_H_
