// Shared by the service targets: a service state seeded with one review of
// two documents (ids rv-1, ri-2, ri-3, each document at version 1) and one
// annotation (an-4) with a reply (cm-5), the way tests and the demo start
// one, and the check that a state reloads from its own data.
#ifndef VZ_FUZZ_SERVICE_SUPPORT_H_
#define VZ_FUZZ_SERVICE_SUPPORT_H_

#include <cpprest/json.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "local_service.h"
#include "platform/framework/json_parse.h"
#include "service_state.h"

namespace vz_fuzz {

inline const vz::service::ServiceState& SeededState() {
  static const vz::service::ServiceState state = [] {
    vz::service::ServiceState s{vz::service::ServiceOptions()};
    vz::service::SeedReview seed;
    seed.description = "Chapter review";
    seed.project_path = "/projects/book";
    vz::service::SeedItem first;
    first.subject_id = "review_upload_t/ch1.html";
    first.local_path = "/projects/book/ch1.html";
    first.file_label = "ch1.html";
    first.content = "<p>One <b>two</b> three.</p>";
    vz::service::SeedItem second = first;
    second.subject_id = "review_upload_t/ch2.html";
    second.local_path = "/projects/book/ch2.html";
    second.file_label = "ch2.html";
    second.content = "<p>Four.</p>";
    seed.items = {first, second};
    VZ_REQUIRE(s.Seed(seed).ok());
    web::json::value bookmark;
    VZ_REQUIRE(fw::ParseJson(
        R"({"start_data":[0,0],"start_offset":0,"end_data":[0,0],"end_offset":3})", &bookmark));
    web::json::value annotation = web::json::value::object();
    annotation["type"] = web::json::value::string("comment");
    annotation["text"] = web::json::value::string("Why?");
    annotation["quote"] = web::json::value::string("One");
    annotation["bookmark"] = bookmark;
    VZ_REQUIRE(s.ReviewerAddAnnotation("ri-2", annotation).ok());
    web::json::value reply = web::json::value::object();
    reply["text"] = web::json::value::string("Because.");
    VZ_REQUIRE(s.ReviewerAddReply("an-4", reply).ok());
    s.TakeChanged();
    return s;
  }();
  return state;
}

// The state's data, serialised as it is saved, must parse and load into a
// fresh state that saves the same data.
inline void RequireReloads(const vz::service::ServiceState& state) {
  const web::json::value data = state.ToJson();
  const std::string text = data.serialize();
  web::json::value parsed;
  VZ_REQUIRE(fw::ParseJson(text, &parsed));
  vz::service::ServiceState reloaded{vz::service::ServiceOptions()};
  std::string error;
  VZ_REQUIRE(reloaded.FromJson(parsed, &error));
  VZ_REQUIRE(reloaded.ToJson().serialize() == text);
}

}  // namespace vz_fuzz

#endif  // VZ_FUZZ_SERVICE_SUPPORT_H_
