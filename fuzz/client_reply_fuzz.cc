// The client's reply readers (platform/client/reply_parsing.h) on parsed
// input, as the client calls them with a reply body that was JSON. The input
// is parsed with the guarded fw::ParseJson (bytes that are not JSON end the
// run there, as the client answers them with 502 before any reader runs);
// the document, and each of its first entries or members, go to every
// reader. What must hold: no reader throws (an exception ends the run as a
// crash); the readers that write their out value only on success leave it as
// it was on failure; and what they answer fits the input (as many users as
// entries, a non-empty id and version, keys only from an object).
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/client/api_keys.h"
#include "platform/client/reply_parsing.h"
#include "platform/framework/json_parse.h"

namespace {

using web::json::value;
namespace detail = wn::detail;
namespace params = wn::api::params;

// Entries and members of the document that are read as replies of their own:
// enough to reach nested shapes, few enough to keep each run short.
constexpr std::size_t kNestedLimit = 64;

void ReadAll(const value& reply) {
  const std::wstring untouched = L"untouched";

  std::wstring text;
  if (detail::TextMember(reply, params::ID, &text) && !reply.is_object()) VZ_REQUIRE(text.empty());
  std::vector<std::wstring> texts;
  detail::TextList(reply, params::REVIEWERS, &texts);

  const bool has_id = detail::HasTextId(reply);
  VZ_REQUIRE(!has_id || reply.is_object());
  const bool review_item = detail::IsReviewItem(reply);
  VZ_REQUIRE(!review_item || has_id);
  if (detail::IsArrayOf(reply, detail::IsReviewItem) ||
      detail::IsArrayOf(reply, detail::HasTextId)) {
    VZ_REQUIRE(reply.is_array());
  }

  wn::api::data::User user;
  if (detail::ToUser(reply, &user)) VZ_REQUIRE(reply.is_object());
  std::vector<wn::api::data::User> users(1);
  if (detail::ToUsers(reply, &users)) {
    VZ_REQUIRE(reply.is_array() && users.size() == reply.size());
  } else {
    VZ_REQUIRE(users.size() == 1);
  }

  wn::api::data::RevieweCart cart;
  if (detail::ToCart(reply, &cart)) VZ_REQUIRE(reply.is_object());
  wn::api::data::CartItem item;
  if (detail::ToCartItem(reply, &item)) VZ_REQUIRE(reply.is_object());

  std::map<std::wstring, std::wstring> keys{{untouched, untouched}};
  if (detail::ToKeyMap(reply, &keys)) {
    VZ_REQUIRE(reply.is_object() && keys.size() <= reply.at(params::KEYS).size());
  } else {
    VZ_REQUIRE(keys.size() == 1 && keys.count(untouched) == 1);
  }

  std::wstring id = untouched;
  if (detail::ToOrgId(reply, &id)) {
    VZ_REQUIRE(!id.empty() && has_id);
  } else {
    VZ_REQUIRE(id == untouched);
  }
  std::wstring version = untouched;
  if (detail::ToVersion(reply, &version)) {
    VZ_REQUIRE(!version.empty());
  } else {
    VZ_REQUIRE(version == untouched);
  }
  std::wstring content = untouched;
  if (detail::ToContent(reply, &content) != detail::ContentResult::kOk) {
    VZ_REQUIRE(content == untouched);
  }

  std::wstring code = untouched;
  std::wstring message = untouched;
  if (!detail::ToServiceError(reply, &code, &message)) VZ_REQUIRE(code.empty() && message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  value reply;
  if (!fw::ParseJson(std::string(reinterpret_cast<const char*>(data), size), &reply)) return 0;
  ReadAll(reply);
  std::size_t nested = 0;
  if (reply.is_array()) {
    for (const value& entry : reply.as_array()) {
      if (nested++ == kNestedLimit) break;
      ReadAll(entry);
    }
  } else if (reply.is_object()) {
    for (const auto& member : reply.as_object()) {
      if (nested++ == kNestedLimit) break;
      ReadAll(member.second);
    }
  }
  return 0;
}
