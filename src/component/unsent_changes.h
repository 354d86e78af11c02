// The author's changes that the store holds but the service does not have
// yet (a resolution or a reply marked dirty), carried over when a review
// item fetched from the service replaces the stored one. Without this a
// refresh that follows a failed push would drop the change before it could
// be sent again.
#ifndef VZ_COMPONENT_UNSENT_CHANGES_H_
#define VZ_COMPONENT_UNSENT_CHANGES_H_

#include <cpprest/json.h>

#include <string>

namespace rs {
namespace detail {

// Into each annotation of *fetched that the stored item also holds (same
// id): a resolution the store has not sent yet ("resolved" and "dirty" both
// true) unless the service already has the annotation resolved, and every
// reply the store has not sent yet (a non-empty "id" and "text", "dirty"
// true) that the fetched annotation lacks, appended in store order.
// Annotations the service no longer holds are not brought back. Returns
// false when an unsent change had nowhere to go because the fetched item is
// malformed (its annotations not an array, an annotation that is not an
// object with a string id, or the matching annotation's replies not an
// array): the caller then keeps the stored item rather than lose the change.
// Never throws.
bool CarryUnsentChanges(const web::json::value& stored, web::json::value* fetched);

// The stored review item (in the review-items array items) whose "id" is id;
// null when there is none or items is not an array. A reference into items
// (or to a null value that lives for good), not a copy: a refresh looks up
// every item of a large store. Never throws.
const web::json::value& FindStoredItem(const web::json::value& items, const utility::string_t& id);

}  // namespace detail
}  // namespace rs

#endif  // VZ_COMPONENT_UNSENT_CHANGES_H_
