/*
 * Maps a numeric id to a fixed wide text through a switch, making a new string on each call.
 */
#include "platform/framework/string_table.h"

namespace fw {

std::wstring LoadString(unsigned id) {
  switch (id) {
    case kIdsAuthenticateFailed:
      return L"Failed to authenticate. Please make sure you have signed in using your Orvane ID. "
             L"To Sign In, use Help > Sign In.";
    case kIdsAuthenticateFailedCode:
      // Returned with %ld unfilled: whoever formats it must pass a long.
      return L"Failed to authenticate. Error code: %ld";
    case kIdsNoAccount:
      return L"No Orvane Wendrel account exists for your Orvane ID.";
    case kIdsMe:
      return L"Me";
    default:
      return std::wstring();
  }
}

}  // namespace fw
