// The push of the author's unsent changes (resolutions and replies marked
// dirty) held in the store's review items. Different annotations' changes go
// to the service at the same time, on a few connections; one annotation's
// changes go one after the other, each after the answer to the one before.
// The items end as pushing every change one at a time in store order leaves
// them.
#ifndef VZ_COMPONENT_UNSENT_PUSH_H_
#define VZ_COMPONENT_UNSENT_PUSH_H_

#include <cpprest/json.h>

#include <cstddef>

namespace wn {
class Client;
}  // namespace wn

namespace rs {
namespace detail {

// Requests in flight at most during a push, each on a thread and a
// connection of its own.
inline constexpr std::size_t kMaxPushesInFlight = 8;

// Sends, for every annotation the store's walkers visit in *items (the
// review-items element), its resolution when it is resolved and dirty, then
// each of its replies with an id, a text and dirty true, in store order. A
// resolution the service took is marked sent; a reply it took is replaced by
// the service's comment, marked sent, or dropped when the service's comment
// is already beside it (an earlier answer was lost). Whatever failed stays
// as it was, to be sent at the next push. A reply that lacks its id, text or
// dirty member is taken as sent and skipped; a node that is neither an
// object nor null ends the walk there, with what came before it pushed.
// Returns when every request has ended (each is bounded by the client's
// timeout). Never throws.
void PushUnsentChanges(wn::Client& client, web::json::value* items);

}  // namespace detail
}  // namespace rs

#endif  // VZ_COMPONENT_UNSENT_PUSH_H_
