// The result of an internal step: success, or a failure with a code naming
// its kind, the number that caused it (errno value or HTTP status, 0 when
// none) and a message for people. Steps return it, and a caller that cannot
// handle a failure returns the one it got, unchanged: the first failure of an
// operation is the one its caller sees, never replaced by a later or vaguer
// one. Only the exported edge (the component's public methods, the store's
// and client's exported functions) turns it into their bool or int answer.
#ifndef VZ_PLATFORM_FRAMEWORK_STATUS_H_
#define VZ_PLATFORM_FRAMEWORK_STATUS_H_

#include <optional>
#include <string>
#include <utility>

namespace fw {

class Status {
 public:
  enum class Code {
    kOk,
    kInvalidArgument,  // the input is not one the step takes
    kNotFound,         // what it was asked about does not exist
    kReadError,        // a file or a reply could not be read (number: errno)
    kWriteError,       // a file could not be written (number: errno)
    kCorruption,       // what was read is not in the form it must have
    kBusy,             // a lock was not had in time (number: errno)
    kRefused,          // the step would act on what it must not touch
    kServiceError,     // the service answered with a failure (number: HTTP status)
    kUnavailable,      // the service could not be reached or did not answer in time
    kInternal,         // the step failed in a way it cannot describe (no memory)
  };

  // Success.
  Status() = default;
  Status(Code code, int number, std::string message)
      : code_(code), number_(number), message_(std::move(message)) {}

  static Status Ok() { return Status(); }

  bool ok() const { return code_ == Code::kOk; }
  // The same as ok(), for a test in a condition ("if (!Step())").
  explicit operator bool() const { return ok(); }
  Code code() const { return code_; }
  int number() const { return number_; }
  const std::string& message() const { return message_; }
  // "code: message (number)", or "ok".
  std::string ToString() const;

  // Keeps this failure, or takes later's when this is a success: for a step
  // that goes on past a failure and reports the first.
  void Update(const Status& later) {
    if (ok() && !later.ok()) *this = later;
  }

 private:
  Code code_ = Code::kOk;
  int number_ = 0;
  std::string message_;
};

// The name of a code, as ToString writes it ("write error").
const char* CodeName(Status::Code code);

// A value, or the failure that kept the step from making it.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}         // NOLINT: a value converts to its result
  Result(Status status) : status_(std::move(status)) {  // NOLINT: so does a failure
    if (status_.ok()) status_ = Status(Status::Code::kInternal, 0, "a result without a value");
  }

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  // The value; only when ok().
  T& value() { return *value_; }
  const T& value() const { return *value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace fw

// Returns the failure of expr, unchanged, from the enclosing step.
#define FW_RETURN_IF_ERROR(expr)             \
  do {                                       \
    ::fw::Status fw_status_ = (expr);        \
    if (!fw_status_.ok()) return fw_status_; \
  } while (false)

#endif  // VZ_PLATFORM_FRAMEWORK_STATUS_H_
