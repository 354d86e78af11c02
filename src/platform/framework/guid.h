// GUIDs: random (version 4) UUIDs from the system's generator.
#ifndef VZ_PLATFORM_FRAMEWORK_GUID_H_
#define VZ_PLATFORM_FRAMEWORK_GUID_H_

#include <cstdint>
#include <string>

// The 16 bytes of a UUID as four fields; Data1 to Data3 hold the leading
// bytes in big-endian order, so the text form reads the bytes in order.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

bool operator==(const GUID& a, const GUID& b);
bool operator!=(const GUID& a, const GUID& b);

// Result codes of CoCreateGuid.
constexpr long S_OK = 0;
constexpr long E_POINTER = static_cast<long>(0x80004003L);

// Fills *guid with a new random version-4 UUID. S_OK, or E_POINTER for null.
long CoCreateGuid(GUID* guid);

namespace fw {

// A new random version-4 UUID.
GUID NewGuid();

// The text form: 36 characters, lower-case hex digits in groups of
// 8-4-4-4-12, no braces (e.g. "1b4e28ba-2fa1-41d2-883f-0016d3cca427").
std::wstring GuidToString(const GUID& guid);

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_GUID_H_
