// A client call's answer as the result of a component step.
#ifndef VZ_COMPONENT_SERVICE_STATUS_H_
#define VZ_COMPONENT_SERVICE_STATUS_H_

#include <cstdint>

#include "platform/client/client.h"
#include "platform/framework/status.h"

// Success when status is the one expected; otherwise the shared client's
// status for the calling thread's latest request (Client::lastResult), whose
// number is that status. A status that is not the latest request's becomes
// a failure of its own: kUnavailable for 0 and 408, else kServiceError.
fw::Status ServiceCallStatus(std::uint16_t status, std::uint16_t expected = wn::kStatusOk);
// The same for a call on `client` rather than the shared client.
fw::Status ServiceCallStatus(const wn::Client& client, std::uint16_t status,
                             std::uint16_t expected = wn::kStatusOk);

// What a step that threw answers: it failed, and nothing more is known.
fw::Status StepThrew(const char* step);

#endif  // VZ_COMPONENT_SERVICE_STATUS_H_
