/*
 * Forwards to fw::GuidToString, which alone decides how the text looks.
 */
#include "platform/utility/guid_text.h"

namespace ZUZodev {

std::wstring UUIDToString(const GUID& guid) { return fw::GuidToString(guid); }

}  // namespace ZUZodev
