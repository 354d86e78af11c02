// The module's string table: the message texts the component loads by id.
#ifndef VZ_PLATFORM_FRAMEWORK_STRING_TABLE_H_
#define VZ_PLATFORM_FRAMEWORK_STRING_TABLE_H_

#include <string>

namespace fw {

// Sign-in failed; the user is told how to sign in.
constexpr unsigned kIdsAuthenticateFailed = 2000;
// Sign-in failed with an error number (a printf "%ld" placeholder).
constexpr unsigned kIdsAuthenticateFailedCode = 2001;
// The user's id has no account on the review service.
constexpr unsigned kIdsNoAccount = 2002;
// First name given to the user's own replies when the service cannot name them.
constexpr unsigned kIdsMe = 2003;

// The text of a string id; empty for an id the table does not hold.
std::wstring LoadString(unsigned id);

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_STRING_TABLE_H_
