#include "component/service_status.h"

#include <string>

#include "platform/framework/text_convert.h"

fw::Status ServiceCallStatus(std::uint16_t status, std::uint16_t expected) {
  if (status == expected) return fw::Status::Ok();
  std::string words;
  try {
    words = fw::ToUtf8(wn::Client::instance().lastError());
    if (words.empty()) words = "the service answered " + std::to_string(status);
  } catch (...) {
    // Without memory for the words the status still tells.
  }
  const fw::Status::Code code = status == 0 || status == 408 ? fw::Status::Code::kUnavailable
                                                             : fw::Status::Code::kServiceError;
  return fw::Status(code, status, std::move(words));
}

fw::Status StepThrew(const char* step) {
  try {
    return fw::Status(fw::Status::Code::kInternal, 0, std::string(step) + " failed unexpectedly");
  } catch (...) {
    return fw::Status(fw::Status::Code::kInternal, 0, std::string());
  }
}
