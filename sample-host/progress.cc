/*
 * Turns the service client's request events into one line of progress text for the terminal. The
 * command sets a context and a count, the client's observer reports requests that start, send
 * bytes and end, and each change that matters rebuilds the line through ShowLocked. Both sides
 * work on one State under its mutex, as events can come on other threads. The observer holds a
 * share of State, which therefore outlives the reporter if a callback is still running.
 */
#include "sample-host/progress.h"

#include <mutex>
#include <thread>

namespace vzhost {

namespace {

// Bodies smaller than this go out too fast for their bytes to be worth showing.
constexpr std::uint64_t kShownUpload = 256 * 1000;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

struct ProgressReporter::State {
  // The owner is the thread that constructs the reporter, so it must be made on the thread whose
  // requests are to be counted.
  explicit State(std::shared_ptr<TerminalHostUi> ui_)
      : ui(std::move(ui_)), owner(std::this_thread::get_id()) {}
  void OnRequest(const wn::RequestEvent& event);
  // The caller must hold the mutex.
  void ShowLocked();

  const std::shared_ptr<TerminalHostUi> ui;
  const std::thread::id owner;
  std::mutex mutex;
  bool live = true;  // false once the reporter is gone
  std::string context;
  bool counting = false;
  Part part = Part::kChange;
  std::string verb;
  std::string noun;
  std::size_t total = 0;
  std::size_t done = 0;
  bool fetching = false;     // a review's items are being fetched (length unknown)
  std::string uploadTarget;  // the large request whose bytes are shown
  std::uint64_t uploadTotal = 0;
  std::uint64_t uploadSent = 0;
};

// enabled_ is declared before state_ and so is set first; in the other order ui would already be
// moved from when it is tested for null.
ProgressReporter::ProgressReporter(std::shared_ptr<TerminalHostUi> ui, bool enabled)
    : enabled_(enabled && ui != nullptr), state_(std::make_shared<State>(std::move(ui))) {
  if (!enabled_) return;
  // The observer captures this copy and not the reporter itself, so a late event never reaches a
  // destroyed object.
  std::shared_ptr<State> state = state_;
  wn::Client::instance().setRequestObserver(
      [state](const wn::RequestEvent& event) { state->OnRequest(event); });
}

ProgressReporter::~ProgressReporter() {
  if (!enabled_) return;
  wn::Client::instance().setRequestObserver(nullptr);
  // Clearing live under the mutex makes an event that is already on its way return early, so it
  // cannot write the line again after it is cleared here.
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->live = false;
  state_->ui->SetProgressDetail(std::string());
}

void ProgressReporter::SetContext(const std::string& context) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->context = context;
  state_->ShowLocked();
}

void ProgressReporter::Count(Part part, const std::string& verb, const std::string& noun,
                             std::size_t total) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Each call starts a new count from 0 and replaces the one before it.
  state_->counting = total > 0;
  state_->part = part;
  state_->verb = verb;
  state_->noun = noun;
  state_->total = total;
  state_->done = 0;
  state_->ShowLocked();
}

void ProgressReporter::Clear() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->context.clear();
  state_->counting = false;
  state_->fetching = false;
  state_->uploadTarget.clear();
  state_->ShowLocked();
}

std::string ProgressReporter::Bytes(std::uint64_t done, std::uint64_t total) {
  const bool mega = total >= 1000 * 1000;
  const std::uint64_t unit = mega ? 1000 * 1000 : 1000;
  // The total is rounded up and the done part down: 21,900,000 of 49,200,000 bytes gives "21 of 50
  // MB".
  const std::uint64_t whole = (total + unit - 1) / unit;
  std::uint64_t part = done / unit;
  // Keeps the first number from passing the second when more bytes are reported than the total.
  if (part > whole) part = whole;
  return std::to_string(part) + " of " + std::to_string(whole) + (mega ? " MB" : " KB");
}

bool ProgressReporter::PartOf(const std::string& method, const std::string& target, Part* part) {
  // The query is cut off first, so "/api/v1/reviews/7/items?x=1" still ends with "/items". When no
  // rule matches, *part is left as it was.
  const std::string path = target.substr(0, target.find('?'));
  if (method == "POST" && (EndsWith(path, "/comments") || EndsWith(path, "/resolve"))) {
    *part = Part::kChange;
  } else if (method == "POST" && EndsWith(path, "/checkin")) {
    *part = Part::kCheckin;
  } else if (method == "POST" && EndsWith(path, "/uploads")) {
    *part = Part::kUpload;
  } else if (method == "GET" && path.rfind("/api/v1/reviews/", 0) == 0 &&
             EndsWith(path, "/items")) {
    *part = Part::kItems;
  } else {
    return false;
  }
  return true;
}

void ProgressReporter::State::OnRequest(const wn::RequestEvent& event) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!live) return;
  if (event.kind == wn::RequestEvent::Kind::kSent) {
    // On the HTTP library's thread: only the upload this thread started.
    if (uploadTarget.empty() || event.target != uploadTarget) return;
    uploadSent = event.bytes;
    ShowLocked();
    return;
  }
  if (event.origin != owner) return;
  Part kind = Part::kChange;
  const bool known = PartOf(event.method, event.target, &kind);
  if (event.kind == wn::RequestEvent::Kind::kStart) {
    // One upload is shown at a time: a later large request takes the place of the one before it.
    if (event.bytes >= kShownUpload) {
      uploadTarget = event.target;
      uploadTotal = event.bytes;
      uploadSent = 0;
    }
    // Set anew at each start, so a request of another kind also ends the fetching text.
    fetching = known && kind == Part::kItems;
  } else {
    if (event.target == uploadTarget) uploadTarget.clear();
    if (known && kind == Part::kItems) fetching = false;
    // Only the end of a request of the counted part moves the count, and done stops at total if
    // more of them end.
    if (counting && known && kind == part && done < total) ++done;
  }
  ShowLocked();
}

void ProgressReporter::State::ShowLocked() {
  std::string text = context;
  // Puts ": " between the context and the piece, but not in front of the first piece.
  auto add = [&text](const std::string& piece) { text += (text.empty() ? "" : ": ") + piece; };
  // Once done reaches total the count leaves the line. With the context "refreshing review 2 of
  // 5", done 2 and total 6, the line reads "refreshing review 2 of 5: sending 3 of 6 changes".
  if (counting && done < total) {
    // The part under way is the next one: "sending 1 of 6" while the first goes.
    const bool one = total == 1 && !noun.empty() && noun.back() == 's';
    // A total of 1 drops the noun's final "s": "sending 1 of 1 change".
    add(verb + " " + std::to_string(done + 1) + " of " + std::to_string(total) + " " +
        (one ? noun.substr(0, noun.size() - 1) : noun));
  } else if (fetching) {
    add("fetching annotations and replies");
  }
  if (!uploadTarget.empty()) {
    text += (text.empty() ? "uploading " : ", uploading ") + Bytes(uploadSent, uploadTotal);
  }
  ui->SetProgressDetail(text);
}

}  // namespace vzhost
