// Identifiers of the host bus. An id is a shared handle to the one entry that
// a manager keeps for a wide name: everyone who asks with the same name shares
// that entry, and two ids are equal exactly when their entries are. A
// default-constructed id is empty and equals no named id.
//
// Releasing an id follows one rule: when the entry's flag field is zero and
// only the releasing holder and the manager still share it (use count two),
// the holder first asks the manager to RemoveReferences(id), so that the
// manager forgets the name once nobody holds it any more.
#ifndef VZ_PLATFORM_BUS_BUS_ID_H_
#define VZ_PLATFORM_BUS_BUS_ID_H_

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace hsk {

class CCommandManager;
class CEventManager;

// Bits of an entry's flag field. An entry whose field is zero is forgotten by
// its manager when its last holder releases it.
enum IdFlags : unsigned {
  // Kept for the bus's whole life whoever holds it; requested by the caller
  // of GetCommandID / GetEventID.
  kIdPersistent = 1u,
  // Set by the manager while at least one receiver is registered for the id,
  // so that a registration outlives the ids it was made with.
  kIdHasReceivers = 2u,
};

namespace detail {

template <class Receiver>
class IdRegistry;

// The one entry per name that a manager keeps and its ids share.
struct IdEntry {
  IdEntry(std::wstring entry_name, unsigned entry_flags)
      : name(std::move(entry_name)), flags(entry_flags) {}
  const std::wstring name;
  std::atomic<unsigned> flags;
};

// What both kinds of id have in common. Only the managers see the entry.
class IdHandle {
 public:
  // True for a default-constructed (or moved-from) id.
  bool IsNull() const noexcept { return !entry_; }
  // The name the id was obtained with; empty for an empty id.
  const std::wstring& GetName() const noexcept;
  // The entry's flag field (IdFlags bits); 0 for an empty id.
  unsigned GetFlags() const noexcept;
  // How many handles share the entry, the manager's own included; 0 when empty.
  long UseCount() const noexcept { return entry_.use_count(); }

 protected:
  IdHandle() noexcept = default;
  explicit IdHandle(std::shared_ptr<IdEntry> entry) noexcept : entry_(std::move(entry)) {}
  IdHandle(const IdHandle&) noexcept = default;
  IdHandle(IdHandle&&) noexcept = default;
  IdHandle& operator=(const IdHandle&) noexcept = default;
  IdHandle& operator=(IdHandle&&) noexcept = default;
  ~IdHandle() = default;

  std::shared_ptr<IdEntry> entry_;

 private:
  friend class hsk::CCommandManager;
  friend class hsk::CEventManager;
};

// Makes both managers before the first translation unit that includes this
// header runs its static initialisers, and destroys them after the last one
// has run its static destructors (a counter shared by every such unit). So
// namespace-scope ids anywhere are made after the managers exist and released
// while they still exist.
class BusLifetime {
 public:
  BusLifetime();
  ~BusLifetime();
  BusLifetime(const BusLifetime&) = delete;
  BusLifetime& operator=(const BusLifetime&) = delete;
};

// One per translation unit, constructed before anything defined after the
// include in that unit.
static BusLifetime s_bus_lifetime;

}  // namespace detail

// Id of a command, obtained from CCommandManager::GetCommandID.
class CCommandId : public detail::IdHandle {
 public:
  CCommandId() noexcept = default;
  CCommandId(const CCommandId& other) noexcept = default;
  CCommandId(CCommandId&& other) noexcept = default;
  // Releases the id held before (by the release rule) and takes the other's.
  CCommandId& operator=(CCommandId other) noexcept {
    entry_.swap(other.entry_);
    return *this;
  }
  ~CCommandId();

  friend bool operator==(const CCommandId& a, const CCommandId& b) noexcept {
    return a.entry_ == b.entry_;
  }
  friend bool operator!=(const CCommandId& a, const CCommandId& b) noexcept { return !(a == b); }

 private:
  friend class CCommandManager;
  explicit CCommandId(std::shared_ptr<detail::IdEntry> entry) noexcept
      : IdHandle(std::move(entry)) {}
};

// Id of an event, obtained from CEventManager::GetEventID.
class CEventId : public detail::IdHandle {
 public:
  CEventId() noexcept = default;
  CEventId(const CEventId& other) noexcept = default;
  CEventId(CEventId&& other) noexcept = default;
  // Releases the id held before (by the release rule) and takes the other's.
  CEventId& operator=(CEventId other) noexcept {
    entry_.swap(other.entry_);
    return *this;
  }
  ~CEventId();

  friend bool operator==(const CEventId& a, const CEventId& b) noexcept {
    return a.entry_ == b.entry_;
  }
  friend bool operator!=(const CEventId& a, const CEventId& b) noexcept { return !(a == b); }

 private:
  friend class CEventManager;
  explicit CEventId(std::shared_ptr<detail::IdEntry> entry) noexcept : IdHandle(std::move(entry)) {}
};

}  // namespace hsk

#endif  // VZ_PLATFORM_BUS_BUS_ID_H_
