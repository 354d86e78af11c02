// The text form of a GUID, as the host utility library writes it.
#ifndef VZ_PLATFORM_UTILITY_GUID_TEXT_H_
#define VZ_PLATFORM_UTILITY_GUID_TEXT_H_

#include <string>

#include "platform/framework/guid.h"

namespace ZUZodev {

// The GUID's one text form: lower case, 8-4-4-4-12 digits, no braces.
std::wstring UUIDToString(const GUID& guid);

}  // namespace ZUZodev

#endif  // VZ_PLATFORM_UTILITY_GUID_TEXT_H_
