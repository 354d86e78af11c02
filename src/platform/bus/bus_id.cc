#include "platform/bus/bus_id.h"

#include <new>

#include "platform/bus/command_manager.h"
#include "platform/bus/event_manager.h"
#include "platform/framework/no_exception.h"

namespace hsk {
namespace detail {

namespace {

// Zero before any dynamic initialisation runs, so the first unit to start
// makes the managers whatever the order of units.
int g_bus_users = 0;
alignas(CCommandManager) unsigned char g_command_storage[sizeof(CCommandManager)];
alignas(CEventManager) unsigned char g_event_storage[sizeof(CEventManager)];

const std::wstring& EmptyName() {
  static const std::wstring empty;
  return empty;
}

}  // namespace

BusLifetime::BusLifetime() {
  if (g_bus_users++ == 0) {
    CCommandManager::m_pGlobalInstance = new (g_command_storage) CCommandManager();
    CEventManager::m_pGlobalInstance = new (g_event_storage) CEventManager();
  }
}

BusLifetime::~BusLifetime() {
  if (--g_bus_users == 0) {
    // Cleared first: ids released while a manager is torn down (queued
    // contexts) then just drop their share.
    CEventManager* events = CEventManager::m_pGlobalInstance;
    CEventManager::m_pGlobalInstance = nullptr;
    events->~CEventManager();
    CCommandManager* commands = CCommandManager::m_pGlobalInstance;
    CCommandManager::m_pGlobalInstance = nullptr;
    commands->~CCommandManager();
  }
}

const std::wstring& IdHandle::GetName() const noexcept {
  return entry_ ? entry_->name : EmptyName();
}

unsigned IdHandle::GetFlags() const noexcept { return entry_ ? entry_->flags.load() : 0u; }

}  // namespace detail

CCommandId::~CCommandId() {
  if (entry_ && entry_->flags.load() == 0 && entry_.use_count() == 2) {
    if (CCommandManager* manager = CCommandManager::m_pGlobalInstance) {
      // Only a failing lock can throw; the entry then stays with the manager.
      fw::NoExceptionLeaves([&] { manager->RemoveReferences(*this); });
    }
  }
}

CEventId::~CEventId() {
  if (entry_ && entry_->flags.load() == 0 && entry_.use_count() == 2) {
    if (CEventManager* manager = CEventManager::m_pGlobalInstance) {
      // Only a failing lock can throw; the entry then stays with the manager.
      fw::NoExceptionLeaves([&] { manager->RemoveReferences(*this); });
    }
  }
}

}  // namespace hsk
