// The review protocol's vocabulary as the service uses it: the JSON keys of
// the client's key vocabulary (platform/client/api_keys.h), and the header
// and query names. Values are fixed by docs/service-protocol.md.
#ifndef VZ_SERVICE_PROTOCOL_KEYS_H_
#define VZ_SERVICE_PROTOCOL_KEYS_H_

#include "platform/client/api_keys.h"

namespace vz {
namespace service {
namespace keys {

using namespace wn::api::params;  // NOLINT: the shared keys, one vocabulary

inline constexpr const char* kIdempotencyHeader = "Idempotency-Key";
inline constexpr const char* kQueryFile = "file";
inline constexpr const char* kQueryItem = "item";
inline constexpr const char* kQueryVersion = "version";

}  // namespace keys
}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_PROTOCOL_KEYS_H_
