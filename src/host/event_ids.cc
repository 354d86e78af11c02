/*
 * Obtains the event ids from the event manager during static initialisation and keeps them as
 * constants, which the event classes pass to their base.
 */
#include "host/event_ids.h"

namespace wn {

namespace {

// A null manager gives a default-built id, and the constant then keeps it.
hsk::CEventId Obtain(const wchar_t* name) {
  hsk::CEventManager* manager = hsk::CEventManager::m_pGlobalInstance;
  return manager != nullptr ? manager->GetEventID(name) : hsk::CEventId();
}

}  // namespace

const hsk::CEventId kEventReviewDataChange = Obtain(event_names::REVIEW_DATA_CHANGE);
const hsk::CEventId kEventReviewRefreshNeeded = Obtain(event_names::REVIEW_REFRESH_NEEDED);
const hsk::CEventId kEventSyncActiveDocChanges = Obtain(event_names::SYNC_ACTIVE_DOC_CHANGES);
const hsk::CEventId kEventSyncAllChanges = Obtain(event_names::SYNC_ALL_CHANGES);
const hsk::CEventId kNullEvent;

}  // namespace wn
