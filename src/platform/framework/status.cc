/*
 * Builds a one-line text for a status from the fixed name of its code, followed by the message and
 * number when present.
 */
#include "platform/framework/status.h"

namespace fw {

const char* CodeName(Status::Code code) {
  switch (code) {
    case Status::Code::kOk:
      return "ok";
    case Status::Code::kInvalidArgument:
      return "invalid argument";
    case Status::Code::kNotFound:
      return "not found";
    case Status::Code::kReadError:
      return "read error";
    case Status::Code::kWriteError:
      return "write error";
    case Status::Code::kCorruption:
      return "corruption";
    case Status::Code::kBusy:
      return "busy";
    case Status::Code::kRefused:
      return "refused";
    case Status::Code::kServiceError:
      return "service error";
    case Status::Code::kUnavailable:
      return "unavailable";
    case Status::Code::kInternal:
      return "internal error";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "unknown";
}

std::string Status::ToString() const {
  if (ok()) return "ok";
  // kWriteError with number 13 and message "cannot open" gives "write error: cannot open (13)";
  // with neither, just "write error".
  std::string text = CodeName(code_);
  if (!message_.empty()) text += ": " + message_;
  if (number_ != 0) text += " (" + std::to_string(number_) + ")";
  return text;
}

}  // namespace fw
