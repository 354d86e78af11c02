// A client call's answer as the result of a component step.
#ifndef VZ_COMPONENT_SERVICE_STATUS_H_
#define VZ_COMPONENT_SERVICE_STATUS_H_

#include <cstdint>

#include "platform/client/client.h"
#include "platform/framework/status.h"

// Success when status is the one expected; otherwise the failure with the
// status as its number and the shared client's words for the calling
// thread's latest request as its message: kUnavailable when no answer came
// (no connection, 0, or the time ran out, 408), else kServiceError.
fw::Status ServiceCallStatus(std::uint16_t status, std::uint16_t expected = wn::kStatusOk);

// What a step that threw answers: it failed, and nothing more is known.
fw::Status StepThrew(const char* step);

#endif  // VZ_COMPONENT_SERVICE_STATUS_H_
