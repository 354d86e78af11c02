/*
 * Builds the component's events: each constructor gives its base the class's event id, then moves
 * the key and data into place. The ids are constants of another unit, so an event built during
 * static initialisation may read an id that isn't set up yet.
 */
#include "host/events.h"

#include <utility>

namespace wn {

// A named string passed in, such as wn::keys::REVIEWS, is copied into the parameter, and only that
// copy is moved from.
CReviewDataChangeEvent::CReviewDataChangeEvent(std::wstring eventKey, std::wstring eventData)
    : hsk::CEvent(kEventReviewDataChange), key(std::move(eventKey)), data(std::move(eventData)) {}
CReviewDataChangeEvent::~CReviewDataChangeEvent() = default;

CReviewRefreshNeededEvent::CReviewRefreshNeededEvent(std::wstring eventKey, std::wstring eventData)
    : hsk::CEvent(kEventReviewRefreshNeeded),
      key(std::move(eventKey)),
      data(std::move(eventData)) {}
CReviewRefreshNeededEvent::~CReviewRefreshNeededEvent() = default;

CSyncActiveDocChangesEvent::CSyncActiveDocChangesEvent(std::wstring eventKey,
                                                       std::wstring eventData)
    : hsk::CEvent(kEventSyncActiveDocChanges),
      key(std::move(eventKey)),
      data(std::move(eventData)) {}
CSyncActiveDocChangesEvent::~CSyncActiveDocChangesEvent() = default;

// The key is stored as given, without a check that it suits the class.
CSyncAllChangesEvent::CSyncAllChangesEvent(std::wstring eventKey, std::wstring eventData)
    : hsk::CEvent(kEventSyncAllChanges), key(std::move(eventKey)), data(std::move(eventData)) {}
CSyncAllChangesEvent::~CSyncAllChangesEvent() = default;

}  // namespace wn
