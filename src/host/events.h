// The component's event classes. Each carries a key (one of wn::keys) that
// says what its data holds, and its data, under the class's own event id.
#ifndef VZ_HOST_EVENTS_H_
#define VZ_HOST_EVENTS_H_

#include <string>

#include "host/event_ids.h"
#include "platform/bus/event_manager.h"

namespace wn {

// The store's data changed: key REVIEW_ITEMS or REVIEWS, data the compact JSON
// text of that part of the store.
class CReviewDataChangeEvent : public hsk::CEvent {
 public:
  CReviewDataChangeEvent(std::wstring eventKey, std::wstring eventData);
  CReviewDataChangeEvent(const CReviewDataChangeEvent&) = default;
  CReviewDataChangeEvent(CReviewDataChangeEvent&&) noexcept = default;
  CReviewDataChangeEvent& operator=(const CReviewDataChangeEvent&) = default;
  CReviewDataChangeEvent& operator=(CReviewDataChangeEvent&&) noexcept = default;
  ~CReviewDataChangeEvent() override;

  std::wstring key;
  std::wstring data;
};

// The service holds other counts than the store: key REFRESH_NEEDED, data
// empty.
class CReviewRefreshNeededEvent : public hsk::CEvent {
 public:
  CReviewRefreshNeededEvent(std::wstring eventKey, std::wstring eventData);
  CReviewRefreshNeededEvent(const CReviewRefreshNeededEvent&) = default;
  CReviewRefreshNeededEvent(CReviewRefreshNeededEvent&&) noexcept = default;
  CReviewRefreshNeededEvent& operator=(const CReviewRefreshNeededEvent&) = default;
  CReviewRefreshNeededEvent& operator=(CReviewRefreshNeededEvent&&) noexcept = default;
  ~CReviewRefreshNeededEvent() override;

  std::wstring key;
  std::wstring data;
};

// For the host: the active document's changes are to be sent.
class CSyncActiveDocChangesEvent : public hsk::CEvent {
 public:
  CSyncActiveDocChangesEvent(std::wstring eventKey, std::wstring eventData);
  CSyncActiveDocChangesEvent(const CSyncActiveDocChangesEvent&) = default;
  CSyncActiveDocChangesEvent(CSyncActiveDocChangesEvent&&) noexcept = default;
  CSyncActiveDocChangesEvent& operator=(const CSyncActiveDocChangesEvent&) = default;
  CSyncActiveDocChangesEvent& operator=(CSyncActiveDocChangesEvent&&) noexcept = default;
  ~CSyncActiveDocChangesEvent() override;

  std::wstring key;
  std::wstring data;
};

// For the host: all documents' changes are to be sent.
class CSyncAllChangesEvent : public hsk::CEvent {
 public:
  CSyncAllChangesEvent(std::wstring eventKey, std::wstring eventData);
  CSyncAllChangesEvent(const CSyncAllChangesEvent&) = default;
  CSyncAllChangesEvent(CSyncAllChangesEvent&&) noexcept = default;
  CSyncAllChangesEvent& operator=(const CSyncAllChangesEvent&) = default;
  CSyncAllChangesEvent& operator=(CSyncAllChangesEvent&&) noexcept = default;
  ~CSyncAllChangesEvent() override;

  std::wstring key;
  std::wstring data;
};

}  // namespace wn

#endif  // VZ_HOST_EVENTS_H_
