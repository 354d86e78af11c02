/*
 * Parses into a local value and moves it to the caller only once the library reports no error.
 * Error codes and exceptions end in one lambda, which resets the result and records the reason.
 */
#include "platform/framework/json_parse.h"

#include <exception>
#include <system_error>

namespace fw {

bool ParseJson(const std::string& text, web::json::value* out, std::string* error) {
  auto fail = [&](const char* why) {
    if (out != nullptr) *out = web::json::value();
    if (error != nullptr) *error = why;
    return false;
  };
  if (out == nullptr) return fail("no place for the result");
  try {
    std::error_code code;
    web::json::value parsed = web::json::value::parse(text, code);
    if (code) return fail("the text is not valid JSON");
    *out = std::move(parsed);
    if (error != nullptr) error->clear();
    return true;
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise report it as invalid
    // JSON.
    return fail("out of memory while parsing JSON");
  } catch (const std::exception&) {
    // std::range_error for an unpaired surrogate escape, among others.
    return fail("the text is not valid JSON");
  } catch (...) {
    return fail("the text is not valid JSON");
  }
}

}  // namespace fw
