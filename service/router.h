// The protocol's routes: matching a request target to a route of Routes()
// (decoding path segments and query values) and calling the matching
// operation of ServiceState.
#ifndef VZ_SERVICE_ROUTER_H_
#define VZ_SERVICE_ROUTER_H_

#include <cpprest/json.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "local_service.h"
#include "service_state.h"

namespace vz {
namespace service {

struct RouteMatch {
  const RouteEntry* route = nullptr;
  std::vector<std::string> params;  // decoded {segments}, in path order
  std::map<std::string, std::string> query;
};

// Finds the route of a request. On failure *error holds the reply: 404
// "no_route" for an unknown path, 405 for a known path with another method,
// 400 for a malformed percent-encoding.
bool MatchRoute(const std::string& method, const std::string& target, RouteMatch* match,
                Reply* error);

// Runs an author or reviewer route on the state. `body` is the parsed
// request body (null when there was none).
Reply Invoke(ServiceState& state, const RouteMatch& match, const web::json::value& body,
             const std::optional<std::string>& idempotency_key);

// Decodes %XY escapes; false on a malformed escape or an encoded NUL.
bool PercentDecode(const std::string& text, std::string* out);

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_ROUTER_H_
