// A running local service on an ephemeral loopback port and a small
// cpprestsdk HTTP caller for the tests of the service.
#ifndef VZ_TESTS_SERVICE_SERVICE_FIXTURE_H_
#define VZ_TESTS_SERVICE_SERVICE_FIXTURE_H_

#include <cpprest/http_client.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "local_service.h"

namespace vz {
namespace service {
namespace testing {

// Starts a fresh local service before each test and gives tests two ways to reach it: real HTTP
// through Call, and direct calls on service_ that skip the client. Get and Send supply the running
// service's base URL and leave the rest to Call, which reports a transport failure as status 0
// instead of throwing. This token is set on the service in StartService and sent by Call as the
// default credential, so the two sides match. An item must be seeded before AddAnnotation can use
// its id.
inline const std::string kToken = "tok-3f9a1c7e-secret";

struct HttpResult {
  unsigned status = 0;  // 0: no reply (connection dropped, timeout)
  // Stays null when the reply is empty or is not JSON; text then still holds what arrived.
  web::json::value body;
  std::string text;
  // A missing or non-string member gives an empty string, so a test sees a failed comparison
  // rather than an exception.
  std::string error(const std::string& key = "error") const {
    return body.is_object() && body.has_field(key) && body.at(key).is_string()
               ? body.at(key).as_string()
               : std::string();
  }
};

struct CallOptions {
  std::optional<std::string> authorization;  // header value; unset: "Bearer <kToken>"
  // Takes precedence over authorization: when true, no Authorization header is sent by default.
  bool no_authorization = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds timeout{10000};
};

// Sends one request to base_url + target (target already percent-encoded).
inline HttpResult Call(const std::string& base_url, const std::string& method,
                       const std::string& target,
                       const std::optional<web::json::value>& body = std::nullopt,
                       const CallOptions& options = CallOptions()) {
  web::http::client::http_client_config config;
  config.set_timeout(options.timeout);
  web::http::client::http_client client(base_url, config);
  web::http::http_request request(method);
  request.set_request_uri(target);
  if (!options.no_authorization) {
    request.headers().add("Authorization", options.authorization.value_or("Bearer " + kToken));
  }
  for (const auto& [name, val] : options.headers) request.headers().add(name, val);
  if (body) request.set_body(*body);
  HttpResult result;
  try {
    web::http::http_response response = client.request(request).get();
    result.status = response.status_code();
    result.text = response.extract_string(true).get();
    std::error_code ec;
    // The error_code overload keeps a non-JSON body from throwing; an exception here would end in
    // the catch and replace a real status with 0.
    if (!result.text.empty()) result.body = web::json::value::parse(result.text, ec);
  } catch (const std::exception&) {
    // The status may already be set when reading the body fails, so it is cleared again.
    result.status = 0;
  }
  return result;
}

inline web::json::value Json(const std::string& text) { return web::json::value::parse(text); }

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { StartService(ServiceOptions{}); }

  void StartService(ServiceOptions options) {
    options.token = kToken;
    // A test may call this again with other options; the new service then replaces the one from
    // SetUp, along with its data.
    service_ = std::make_unique<LocalService>(std::move(options));
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
    ASSERT_NE(service_->port(), 0);
  }

  HttpResult Get(const std::string& target, const CallOptions& o = CallOptions()) {
    return Call(service_->base_url(), "GET", target, std::nullopt, o);
  }
  HttpResult Send(const std::string& method, const std::string& target,
                  const std::optional<web::json::value>& body = std::nullopt,
                  const CallOptions& o = CallOptions()) {
    return Call(service_->base_url(), method, target, body, o);
  }

  // A review with one item on "up/doc.html" (one version stored).
  std::pair<std::string, std::string> SeedOneItem(const std::string& content = "<p>v1</p>") {
    SeedReview seed;
    seed.description = "Seeded review";
    seed.project_path = "C:\\Project\\";
    seed.items.push_back(SeedItem{"up/doc.html", "C:/Project/doc.html", "Doc", content});
    // Seeding does not go through HTTP, so it adds nothing to the request log and uses up no fault
    // count.
    Reply r = service_->SeedReviewWithItems(seed);
    EXPECT_EQ(r.status, 200u);
    return {r.body.at("review").at("id").as_string(),
            r.body.at("items").at(0).at("id").as_string()};
  }

  std::string AddAnnotation(const std::string& item_id, const std::string& type = "comment") {
    Reply r = service_->AddAnnotation(item_id, type, "text of " + type, "quoted",
                                      Bookmark{{0, 1}, 2, {0, 1}, 5});
    EXPECT_EQ(r.status, 201u);
    return r.id();
  }

  std::unique_ptr<LocalService> service_;
};

}  // namespace testing
}  // namespace service
}  // namespace vz

#endif  // VZ_TESTS_SERVICE_SERVICE_FIXTURE_H_
