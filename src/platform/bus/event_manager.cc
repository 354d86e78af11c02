/*
 * Gives out event ids and passes an event to every valid receiver registered for its id. Unlike
 * command dispatch, NotifyAll does not stop at the first receiver that accepts. The receivers come
 * from a snapshot of the registry, so they run without its lock.
 */
#include "platform/bus/event_manager.h"

#include <utility>

namespace hsk {

CEventManager* CEventManager::m_pGlobalInstance = nullptr;

// Initialised at start-up through an unchecked pointer, so the manager must exist before this
// unit's namespace-scope objects.
const CEventId kEventActivePodChanged =
    CEventManager::m_pGlobalInstance->GetEventID(L"ActivePodChanged", kIdPersistent);

CEvent::~CEvent() = default;

int CEvent::IsValid() const { return id_.IsNull() ? 0 : 1; }

CEventId CEventManager::GetEventID(const std::wstring& name, unsigned flags) {
  return CEventId(registry_.Get(name, flags));
}

int CEventManager::RemoveReferences(const CEventId& id) {
  return registry_.Remove(id.entry_) ? 1 : 0;
}

int CEventManager::Register(const CEventId& id, IEventReceiver* receiver) {
  return registry_.Add(id.entry_, receiver) ? 1 : 0;
}

int CEventManager::UnRegister(const CEventId& id, IEventReceiver* receiver) {
  return registry_.Drop(id.entry_, receiver) ? 1 : 0;
}

EventResult CEventManager::NotifyAll(CEvent* event) {
  if (event == nullptr || event->IsValid() == 0) return kEventResultNoEvent;
  const CEventId id = event->GetEventID();
  EventResult result = kEventResultNotHandled;
  for (IEventReceiver* receiver : registry_.Receivers(id.entry_)) {
    if (!registry_.IsRegistered(id.entry_, receiver) || !receiver->IsValid()) continue;
    // One acceptance is enough: answers of not handled, handled, not handled give handled.
    if (receiver->OnEvent(event) == kEventResultHandled) result = kEventResultHandled;
  }
  return result;
}

bool CEventManager::HasEntry(const std::wstring& name) const { return registry_.Has(name); }

CActivePodChangedEvent::CActivePodChangedEvent(std::wstring pod_name, std::wstring file_name)
    : CEvent(kEventActivePodChanged),
      pod_name_(std::move(pod_name)),
      file_name_(std::move(file_name)) {}

}  // namespace hsk
