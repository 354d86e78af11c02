#include "component/service_status.h"

#include <string>

#include "platform/framework/no_exception.h"

fw::Status ServiceCallStatus(std::uint16_t status, std::uint16_t expected) {
  return ServiceCallStatus(wn::Client::instance(), status, expected);
}

fw::Status ServiceCallStatus(const wn::Client& client, std::uint16_t status,
                             std::uint16_t expected) {
  if (status == expected) return fw::Status::Ok();
  fw::Status failure = client.lastResult();
  if (!failure.ok() && failure.number() == status && !failure.message().empty()) return failure;
  // Not the calling thread's latest request (or its words were lost): the
  // status alone still tells.
  std::string words = fw::NoExceptionLeaves<std::string>(
      std::string(), [&] { return "the service answered " + std::to_string(status); });
  const fw::Status::Code code =
      status == wn::Client::kNoConnection || status == wn::Client::kTimedOut
          ? fw::Status::Code::kUnavailable
          : fw::Status::Code::kServiceError;
  return fw::Status(code, status, std::move(words));
}

fw::Status StepThrew(const char* step) {
  // Without memory for the words the code still tells.
  return fw::NoExceptionLeaves<fw::Status>(
      fw::Status(fw::Status::Code::kInternal, 0, std::string()), [&] {
        return fw::Status(fw::Status::Code::kInternal, 0,
                          std::string(step) + " failed unexpectedly");
      });
}
