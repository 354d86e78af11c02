/*
 * Draws random UUIDs from libuuid and packs their 16 bytes into GUID fields, which the rest
 * compares and prints. CoCreateGuid wraps NewGuid with a null check and a result code.
 * GuidToString relies on NewGuid's byte order, so change both together.
 */
#include "platform/framework/guid.h"

#include <uuid/uuid.h>

#include <cstring>

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

long CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  *guid = fw::NewGuid();
  return S_OK;
}

namespace fw {

GUID NewGuid() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  GUID guid{};
  // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would
  // overflow at << 24. Bytes 1b 4e 28 ba give 0x1b4e28ba.
  guid.Data1 = (static_cast<std::uint32_t>(bytes[0]) << 24) |
               (static_cast<std::uint32_t>(bytes[1]) << 16) |
               (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
  guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid.Data4, bytes + 8, sizeof(guid.Data4));
  return guid;
}

std::wstring GuidToString(const GUID& guid) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring text;
  text.reserve(36);
  auto put = [&text](unsigned long long value, int digits) {
    // Starting at the top digit keeps leading zeros: put(0x0a, 2) shifts by 4, then 0, and appends
    // "0a".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      text.push_back(kHex[(value >> shift) & 0xF]);
    }
  };
  put(guid.Data1, 8);
  text.push_back(L'-');
  put(guid.Data2, 4);
  text.push_back(L'-');
  put(guid.Data3, 4);
  text.push_back(L'-');
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  text.push_back(L'-');
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  return text;
}

}  // namespace fw
