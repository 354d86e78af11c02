// The client's reply readers (platform/client/reply_parsing.h) on parsed
// input, as the client calls them with a reply body that was JSON. The input
// is parsed with the error-code overload (bytes that are not JSON end the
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
#include <system_error>
#include <vector>

#include "platform/client/api_keys.h"
#include "platform/client/reply_parsing.h"

namespace {

using web::json::value;
namespace detail = wn::detail;
namespace params = wn::api::params;

// Entries and members of the document that are read as replies of their own:
// enough to reach nested shapes, few enough to keep each run short.
constexpr std::size_t kNestedLimit = 64;

void Require(bool condition) {
  if (!condition) std::abort();
}

void ReadAll(const value& reply) {
  const std::wstring untouched = L"untouched";

  std::wstring text;
  if (detail::TextMember(reply, params::ID, &text) && !reply.is_object()) Require(text.empty());
  std::vector<std::wstring> texts;
  detail::TextList(reply, params::REVIEWERS, &texts);

  const bool has_id = detail::HasTextId(reply);
  Require(!has_id || reply.is_object());
  const bool review_item = detail::IsReviewItem(reply);
  Require(!review_item || has_id);
  if (detail::IsArrayOf(reply, detail::IsReviewItem) ||
      detail::IsArrayOf(reply, detail::HasTextId)) {
    Require(reply.is_array());
  }

  wn::api::data::User user;
  if (detail::ToUser(reply, &user)) Require(reply.is_object());
  std::vector<wn::api::data::User> users(1);
  if (detail::ToUsers(reply, &users)) {
    Require(reply.is_array() && users.size() == reply.size());
  } else {
    Require(users.size() == 1);
  }

  wn::api::data::RevieweCart cart;
  if (detail::ToCart(reply, &cart)) Require(reply.is_object());
  wn::api::data::CartItem item;
  if (detail::ToCartItem(reply, &item)) Require(reply.is_object());

  std::map<std::wstring, std::wstring> keys{{untouched, untouched}};
  if (detail::ToKeyMap(reply, &keys)) {
    Require(reply.is_object() && keys.size() <= reply.at(params::KEYS).size());
  } else {
    Require(keys.size() == 1 && keys.count(untouched) == 1);
  }

  std::wstring id = untouched;
  if (detail::ToOrgId(reply, &id)) {
    Require(!id.empty() && has_id);
  } else {
    Require(id == untouched);
  }
  std::wstring version = untouched;
  if (detail::ToVersion(reply, &version)) {
    Require(!version.empty());
  } else {
    Require(version == untouched);
  }
  std::wstring content = untouched;
  if (detail::ToContent(reply, &content) != detail::ContentResult::kOk) {
    Require(content == untouched);
  }

  std::wstring code = untouched;
  std::wstring message = untouched;
  if (!detail::ToServiceError(reply, &code, &message)) Require(code.empty() && message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code error;
  const value reply = value::parse(std::string(reinterpret_cast<const char*>(data), size), error);
  if (error) return 0;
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
