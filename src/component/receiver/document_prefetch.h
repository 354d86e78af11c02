// The documents' contents that the component's first notification hands the
// editor, asked of the service while the store's review items are still
// being parsed: each request goes out as soon as its item is parsed, instead
// of after the whole tree is built. Not exported.
#ifndef VZ_COMPONENT_RECEIVER_DOCUMENT_PREFETCH_H_
#define VZ_COMPONENT_RECEIVER_DOCUMENT_PREFETCH_H_

#include <cpprest/json.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework/thread.h"

class RSComponent;

namespace rs {

// The document a review item is about, as the editor's notification reads
// it: its subject id and local path. False for an item that adds nothing
// (null, or either text empty). Throws for a malformed item.
bool ReadItemDocument(const web::json::value& item, std::wstring* subjectId,
                      std::wstring* localPath);

// Asks component->GetFileContent(subject, &content, 0) for offered review
// items on worker threads of its own (requests reported as made for the
// thread that made the prefetch), and keeps each answer for one Take.
// Every item is asked for at most once, and the offered item of the highest
// index is never asked for: it is the last of the notification's documents,
// which the notification asks for on its own thread, after the others.
class DocumentPrefetch {
 public:
  // Starts up to `threads` workers; with none (the system refused them) it
  // takes no offer.
  DocumentPrefetch(RSComponent* component, std::size_t threads);
  // Starts no more requests and waits for those under way.
  ~DocumentPrefetch();
  DocumentPrefetch(const DocumentPrefetch&) = delete;
  DocumentPrefetch& operator=(const DocumentPrefetch&) = delete;

  // The review item at index of count items was parsed: its document is
  // asked for unless it adds nothing (see ReadItemDocument) or another item
  // of a higher index was offered. Any thread; never throws.
  void Offer(std::size_t index, std::size_t count, const web::json::value& item) noexcept;
  // No more offers come; the workers end once the queue is empty.
  void Finish() noexcept;

  // How many review items the offers were about; 0 when none was taken.
  std::size_t Count() const;

  // The answer for the item at index about subjectId, waited for: true with
  // GetFileContent's result in *fetched and its content in *content when
  // this prefetch asked for it; false when it did not (the caller asks). An
  // answer is given once.
  bool Take(std::size_t index, const std::wstring& subjectId, bool* fetched, std::wstring* content);

 private:
  enum class State { kNone, kHeld, kQueued, kAsking, kAnswered };
  struct Entry {
    State state = State::kNone;
    std::wstring subjectId;
    bool fetched = false;
    std::wstring content;
  };

  int Work();
  void QueueLocked(std::size_t index);

  RSComponent* const component_;
  // The thread that made the prefetch: its requests are reported as made for
  // it, as those of the notification's own helpers are.
  const std::thread::id origin_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;  // by item index, sized by the first offer
  std::deque<std::size_t> queue_;
  std::size_t held_ = 0;
  bool holding_ = false;
  bool finished_ = false;
  bool stopping_ = false;
  std::vector<std::unique_ptr<fw::WorkerThread>> workers_;
};

}  // namespace rs

#endif  // VZ_COMPONENT_RECEIVER_DOCUMENT_PREFETCH_H_
