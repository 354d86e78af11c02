// Requests to the local review service, handled in-process by its router and
// state as the HTTP server hands them over (no sockets). The input is up to
// eight requests separated by a line "--"; each is a line "METHOD TARGET
// [IDEMPOTENCY-KEY]" followed by the body. They run in order on a state
// seeded with one review (see service_support.h). What must hold for every
// request, however malformed:
// - routing answers a 4xx or a route; handling throws nothing (the server
//   would turn an exception into a 500);
// - no answer is a 5xx, and every answer's body is an object or array that
//   the client can parse again;
// - after the requests the state's data reloads into an equal state.
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/service_support.h"
#include "router.h"

namespace {

constexpr std::size_t kMaxRequests = 8;

struct Request {
  std::string method;
  std::string target;
  std::optional<std::string> idempotency_key;
  std::string body;
};

std::vector<Request> SplitRequests(const std::string& input) {
  std::vector<Request> requests;
  std::size_t start = 0;
  while (start <= input.size() && requests.size() < kMaxRequests) {
    std::size_t end = input.find("\n--\n", start);
    if (end == std::string::npos) end = input.size();
    const std::string part = input.substr(start, end - start);
    start = end + 4;
    const std::size_t eol = part.find('\n');
    const std::string line = part.substr(0, eol);
    Request request;
    request.body = eol == std::string::npos ? std::string() : part.substr(eol + 1);
    const std::size_t space = line.find(' ');
    request.method = line.substr(0, space);
    if (space != std::string::npos) {
      const std::size_t second = line.find(' ', space + 1);
      request.target = line.substr(space + 1, second - space - 1);
      if (second != std::string::npos) request.idempotency_key = line.substr(second + 1);
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

void RequireSound(const vz::service::Reply& reply) {
  VZ_REQUIRE(reply.status >= 200 && reply.status < 500);
  VZ_REQUIRE(reply.body.is_object() || reply.body.is_array());
  web::json::value back;
  VZ_REQUIRE(fw::ParseJson(reply.body.serialize(), &back));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vz::service::ServiceState state = vz_fuzz::SeededState();
  for (const Request& request :
       SplitRequests(std::string(reinterpret_cast<const char*>(data), size))) {
    vz::service::RouteMatch match;
    vz::service::Reply reply;
    if (!vz::service::MatchRoute(request.method, request.target, &match, &reply)) {
      RequireSound(reply);
      VZ_REQUIRE(reply.status >= 400);
      continue;
    }
    // The test hooks under /control/ belong to the server, not the state.
    if (request.target.compare(0, 9, "/control/") == 0) continue;
    web::json::value body;
    if (!request.body.empty() && !fw::ParseJson(request.body, &body)) continue;
    RequireSound(vz::service::Invoke(state, match, body, request.idempotency_key));
  }
  vz_fuzz::RequireReloads(state);
  return 0;
}
