// Keys that label the data of the component's events (see events.h).
#ifndef VZ_HOST_KEYS_H_
#define VZ_HOST_KEYS_H_

#include <string>

namespace wn {
namespace keys {
inline const std::wstring COMMENTS = L"comments";              // for the host; unused here
inline const std::wstring REVIEW_ITEMS = L"review_items";      // data: the store's review items
inline const std::wstring REVIEWS = L"reviews";                // data: the store's reviews
inline const std::wstring REFRESH_NEEDED = L"refresh_needed";  // data: empty
inline const std::wstring SYNC_ONLY = L"sync_only";            // for the host; unused here
inline const std::wstring SYNC_ALL = L"sync_all";              // for the host; unused here
}  // namespace keys
}  // namespace wn

#endif  // VZ_HOST_KEYS_H_
