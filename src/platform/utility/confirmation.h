// The prompt that asks the user to enable the review service before an
// interactive sign-in.
#ifndef VZ_PLATFORM_UTILITY_CONFIRMATION_H_
#define VZ_PLATFORM_UTILITY_CONFIRMATION_H_

#include "platform/framework/window.h"

namespace wn {

// Asks through the installed host UI, over parent (may be null). A negative
// result means the user declined; the default UI always declines.
int ShowConfirmationForWendrelServicesEx(CWnd* parent);

}  // namespace wn

#endif  // VZ_PLATFORM_UTILITY_CONFIRMATION_H_
