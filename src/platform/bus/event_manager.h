// The event side of the host bus: events, event receivers, the event manager
// and the host's active-pane event.
#ifndef VZ_PLATFORM_BUS_EVENT_MANAGER_H_
#define VZ_PLATFORM_BUS_EVENT_MANAGER_H_

#include <string>

#include "platform/bus/bus_id.h"
#include "platform/bus/id_registry.h"

namespace hsk {

// What a receiver (and NotifyAll) answers for an event.
enum EventResult : int {
  kEventResultHandled = 0,     // accepted
  kEventResultNoEvent = 3,     // there was no (valid) event
  kEventResultNotHandled = 4,  // not for this receiver, or nobody took it
};

// An event: its id, and in derived classes its data.
class CEvent {
 public:
  explicit CEvent(const CEventId& id) : id_(id) {}
  CEvent(const CEvent&) = default;
  CEvent(CEvent&&) noexcept = default;
  CEvent& operator=(const CEvent&) = default;
  CEvent& operator=(CEvent&&) noexcept = default;

  virtual ~CEvent();
  // Nonzero when the event has an id.
  virtual int IsValid() const;

  const CEventId& GetEventID() const { return id_; }

 private:
  CEventId id_;
};

// A listener for events.
class IEventReceiver {
 public:
  virtual EventResult OnEvent(CEvent* event) = 0;
  // A receiver that answers false is skipped by NotifyAll.
  virtual bool IsValid() const = 0;
  virtual ~IEventReceiver() = default;
};

// The process's one event manager, reached through m_pGlobalInstance. Every
// operation may be called from any thread; receivers are called without any
// lock held.
class CEventManager {
 public:
  // Made before any namespace-scope id of a unit that includes this header
  // and destroyed after the last of them is released (null outside that).
  static CEventManager* m_pGlobalInstance;

  CEventManager(const CEventManager&) = delete;
  CEventManager& operator=(const CEventManager&) = delete;

  // As CCommandManager's namesakes, for event ids.
  CEventId GetEventID(const std::wstring& name, unsigned flags = 0);
  int RemoveReferences(const CEventId& id);
  int Register(const CEventId& id, IEventReceiver* receiver);
  int UnRegister(const CEventId& id, IEventReceiver* receiver);

  // Calls OnEvent of every valid receiver registered for the event's id, in
  // registration order, on the calling thread. kEventResultNoEvent for a null
  // or invalid event; kEventResultHandled when some receiver accepted it;
  // kEventResultNotHandled otherwise (also when nobody is registered).
  EventResult NotifyAll(CEvent* event);

  // Whether the manager holds an entry for name now (asks without making one).
  bool HasEntry(const std::wstring& name) const;

 private:
  friend class detail::BusLifetime;
  CEventManager() = default;
  ~CEventManager() = default;

  detail::IdRegistry<IEventReceiver> registry_;
};

// Raised by the host with a CActivePodChangedEvent when the active pane
// changes. Its entry is persistent.
extern const CEventId kEventActivePodChanged;

class CActivePodChangedEvent : public CEvent {
 public:
  CActivePodChangedEvent(std::wstring pod_name, std::wstring file_name);

  // The name of the pane that became active.
  const std::wstring& GetPodName() const { return pod_name_; }
  // The document shown in that pane.
  const std::wstring& GetFileName() const { return file_name_; }

 private:
  std::wstring pod_name_;
  std::wstring file_name_;
};

}  // namespace hsk

#endif  // VZ_PLATFORM_BUS_EVENT_MANAGER_H_
