// The part both managers share: the map from name to entry and the receivers
// registered per entry, under one mutex. Nothing here calls a receiver, and
// no id (with its release rule) is ever destroyed while the mutex is held.
#ifndef VZ_PLATFORM_BUS_ID_REGISTRY_H_
#define VZ_PLATFORM_BUS_ID_REGISTRY_H_

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bus/bus_id.h"

namespace hsk {
namespace detail {

template <class Receiver>
class IdRegistry {
 public:
  // The entry for name, made on first request; null for an empty name or
  // when memory runs out. Only the kIdPersistent bit of flags is taken.
  std::shared_ptr<IdEntry> Get(const std::wstring& name, unsigned flags) {
    if (name.empty()) return nullptr;
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = slots_.find(name);
      if (it == slots_.end()) {
        auto entry = std::make_shared<IdEntry>(name, 0u);
        it = slots_.emplace(name, Slot{std::move(entry), {}}).first;
      }
      it->second.entry->flags.fetch_or(flags & kIdPersistent);
      return it->second.entry;
    } catch (...) {
      // Out of memory or a failing lock. A public header, so the library's
      // internal guard is not at hand here.
      return nullptr;
    }
  }

  // Forgets entry if the release rule still holds under the lock: the flag
  // field is zero and only the caller and this registry share it.
  bool Remove(const std::shared_ptr<IdEntry>& entry) {
    if (!entry) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Find(entry);
    if (it == slots_.end()) return false;
    if (entry->flags.load() != 0 || entry.use_count() != 2) return false;
    // The caller still holds the entry, so it is not destroyed here.
    slots_.erase(it);
    return true;
  }

  bool Add(const std::shared_ptr<IdEntry>& entry, Receiver* receiver) {
    if (!entry || !receiver) return false;
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = Find(entry);
      if (it == slots_.end()) return false;
      std::vector<Receiver*>& receivers = it->second.receivers;
      if (std::find(receivers.begin(), receivers.end(), receiver) != receivers.end()) return false;
      receivers.push_back(receiver);
      entry->flags.fetch_or(kIdHasReceivers);
      return true;
    } catch (...) {
      // As for Get.
      return false;
    }
  }

  bool Drop(const std::shared_ptr<IdEntry>& entry, Receiver* receiver) {
    if (!entry || !receiver) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Find(entry);
    if (it == slots_.end()) return false;
    std::vector<Receiver*>& receivers = it->second.receivers;
    auto pos = std::find(receivers.begin(), receivers.end(), receiver);
    if (pos == receivers.end()) return false;
    receivers.erase(pos);
    if (receivers.empty()) entry->flags.fetch_and(~static_cast<unsigned>(kIdHasReceivers));
    return true;
  }

  // The receivers of entry in registration order, copied so that the caller
  // can call them without the lock.
  std::vector<Receiver*> Receivers(const std::shared_ptr<IdEntry>& entry) const {
    if (!entry) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Find(entry);
    if (it == slots_.end()) return {};
    return it->second.receivers;
  }

  // Whether receiver is still registered for entry: a receiver called earlier
  // in the same dispatch may have unregistered (and destroyed) a later one.
  bool IsRegistered(const std::shared_ptr<IdEntry>& entry, Receiver* receiver) const {
    if (!entry) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = Find(entry);
    if (it == slots_.end()) return false;
    const std::vector<Receiver*>& receivers = it->second.receivers;
    return std::find(receivers.begin(), receivers.end(), receiver) != receivers.end();
  }

  bool Has(const std::wstring& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.count(name) != 0;
  }

 private:
  struct Slot {
    std::shared_ptr<IdEntry> entry;
    std::vector<Receiver*> receivers;
  };
  using Map = std::map<std::wstring, Slot>;

  // The slot of entry; end() when the name now has another entry or none.
  typename Map::const_iterator Find(const std::shared_ptr<IdEntry>& entry) const {
    auto it = slots_.find(entry->name);
    return (it != slots_.end() && it->second.entry == entry) ? it : slots_.end();
  }
  typename Map::iterator Find(const std::shared_ptr<IdEntry>& entry) {
    auto it = slots_.find(entry->name);
    return (it != slots_.end() && it->second.entry == entry) ? it : slots_.end();
  }

  mutable std::mutex mutex_;
  Map slots_;
};

}  // namespace detail
}  // namespace hsk

#endif  // VZ_PLATFORM_BUS_ID_REGISTRY_H_
