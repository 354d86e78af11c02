#include "component/receiver/document_prefetch.h"

#include <exception>
#include <utility>

#include "component/rs_component.h"
#include "platform/client/client.h"

namespace rs {

DocumentPrefetch::DocumentPrefetch(RSComponent* component, std::size_t threads)
    : component_(component), origin_(std::this_thread::get_id()) {
  for (std::size_t i = 0; i < threads && component_ != nullptr; ++i) {
    std::unique_ptr<fw::WorkerThread> worker = fw::WorkerThread::Start([this] { return Work(); });
    if (!worker) break;
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.push_back(std::move(worker));
  }
}

DocumentPrefetch::~DocumentPrefetch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  std::vector<std::unique_ptr<fw::WorkerThread>> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (std::unique_ptr<fw::WorkerThread>& worker : workers) fw::JoinToEnd(&worker);
}

void DocumentPrefetch::QueueLocked(std::size_t index) {
  entries_[index].state = State::kQueued;
  queue_.push_back(index);
}

void DocumentPrefetch::Offer(std::size_t index, std::size_t count,
                             const web::json::value& item) noexcept {
  try {
    std::wstring subjectId;
    std::wstring localPath;
    // An item that throws here is dropped by the notification before it
    // asks for its document, so it is not asked for either.
    if (!ReadItemDocument(item, &subjectId, &localPath)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (workers_.empty() || finished_ || stopping_ || count == 0) return;
      if (entries_.empty()) entries_.resize(count);
      if (count != entries_.size() || index >= count) return;
      Entry& entry = entries_[index];
      if (entry.state != State::kNone) return;
      entry.subjectId = std::move(subjectId);
      if (!holding_ || index > held_) {
        if (holding_) QueueLocked(held_);
        held_ = index;
        holding_ = true;
        entry.state = State::kHeld;
      } else {
        QueueLocked(index);
      }
    }
    changed_.notify_all();
  } catch (const std::exception&) {
    // Out of memory: the item is not asked for here, so its notification
    // asks for it.
  }
}

void DocumentPrefetch::Finish() noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

std::size_t DocumentPrefetch::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

bool DocumentPrefetch::Take(std::size_t index, const std::wstring& subjectId, bool* fetched,
                            std::wstring* content) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (index >= entries_.size()) return false;
  Entry& entry = entries_[index];
  if (entry.subjectId != subjectId ||
      (entry.state != State::kQueued && entry.state != State::kAsking &&
       entry.state != State::kAnswered)) {
    return false;
  }
  // A queued entry is always answered: the workers empty the queue before
  // they end, unless the prefetch is being destroyed, which no taker outlives.
  changed_.wait(lock, [&entry] { return entry.state == State::kAnswered; });
  *fetched = entry.fetched;
  *content = std::move(entry.content);
  entry.state = State::kNone;
  entry.subjectId.clear();
  return true;
}

int DocumentPrefetch::Work() {
  const wn::RequestsMadeFor madeFor(origin_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || finished_ || !queue_.empty(); });
    if (stopping_ || queue_.empty()) return 0;
    const std::size_t index = queue_.front();
    queue_.pop_front();
    Entry& entry = entries_[index];
    entry.state = State::kAsking;
    const std::wstring subjectId = entry.subjectId;
    lock.unlock();
    std::wstring content;
    const bool fetched = component_->GetFileContent(subjectId, &content, 0);
    lock.lock();
    entry.fetched = fetched;
    entry.content = std::move(content);
    entry.state = State::kAnswered;
    changed_.notify_all();
  }
}

}  // namespace rs
