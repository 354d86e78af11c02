// Counts on long work, shown on the terminal only (through the spinner's
// line): where a command is ("refreshing review 2 of 5"), the parts of the
// step it waits for ("sending 3 of 6 changes", "pushing 1 of 2 documents")
// and the bytes of a large upload ("uploading 21 of 50 MB"). It follows the
// review service client's requests made for the thread that created it (on
// it, or on the workers of a push it runs), so the monitor thread's requests
// never count. Without a terminal (or with -q) it shows nothing and watches
// nothing.
#ifndef VZ_SAMPLE_HOST_PROGRESS_H_
#define VZ_SAMPLE_HOST_PROGRESS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/client/client.h"
#include "sample-host/terminal_ui.h"

namespace vzhost {

class ProgressReporter {
 public:
  // The requests a step can count.
  enum class Part {
    kChange,   // a reply or a resolution sent
    kCheckin,  // a document's new version sent
    kUpload,   // files uploaded for a new review
    kItems,    // a review's items fetched
  };

  // enabled: a terminal that may show progress. While enabled it is the
  // service client's request observer.
  ProgressReporter(std::shared_ptr<TerminalHostUi> ui, bool enabled);
  ~ProgressReporter();  // stops observing; the line is cleared
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // What the command is at; empty for nothing.
  void SetContext(const std::string& context);
  // Counts the requests of that part that end from now on: "verb N of
  // total noun". A total of 0 counts nothing.
  void Count(Part part, const std::string& verb, const std::string& noun, std::size_t total);
  // Ends the context and the count.
  void Clear();

  // "21 of 50 MB", "300 of 800 KB".
  static std::string Bytes(std::uint64_t done, std::uint64_t total);
  // The part a request is, from its method and target; false for others.
  static bool PartOf(const std::string& method, const std::string& target, Part* part);

 private:
  // What the client's observer reaches: shared with it, since a request of
  // the monitor thread may still end after the reporter is gone.
  struct State;

  const bool enabled_;
  std::shared_ptr<State> state_;
};

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_PROGRESS_H_
