// The local review service's data as it is read at start-up, in memory, on
// any JSON: an object is a JSON data file of earlier versions, imported once
// into the database; an array is taken as stored rows, each
// [kind, id, parent, sequence, JSON text] with kind one of "setting",
// "review", "item", "annotation", "comment", "cart", "checked_out", as a
// damaged or hand-edited database hands them over. What must hold:
// - nothing throws, and data that is refused leaves the state as it was;
// - an imported data file reloads: the rows it becomes restore a state
//   holding the same reviews, items, counts and organisation;
// - a state restored from any rows it takes answers every read of its
//   reviews and items without a 5xx.
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "fuzz/service_support.h"
#include "router.h"
#include "service_state.h"
#include "storage.h"

namespace {

using vz::service::ServiceState;
using vz::service::StateRows;
using vz::service::StoredDoc;

// Reads per restored state: one per review and item, up to this many.
constexpr std::size_t kReadLimit = 16;

std::string Shot(const ServiceState& state) {
  const vz::service::Counts counts = state.counts();
  return state.reviews().serialize() + "\n" + state.review_items().serialize() + "\n" +
         std::to_string(counts.reviews) + " " + std::to_string(counts.review_items) + " " +
         std::to_string(counts.annotations) + " " + std::to_string(counts.comments) + " " +
         std::to_string(counts.files) + "\n" + state.org_id();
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

void RequireAnswers(ServiceState& state, const std::string& target) {
  vz::service::RouteMatch match;
  vz::service::Reply reply;
  if (!vz::service::MatchRoute("GET", target, &match, &reply)) return;
  reply = vz::service::Invoke(state, match, web::json::value(), std::nullopt);
  VZ_REQUIRE(reply.status >= 200 && reply.status < 500);
}

void RequireReadable(ServiceState& state) {
  RequireAnswers(state, "/api/v1/orgs/" + Encoded(state.org_id()) + "/reviews/sent");
  RequireAnswers(state, "/api/v1/users/me");
  RequireAnswers(state, "/api/v1/reviewers");
  std::size_t asked = 0;
  const web::json::value reviews = state.reviews();
  for (std::size_t i = 0; i < reviews.size() && asked < kReadLimit; ++i, ++asked) {
    const web::json::value& review = reviews.at(i);
    if (review.has_field("id") && review.at("id").is_string()) {
      RequireAnswers(state, "/api/v1/reviews/" + Encoded(review.at("id").as_string()) + "/items");
    }
  }
  const web::json::value items = state.review_items();
  for (std::size_t i = 0; i < items.size() && asked < kReadLimit; ++i, ++asked) {
    const web::json::value& item = items.at(i);
    if (item.has_field("id") && item.at("id").is_string()) {
      RequireAnswers(state, "/api/v1/review-items/" + Encoded(item.at("id").as_string()));
    }
  }
}

std::string TextAt(const web::json::value& row, std::size_t i) {
  if (i >= row.size() || !row.at(i).is_string()) return std::string();
  return row.at(i).as_string();
}

StateRows RowsOf(const web::json::value& list) {
  StateRows rows;
  for (const web::json::value& row : list.as_array()) {
    if (!row.is_array()) continue;
    const std::string kind = TextAt(row, 0);
    StoredDoc doc;
    doc.id = TextAt(row, 1);
    doc.parent = TextAt(row, 2);
    if (row.size() > 3 && row.at(3).is_integer()) doc.seq = row.at(3).as_number().to_int64();
    doc.json = TextAt(row, 4);
    if (kind == "setting") rows.settings.emplace_back(doc.id, doc.json);
    if (kind == "review") rows.reviews.push_back(doc);
    if (kind == "item") rows.items.push_back(doc);
    if (kind == "annotation") rows.annotations.push_back(doc);
    if (kind == "comment") rows.comments.push_back(doc);
    if (kind == "cart") rows.carts.push_back(doc);
    if (kind == "checked_out") rows.checked_out.push_back(doc.id);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  web::json::value doc;
  if (!fw::ParseJson(std::string(reinterpret_cast<const char*>(data), size), &doc)) return 0;
  const vz::service::ServiceOptions options = vz_fuzz::FuzzServiceOptions(std::string());
  ServiceState state(options);
  const std::string fresh = Shot(state);
  std::string error;

  if (doc.is_array()) {
    if (!state.Restore(RowsOf(doc), &error)) {
      VZ_REQUIRE(!error.empty() && Shot(state) == fresh);
      return 0;
    }
    RequireReadable(state);
    return 0;
  }

  if (!state.FromJson(doc, &error)) {
    VZ_REQUIRE(!error.empty() && Shot(state) == fresh);
    return 0;
  }
  StateRows rows;
  // Rows that would not read back are never stored: the import fails.
  if (!state.TakeChanges(&rows)) return 0;
  ServiceState reloaded(options);
  const bool restored = reloaded.Restore(rows, &error);
  if (!restored) std::fprintf(stderr, "restoring the imported rows: %s\n", error.c_str());
  VZ_REQUIRE(restored);
  if (Shot(reloaded) != Shot(state)) {
    std::fprintf(stderr, "imported:\n%s\nreloaded:\n%s\n", Shot(state).c_str(),
                 Shot(reloaded).c_str());
  }
  VZ_REQUIRE(Shot(reloaded) == Shot(state));
  RequireReadable(reloaded);
  return 0;
}
