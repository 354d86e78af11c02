// The events of the component's vocabulary. Like the command ids, the event
// ids are obtained while the module loads and released by the bus's release
// rule while it unloads; kNullEvent is an empty id that is never requested
// from the manager and equals no named event id.
#ifndef VZ_HOST_EVENT_IDS_H_
#define VZ_HOST_EVENT_IDS_H_

#include "platform/bus/event_manager.h"

namespace wn {

namespace event_names {
inline constexpr wchar_t REVIEW_DATA_CHANGE[] = L"ReviewDataChange";
inline constexpr wchar_t REVIEW_REFRESH_NEEDED[] = L"ReviewRefreshNeeded";
inline constexpr wchar_t SYNC_ACTIVE_DOC_CHANGES[] = L"SyncActiveDocChanges";
inline constexpr wchar_t SYNC_ALL_CHANGES[] = L"SyncAllChanges";
}  // namespace event_names

// Event class of each id: see events.h.
extern const hsk::CEventId kEventReviewDataChange;      // CReviewDataChangeEvent
extern const hsk::CEventId kEventReviewRefreshNeeded;   // CReviewRefreshNeededEvent
extern const hsk::CEventId kEventSyncActiveDocChanges;  // CSyncActiveDocChangesEvent
extern const hsk::CEventId kEventSyncAllChanges;        // CSyncAllChangesEvent
extern const hsk::CEventId kNullEvent;

}  // namespace wn

#endif  // VZ_HOST_EVENT_IDS_H_
