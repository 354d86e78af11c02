/*
 * Hands a command to the first registered receiver that accepts it, and carries commands from
 * other threads to the main thread. A context made by name gets its id from the manager, and
 * DoCommand looks that id up in the registry. DoCommandInMainThread either dispatches at once or
 * puts a copy on the queue, which PumpMainThreadQueue empties through the same DoCommand. The
 * queue and the main thread's id share one mutex, which is released before handlers run.
 */
#include "platform/bus/command_manager.h"

#include <new>
#include <utility>
#include <vector>

#include "platform/framework/no_exception.h"

namespace hsk {

// Constant initialisation, done before any dynamic initialisation, so it cannot overwrite a
// manager that was set during start-up.
CCommandManager* CCommandManager::m_pGlobalInstance = nullptr;

CCommandArgument::~CCommandArgument() = default;

CCommandContext::CCommandContext(const std::wstring& name, CCommandArgument* argument)
    : argument_(argument) {
  if (CCommandManager* manager = CCommandManager::m_pGlobalInstance) {
    id_ = manager->GetCommandID(name);
  }
}

CCommandContext::CCommandContext(const CCommandId& id, CCommandArgument* argument)
    : id_(id), argument_(argument) {}

CCommandContext::~CCommandContext() = default;

void CCommandContext::SetArgument(CCommandArgument* argument) {
  // reset() with the pointer already held would delete the argument and keep the dangling pointer.
  if (argument != argument_.get()) argument_.reset(argument);
}

CCommandManager::CCommandManager() : main_thread_(std::this_thread::get_id()) {}

CCommandManager::~CCommandManager() = default;

CCommandId CCommandManager::GetCommandID(const std::wstring& name, unsigned flags) {
  return CCommandId(registry_.Get(name, flags));
}

int CCommandManager::RemoveReferences(const CCommandId& id) {
  return registry_.Remove(id.entry_) ? 1 : 0;
}

int CCommandManager::Register(const CCommandId& id, ICommandReceiver* receiver) {
  return registry_.Add(id.entry_, receiver) ? 1 : 0;
}

int CCommandManager::UnRegister(const CCommandId& id, ICommandReceiver* receiver) {
  return registry_.Drop(id.entry_, receiver) ? 1 : 0;
}

int CCommandManager::DoCommand(CCommandContext& context) {
  const CCommandId id = context.GetCommandID();
  for (ICommandReceiver* receiver : registry_.Receivers(id.entry_)) {
    if (!registry_.IsRegistered(id.entry_, receiver)) continue;
    // The first acceptance ends the search: a result of 0 from that receiver is returned as it is,
    // and no later receiver is tried.
    if (receiver->CanDoCommand(context) != 0) return receiver->DoCommand(context);
  }
  return 0;
}

int CCommandManager::CanDoCommand(CCommandContext& context) {
  const CCommandId id = context.GetCommandID();
  for (ICommandReceiver* receiver : registry_.Receivers(id.entry_)) {
    if (!registry_.IsRegistered(id.entry_, receiver)) continue;
    if (receiver->CanDoCommand(context) != 0) return 1;
  }
  return 0;
}

bool CCommandManager::DoCommandInMainThread(CCommandContext& context) {
  if (context.GetCommandID().IsNull()) return false;
  if (IsMainThread()) {
    // The result is dropped: true means that the command was dispatched, even when no receiver
    // took it.
    DoCommand(context);
    return true;
  }
  // Declared before the lock: if queuing fails, the copy (and its id, whose
  // release may call back into a manager) is destroyed after the lock is gone.
  std::unique_ptr<CCommandContext> copy;
  return fw::NoExceptionLeaves<bool>(false, [&] {
    std::unique_ptr<CCommandArgument> argument;
    if (const CCommandArgument* original = context.GetArgument()) {
      // Clone is the argument's own code, so it runs before the queue's mutex is taken.
      argument.reset(original->Clone());
      if (!argument) return false;
    }
    // Made without the argument, so that the clone still has an owner if this fails.
    copy.reset(new (std::nothrow) CCommandContext(context.GetCommandID()));
    if (!copy) return false;
    copy->SetArgument(argument.release());
    std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.push_back(std::move(copy));
    return true;
  });
}

std::size_t CCommandManager::PumpMainThreadQueue() {
  std::size_t pending = 0;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Compared here directly, since IsMainThread() would lock the same non-recursive mutex again.
    if (std::this_thread::get_id() != main_thread_) return 0;
    pending = queue_.size();
  }
  // One command at a time, so that a handler that pumps again (or posts)
  // still sees the rest in posting order.
  std::size_t ran = 0;
  while (ran < pending) {
    std::unique_ptr<CCommandContext> command;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      // With three commands pending, a first handler that pumps runs the other two, and this loop
      // then finds the queue empty and returns 1.
      if (queue_.empty()) break;
      command = std::move(queue_.front());
      queue_.pop_front();
    }
    ++ran;
    // The poster is gone and cannot be told of a throw; the host's loop goes on.
    fw::NoExceptionLeaves([&] { DoCommand(*command); });
  }
  return ran;
}

void CCommandManager::SetMainThread() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  main_thread_ = std::this_thread::get_id();
}

bool CCommandManager::IsMainThread() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return std::this_thread::get_id() == main_thread_;
}

bool CCommandManager::HasEntry(const std::wstring& name) const { return registry_.Has(name); }

bool DoCommandInMainThread(CCommandContext& context) {
  CCommandManager* manager = CCommandManager::m_pGlobalInstance;
  return manager != nullptr && manager->DoCommandInMainThread(context);
}

std::size_t PumpMainThreadQueue() {
  CCommandManager* manager = CCommandManager::m_pGlobalInstance;
  return manager != nullptr ? manager->PumpMainThreadQueue() : 0;
}

void SetMainThread() {
  if (CCommandManager* manager = CCommandManager::m_pGlobalInstance) manager->SetMainThread();
}

bool IsMainThread() {
  CCommandManager* manager = CCommandManager::m_pGlobalInstance;
  return manager != nullptr && manager->IsMainThread();
}

}  // namespace hsk
