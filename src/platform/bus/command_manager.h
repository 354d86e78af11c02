// The command side of the host bus: arguments, contexts, receivers and the
// command manager, with the queue that carries commands to the main thread.
//
// The main thread is the thread that made the bus, that is the one that ran
// the program's (or the loading library's) static initialisation, until a
// host calls SetMainThread() from the thread that runs its loop. Commands sent
// with DoCommandInMainThread from that thread run at once; from any other
// thread a clone is queued and runs when the main thread calls
// PumpMainThreadQueue().
#ifndef VZ_PLATFORM_BUS_COMMAND_MANAGER_H_
#define VZ_PLATFORM_BUS_COMMAND_MANAGER_H_

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/bus/bus_id.h"
#include "platform/bus/id_registry.h"

namespace hsk {

// Data carried by a command, both ways: the sender fills it, the receiver
// reads it and may write results into it.
class CCommandArgument {
 public:
  CCommandArgument() = default;
  CCommandArgument(const CCommandArgument&) = default;
  CCommandArgument& operator=(const CCommandArgument&) = default;

  // A new heap copy for a command that outlives its sender's context
  // (DoCommandInMainThread); null when it cannot be made. The caller owns it.
  virtual CCommandArgument* Clone() const = 0;
  virtual ~CCommandArgument();
};

// One command on its way: its id and the argument, which the context owns.
class CCommandContext {
 public:
  // A command by name; the id comes from CCommandManager::m_pGlobalInstance.
  // The context takes ownership of argument (may be null).
  explicit CCommandContext(const std::wstring& name, CCommandArgument* argument = nullptr);
  explicit CCommandContext(const CCommandId& id, CCommandArgument* argument = nullptr);
  CCommandContext(const CCommandContext&) = delete;
  CCommandContext& operator=(const CCommandContext&) = delete;
  // Deletes the argument.
  ~CCommandContext();

  // Takes ownership of argument and deletes the one held before, if other.
  void SetArgument(CCommandArgument* argument);
  // The argument, still owned by the context; null if none.
  CCommandArgument* GetArgument() const { return argument_.get(); }
  const CCommandId& GetCommandID() const { return id_; }

 private:
  CCommandId id_;
  std::unique_ptr<CCommandArgument> argument_;
};

// A listener for commands. Results: nonzero means done.
class ICommandReceiver {
 public:
  virtual int DoCommand(CCommandContext& context) = 0;
  virtual int CanDoCommand(CCommandContext& context) = 0;
  virtual ~ICommandReceiver() = default;
};

// The process's one command manager, reached through m_pGlobalInstance. Every
// operation may be called from any thread. Receivers are called without any
// lock held, so a receiver may register, unregister or send commands from
// inside a handler.
class CCommandManager {
 public:
  // Made before any namespace-scope id of a unit that includes this header
  // and destroyed after the last of them is released (null outside that).
  static CCommandManager* m_pGlobalInstance;

  CCommandManager(const CCommandManager&) = delete;
  CCommandManager& operator=(const CCommandManager&) = delete;

  // The id for name, shared with everyone asking with the same name. flags
  // may carry kIdPersistent. An empty name gives an empty id.
  CCommandId GetCommandID(const std::wstring& name, unsigned flags = 0);
  // Forgets id's entry when its flag field is zero and only the caller and
  // the manager share it; 1 when forgotten, else 0. Called by the release rule.
  int RemoveReferences(const CCommandId& id);
  // Adds or removes receiver for id; 1 on change, 0 when there was nothing to
  // do (already registered, not registered, empty id or null receiver).
  int Register(const CCommandId& id, ICommandReceiver* receiver);
  int UnRegister(const CCommandId& id, ICommandReceiver* receiver);

  // Runs the command on the calling thread: the first receiver registered for
  // its id (in registration order) whose CanDoCommand is nonzero runs it, and
  // its result is returned; 0 when no receiver takes it.
  int DoCommand(CCommandContext& context);
  // 1 if some receiver registered for the context's id can do it, else 0.
  int CanDoCommand(CCommandContext& context);

  // Runs the command on the main thread. Called there, it runs at once on
  // context. Called elsewhere, a copy with the argument's Clone is queued and
  // context stays the caller's. false when nothing was run or queued (empty
  // id, or the clone could not be made).
  bool DoCommandInMainThread(CCommandContext& context);
  // Runs, in the order they were posted, the commands queued when the call
  // began, each once; returns how many ran. Commands posted meanwhile wait
  // for the next call. On a thread other than the main thread it runs
  // nothing and returns 0. An exception from a queued command ends that
  // command only.
  std::size_t PumpMainThreadQueue();
  // Makes the calling thread the main thread.
  void SetMainThread();
  bool IsMainThread() const;

  // Whether the manager holds an entry for name now (asks without making one).
  bool HasEntry(const std::wstring& name) const;

 private:
  friend class detail::BusLifetime;
  CCommandManager();
  ~CCommandManager();

  detail::IdRegistry<ICommandReceiver> registry_;
  mutable std::mutex queue_mutex_;  // guards queue_ and main_thread_
  std::deque<std::unique_ptr<CCommandContext>> queue_;
  std::thread::id main_thread_;
};

// Shorthands on CCommandManager::m_pGlobalInstance; harmless (false / 0) when
// there is no manager.
bool DoCommandInMainThread(CCommandContext& context);
std::size_t PumpMainThreadQueue();
void SetMainThread();
bool IsMainThread();

}  // namespace hsk

#endif  // VZ_PLATFORM_BUS_COMMAND_MANAGER_H_
