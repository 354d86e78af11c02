// The local review service's data as it is loaded at start-up, on any bytes.
// What must hold:
// - nothing throws;
// - data that is refused leaves the state as it was, with a reason;
// - data that is taken reloads: the state saves data that loads into a
//   state saving the same data;
// - a state loaded from any accepted data answers the read requests of its
//   own reviews and items without a 5xx and without throwing.
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/service_support.h"
#include "router.h"

namespace {

// The ids the data names at its top levels, looked up once each.
constexpr std::size_t kLookupLimit = 16;

void RequireAnswers(vz::service::ServiceState& state, const std::string& method,
                    const std::string& target) {
  vz::service::RouteMatch match;
  vz::service::Reply reply;
  if (!vz::service::MatchRoute(method, target, &match, &reply)) return;
  reply = vz::service::Invoke(state, match, web::json::value(), std::nullopt);
  VZ_REQUIRE(reply.status >= 200 && reply.status < 500);
}

std::string Encoded(const std::string& segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  web::json::value doc;
  if (!fw::ParseJson(std::string(reinterpret_cast<const char*>(data), size), &doc)) return 0;
  vz::service::ServiceState state = vz_fuzz::SeededState();
  const std::string before = state.ToJson().serialize();
  std::string error;
  if (!state.FromJson(doc, &error)) {
    VZ_REQUIRE(!error.empty());
    VZ_REQUIRE(state.ToJson().serialize() == before);
    return 0;
  }
  vz_fuzz::RequireReloads(state);

  RequireAnswers(state, "GET", "/api/v1/orgs/" + Encoded(state.org_id()) + "/reviews/sent");
  RequireAnswers(state, "GET", "/api/v1/users/me");
  RequireAnswers(state, "GET", "/api/v1/reviewers");
  std::size_t asked = 0;
  const web::json::value reviews = state.reviews();
  for (std::size_t i = 0; i < reviews.size() && asked < kLookupLimit; ++i, ++asked) {
    const web::json::value& id = reviews.at(i).at("id");
    if (id.is_string() && !id.as_string().empty()) {
      RequireAnswers(state, "GET", "/api/v1/reviews/" + Encoded(id.as_string()) + "/items");
    }
  }
  const web::json::value items = state.review_items();
  for (std::size_t i = 0; i < items.size() && asked < kLookupLimit; ++i, ++asked) {
    const web::json::value& id = items.at(i).at("id");
    if (id.is_string() && !id.as_string().empty()) {
      RequireAnswers(state, "GET", "/api/v1/review-items/" + Encoded(id.as_string()));
    }
  }
  return 0;
}
