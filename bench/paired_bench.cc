// Paired benchmarks: every figure is a ratio to a floor measured in the same
// process, in the same run, right before the operation it is paired with.
//
// The floor is one whole-store rewrite with the store's own steps: read the
// file, parse it, serialise it, write it atomically. Each round measures the
// floor and then the operation; a row reports the median of the operation's
// times and of the per-round ratios, each with its range (min-max) over the
// rounds. Sections, each chosen by a flag:
//   --store     store operations and the component's ResolveAnnotation and
//               AddComment at 10 MB and 30 MB, with the same change made on
//               the parsed document (the whole-document path) beside each
//               one-element change; peak resident memory of each, measured
//               in a fresh child process, as a multiple of the document.
//   --project   a generated project (200 documents x 50 annotations x 3
//               replies, and one of 50 documents) on the local service:
//               RSComponent::RefreshReview at both sizes with the growth
//               exponent, and (with --host=PATH) the sample host's commands
//               as whole processes, with their peak resident memory.
//               --rounds=N sets the rounds here too; --hold keeps the
//               200-document project and its service up (until the standard
//               input ends) for running the host by hand.
//   --push      pushing queued changes beside bare requests of the client, at
//               N = 10, and at N = 100 with the service holding every answer
//               back 20 ms.
// For a brief run of part of the store section: --only=TEXT keeps the
// operations whose name holds TEXT, --sizes=10 (or 30) one store size,
// --rounds=N sets the rounds, --no-memory leaves out the memory children.
// For a profiler: --profile=NAME --times=N --sizes=10 runs only the store
// operation named NAME, N times in a row, with no floor and no report;
// --profile=RefreshReview --times=N refreshes the 200-document project so.
// The report (Markdown) goes to --out=FILE, else to standard output.
//
// Store files go under $VZ_BENCH_DIR (a real disk: every write flushes).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/store_gen.h"
#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "component/unsent_push.h"
#include "host/event_ids.h"
#include "local_service.h"
#include "platform/bus/command_manager.h"
#include "platform/bus/event_manager.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/text_file.h"
#include "store/cache.h"
#include "store/store_edits.h"
#include "store/store_io.h"
#include "store/text_edits.h"

namespace {

namespace params = wn::api::params;
namespace svc = vz::service;
namespace fs = std::filesystem;
using rs::cache::Element;
using web::json::value;

// The environment variable set in main and the options of both local services take this same
// constant, so the component signs in with the token that the service expects.
const char kToken[] = "tok-bench-paired-7d41";

// The clock is steady, so a change of the system time during a run cannot distort a span. The
// number has no meaning alone; only the difference of two calls does.
double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The allocator keeps small freed blocks aside and merges them only when a
// later large request comes: a measurement that frees a parsed tree would
// leave that merge to whatever is measured next. Asking for one large block
// here, outside the timed span, settles each measurement's own garbage
// before the next one starts.
void SettleAllocator() {
  // Above the small-request sizes, below the size the allocator maps apart.
  constexpr std::size_t kLargeRequest = 64 * 1024;
  // Through a volatile pointer, which the compiler may not pair away.
  void* volatile block = std::malloc(kLargeRequest);
  std::free(block);
}

// Calls f once and returns the elapsed milliseconds. The result of f must convert to bool and
// reaches the caller only through ok, so a caller that passes no pointer drops it. The allocator
// is settled after elapsed is taken, which keeps that work out of the figure.
template <typename F>
double TimeMs(F&& f, bool* ok = nullptr) {
  const double start = NowMs();
  const bool result = f();
  const double elapsed = NowMs() - start;
  if (ok != nullptr) *ok = result;
  SettleAllocator();
  return elapsed;
}

// A value-initialised result, with three zeros, is also what an empty series gives.
struct Stats {
  double median = 0;
  double min = 0;
  double max = 0;
};

// Takes the series by value because it sorts it, and the caller's round order must survive for the
// pairing of ratios. For 4, 1, 3, 2 the sorted middle pair is 2 and 3, so the median is 2.5; for
// three values it is the second.
Stats Of(std::vector<double> values) {
  Stats s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.min = values.front();
  s.max = values.back();
  return s;
}

// Three significant digits.
std::string Num(double v) {
  char buffer[64];
  // The magnitude picks the format, so a negative value gets the same precision as its positive
  // twin. 1234.6 prints as 1235, 12.34 as 12.3 and 0.85 as 0.850. The choice is made before
  // rounding, so 9.996 still takes two decimals and prints as 10.00.
  const double a = std::fabs(v);
  if (a >= 100) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
  } else if (a >= 10) {
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
  } else if (a >= 1) {
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
  }
  return buffer;
}

// Gives the cell text for a series, such as "12.3 (11.0–14.2)": the median, then the smallest and
// largest round.
std::string Range(const Stats& s) {
  return Num(s.median) + " (" + Num(s.min) + "–" + Num(s.max) + ")";
}

// The asterisks are Markdown, so a missed goal stands out in bold in the rendered report.
std::string Verdict(bool met) { return met ? "met" : "**not met**"; }

// One paired row: the operation's times and the floor's, round by round.
struct Pair {
  std::string name;
  // Entry i here and entry i of floor must come from the same round, since ratio() pairs them by
  // index. Push both in the same loop pass.
  std::vector<double> op;
  std::vector<double> floor;
  // Divides round by round instead of dividing the medians, so a slow moment that hits both halves
  // of a round largely cancels out. With op 30, 44 and floor 100, 110 it gives 0.3 and 0.4. An
  // entry without a partner in the other list is left out.
  std::vector<double> ratio() const {
    std::vector<double> r;
    for (std::size_t i = 0; i < op.size() && i < floor.size(); ++i) r.push_back(op[i] / floor[i]);
    return r;
  }
};

// Stands for the host's review view: takes every "ReviewDataChange".
class AcceptingView : public hsk::IEventReceiver {
 public:
  // Registration lasts exactly as long as the object, so a view has to be alive while component
  // calls run that send the event.
  AcceptingView() {
    hsk::CEventManager::m_pGlobalInstance->Register(wn::kEventReviewDataChange, this);
  }
  ~AcceptingView() override {
    hsk::CEventManager::m_pGlobalInstance->UnRegister(wn::kEventReviewDataChange, this);
  }
  // The bus is handed the address of this object. A copy would not be registered itself, yet its
  // destructor would ask the bus to unregister it.
  AcceptingView(const AcceptingView&) = delete;
  AcceptingView& operator=(const AcceptingView&) = delete;
  hsk::EventResult OnEvent(hsk::CEvent*) override { return hsk::kEventResultHandled; }
  bool IsValid() const override { return true; }
};

// The floor: one whole-store rewrite with the store's own steps.
bool Rewrite(const std::wstring& path) {
  std::string text;
  if (!rs::cache::internal::LoadText(path, kStoreReadLoadFlags, &text).ok()) return false;
  const fw::Result<value> doc = rs::cache::internal::ParseDocument(path, text);
  if (!doc.ok()) return false;
  // Swapping with an empty string gives the file's text back to the allocator, which clear() need
  // not do. The source text is therefore gone before serialize() builds the new text of similar
  // size.
  std::string().swap(text);
  return rs::cache::internal::WriteStoreText(path, kStoreRewriteOpenFlags, doc.value().serialize())
      .ok();
}

// Ends the whole process when the rewrite fails, because without a valid floor the ratios of that
// round would have no divisor.
double FloorMs(const std::wstring& path) {
  bool ok = false;
  const double ms = TimeMs([&] { return Rewrite(path); }, &ok);
  if (!ok) {
    std::fprintf(stderr, "paired_bench: the floor's rewrite failed\n");
    std::exit(1);
  }
  return ms;
}

// A change made the whole-document way: read, change on the parsed document,
// write.
bool WholeDocument(const std::wstring& path,
                   const std::function<rs::cache::internal::TextEdit(std::string*)>& edit) {
  std::string text;
  if (!rs::cache::internal::LoadText(path, kStoreReadLoadFlags, &text).ok()) return false;
  // The callback gets the loaded text and changes it in place; its return value then decides
  // whether anything is written.
  const rs::cache::internal::TextEdit result = edit(&text);
  if (result != rs::cache::internal::TextEdit::kEdited) {
    // An edit that found nothing to change counts as success and skips the write. Any other result
    // except kEdited is a failure.
    return result == rs::cache::internal::TextEdit::kUnchanged;
  }
  return rs::cache::internal::WriteStoreText(path, kStoreRewriteOpenFlags, text).ok();
}

// ---------------------------------------------------------------------------
// Store operations.

struct StoreOp {
  // The name is more than a label: --child and --profile select an operation by an exact match on
  // it, --only by a part of it, and the goal column of the report tests parts of it. It has to
  // stay unique within the list.
  std::string name;
  bool one_element;  // judged against 0.3 x the floor, else against 1.1 x
  // The closures capture by value, so they stay usable after StoreOps has returned and its locals
  // are gone.
  std::function<bool()> run;
};

// The operations on the store at path, aimed at its last annotation and item.
std::vector<StoreOp> StoreOps(const std::wstring& path, const vz_bench::GeneratedStore& g,
                              const value& last_item) {
  using rs::cache::internal::TextEdit;
  const std::wstring annotation = g.last_annotation_id;
  const std::string annotation8 = fw::ToUtf8(annotation);
  // One counter is shared by the reply, item and resolved helpers and by every copied closure,
  // hence the shared pointer. In a full round the direct WriteParam draws 0 and writes true, then
  // its whole-document twin draws 1 and writes false, so the twin does not ask for the value just
  // written. An operation repeated alone alternates in the same way.
  auto flip = std::make_shared<int>(0);
  auto reply = [flip](const char* id) {
    return vz_bench::LocalReply(id, "Bench reply " + std::to_string((*flip)++ % 2));
  };
  auto item = [flip, last_item]() {
    // The captured item is const inside the lambda, so a copy takes the change. It keeps its id
    // and differs from the stored item only in the "bench" field.
    value copy = last_item;
    copy["bench"] = value::number((*flip)++ % 2);
    return copy;
  };
  auto resolved = [flip]() { return value::boolean((*flip)++ % 2 == 0); };
  const std::string item_id = last_item.at(params::ID).as_string();
  // The items are read once here, outside any timed span, so that the `DumpJSONFile` row pays for
  // writing only. The shared pointer lets copies of the closure refer to one tree instead of
  // duplicating it. Each run hands over the items as they stood when this list was built.
  auto items = std::make_shared<value>();
  rs::cache::ReadJSONFile(path, Element::ReviewItems, items.get());
  std::vector<StoreOp> ops;
  ops.push_back(
      {"read, copy, atomic write (no JSON work)", false, [=] {
         std::string text;
         if (!rs::cache::internal::LoadText(path, kStoreReadLoadFlags, &text).ok()) {
           return false;
         }
         // The extra copy stands for the new text that a change has to build, so the row includes
         // that memory traffic although the content stays the same.
         const std::string copy = text;
         return rs::cache::internal::WriteStoreText(path, kStoreRewriteOpenFlags, copy).ok();
       }});
  // The true flag puts a row under the stricter goal for one-element changes. The whole-document
  // twin after it carries false and gets no goal, as it serves for comparison.
  ops.push_back({"`WriteParam`", true, [=] {
                   return rs::cache::WriteParam(path, Element::Annotations,
                                                {annotation, L"resolved"}, resolved());
                 }});
  ops.push_back({"`WriteParam`, whole document", false, [=] {
                   return WholeDocument(path, [&](std::string* text) {
                     return rs::cache::internal::WriteParamEdit(path, text, Element::Annotations,
                                                                annotation8, "resolved", resolved(),
                                                                false);
                   });
                 }});
  ops.push_back({"`AddComment`", true,
                 [=] { return rs::cache::AddComment(path, annotation, reply("bench-reply")); }});
  ops.push_back({"`AddComment`, whole document", false, [=] {
                   return WholeDocument(path, [&](std::string* text) {
                     // The edit function requires this output, but the row does not look at it:
                     // success is judged by the returned TextEdit alone.
                     bool found = false;
                     return rs::cache::internal::AddCommentEdit(
                         path, text, annotation, L"bench-reply", reply("bench-reply"), &found,
                         false);
                   });
                 }});
  ops.push_back({"`AddItem` of one item", true,
                 [=] { return rs::cache::AddItem(path, Element::ReviewItems, L"id", item()); }});
  ops.push_back({"`AddItem`, whole document", false, [=] {
                   return WholeDocument(path, [&](std::string* text) {
                     const value next = item();
                     return rs::cache::internal::AddItemEdit(path, text, Element::ReviewItems, "id",
                                                             item_id, next, false);
                   });
                 }});
  ops.push_back({"resolution in the store", true,
                 [=] { return rs::cache::ResolveStoredAnnotation(path, annotation); }});
  ops.push_back({"resolution, whole document", false, [=] {
                   return WholeDocument(path, [&](std::string* text) {
                     bool found = false;
                     return rs::cache::internal::ResolveEdit(path, text, annotation, &found, false);
                   });
                 }});
  ops.push_back({"`ReadJSONFile`", false, [=] {
                   value out;
                   return rs::cache::ReadJSONFile(path, Element::ReviewItems, &out);
                 }});
  ops.push_back({"`DumpJSONFile`", false,
                 [=] { return rs::cache::DumpJSONFile(path, Element::ReviewItems, *items); }});
  // From here on the calls go through the component, so they need RSComponent::Init to have run
  // and a registered view to take the notification. Their false flag means they are judged against
  // 1.1 times the floor.
  ops.push_back({"`RSComponent::ResolveAnnotation`", false,
                 [=] { return RSComponent::Instance()->ResolveAnnotation(annotation); }});
  ops.push_back({"`RSComponent::AddComment`", false, [=] {
                   return RSComponent::Instance()->AddComment(annotation, L"A bench reply.");
                 }});
  return ops;
}

// Reads one figure from the process's own status file. The key must include its colon: for
// "VmRSS:" the number starts after six characters and the separating tab, and atol skips the
// padding and stops before "kB". Returns -1 when no line starts with the key.
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, length, key) == 0) return std::atol(line.c_str() + length + 1);
  }
  return -1;
}

// In a fresh process: one run of the operation, the rise of the peak
// resident size over the resident size just before it, in bytes.
int MemoryChild(const std::string& op_name, const std::string& folder) {
  const std::wstring path = fw::FromUtf8(folder + "/vuvuzaZedod.json");
  // Only last_annotation_id gets filled in below, which suffices because StoreOps reads no other
  // member of it.
  vz_bench::GeneratedStore g;
  value last_item;
  {
    // Only what the operations aim at; the parse is thrown away before the
    // measurement starts.
    value items;
    if (!rs::cache::ReadJSONFile(path, Element::ReviewItems, &items)) return 1;
    // Assumes at least one review item whose annotation list is not empty, as in the stores that
    // StoreSection copies for its children.
    last_item = items.at(items.size() - 1);
    const value& annotations = last_item.at(params::ANNOTATIONS);
    g.last_annotation_id =
        fw::FromUtf8(annotations.at(annotations.size() - 1).at(params::ID).as_string());
  }
  AcceptingView view;
  RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, fw::FromUtf8(folder),
                    fw::FromUtf8(folder));
  for (const StoreOp& op : StoreOps(path, g, last_item)) {
    if (op.name != op_name) continue;
    // Hands free heap pages back to the system first. Otherwise the operation could reuse pages
    // that already count as resident, and its rise would look too small. Writing 5 to clear_refs
    // then resets the recorded peak to the current resident size, so that the parse above does not
    // show up as the operation's peak.
    malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // The tree that StoreOps loaded for `DumpJSONFile` is still alive and counts in this base
    // figure, so it is not charged to the operation.
    const long before = StatusKb("VmRSS:");
    const bool ok = op.run();
    const long peak = StatusKb("VmHWM:");
    // The parent reads this line from the pipe. With 50000 kB before and a peak of 75000 kB it
    // prints 25600000; a failed operation prints -1, which the parent takes as no figure.
    std::printf("%ld\n", ok ? (peak - before) * 1024 : -1L);
    return 0;
  }
  // No operation has this name. Nothing is printed, and the parent treats the empty output as no
  // figure too.
  return 1;
}

// Runs a command, returns its standard output.
std::string Capture(const std::string& command) {
  // The text is the only channel back: if the shell cannot be started the result is empty, and the
  // command's exit status is not passed on.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

// Makes one shell word of any text. Inside single quotes the shell expands nothing, which matters
// because the operation names hold backticks and spaces. A quote character closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// What a brief run of the store section leaves out.
struct StoreFilter {
  std::string only;    // operations whose name holds this (all when empty)
  std::string sizes;   // "10", "30", or both when empty
  int rounds = 0;      // 0: the default for the size
  bool memory = true;  // measure peak memory in child processes
};

void StoreSection(const std::string& self, const std::string& home, const StoreFilter& filter,
                  std::ostream& report) {
  const std::string folder = home + "/store";
  fs::create_directories(folder);
  const std::wstring path = fw::FromUtf8(folder + "/vuvuzaZedod.json");
  // Declared before Init and alive until the function ends, so the view is registered for the
  // component operations in each round and during the teardown at the end.
  AcceptingView view;
  RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, fw::FromUtf8(folder),
                    fw::FromUtf8(folder));

  report << "## Store operations\n\n"
         << "Generated stores shaped like the service's; every operation aims at the last "
            "annotation of the last review item, so each look-up walks the whole store. "
            "Each round: the floor (one whole-store rewrite: read, parse, serialise, atomic "
            "write), then the operation; times in ms and ratios to the floor of the same "
            "round, median (min–max) over the rounds. *Whole document* rows make the same "
            "change on the parsed document, as every change was made before the splice; "
            "the first row (read, copy, atomic write, no JSON work) is the physical limit "
            "of any change. After each timed span, untimed, the allocator merges the blocks "
            "that span freed, so that no measurement pays for another's tear-down. "
            "Memory: the rise of the peak resident size during one call in a fresh process, "
            "as a multiple of the document's size.\n\n";
  for (const std::size_t target : {std::size_t{10'000'000}, std::size_t{30'000'000}}) {
    // The filter is compared as text with the size in whole megabytes: 30'000'000 / 1'000'000
    // gives "30". A value that matches neither size leaves the section with its introduction only.
    if (!filter.sizes.empty() && std::to_string(target / 1'000'000) != filter.sizes) continue;
    // A number from the flag wins. Otherwise the large store gets 5 rounds and the small one 9, as
    // each round of the large one takes longer.
    const int rounds = filter.rounds > 0 ? filter.rounds : target > 10'000'000 ? 5 : 9;
    vz_bench::GeneratedStore g = vz_bench::MakeStore(target);
    if (!vz_bench::WriteBytes(path, g.text)) std::exit(1);
    // Copied out because the operations need this item after the generated tree has been dropped.
    const value last_item = g.doc.at("review_items").at(g.items - 1);
    const double doc_bytes = static_cast<double>(g.text.size());
    std::vector<StoreOp> ops = StoreOps(path, g, last_item);
    if (!filter.only.empty()) {
      // The filter has to run before pairs and memory are sized, since both are indexed by the
      // position in ops.
      ops.erase(std::remove_if(ops.begin(), ops.end(),
                               [&](const StoreOp& op) {
                                 return op.name.find(filter.only) == std::string::npos;
                               }),
                ops.end());
    }
    // Frees the parsed document before the rounds, so that the measurements do not run beside a
    // large live tree. The text stays for its size.
    g.doc = value();
    std::vector<Pair> pairs(ops.size());
    // Rounds are the outer loop, so the runs of one operation are spread over the whole section
    // and a slow phase of the machine touches many rows instead of spoiling one. The operations
    // share one store file, and what one writes is what the next floor reads.
    for (int r = 0; r < rounds; ++r) {
      for (std::size_t i = 0; i < ops.size(); ++i) {
        pairs[i].name = ops[i].name;
        pairs[i].floor.push_back(FloorMs(path));
        bool ok = false;
        pairs[i].op.push_back(TimeMs(ops[i].run, &ok));
        if (!ok) std::fprintf(stderr, "paired_bench: %s failed\n", ops[i].name.c_str());
      }
    }
    // Memory, one child per operation on a copy of the store.
    std::vector<double> memory(ops.size(), -1);
    // The flag is part of the loop condition: with --no-memory the loop does not run and each
    // entry keeps its initial -1.
    for (std::size_t i = 0; i < ops.size() && filter.memory; ++i) {
      const std::string copy = home + "/memory";
      // Each child gets a new copy, so it starts from the same file as the others and its change
      // does not reach the store of the rounds.
      fs::remove_all(copy);
      fs::create_directories(copy);
      fs::copy_file(folder + "/vuvuzaZedod.json", copy + "/vuvuzaZedod.json");
      // The child is this same executable; main sees --child and goes to MemoryChild, which
      // answers with one number on its standard output.
      const std::string out =
          Capture(Quote(self) + " --child=" + Quote(ops[i].name) + " --folder=" + Quote(copy));
      // Empty output or -1 leaves the entry at -1, which the table shows as "?". Otherwise the
      // rise is divided by the document size: 25600000 bytes on a document of 10000000 bytes gives
      // 2.56.
      if (!out.empty() && std::atof(out.c_str()) >= 0)
        memory[i] = std::atof(out.c_str()) / doc_bytes;
    }
    // Gathers the floors of all rows into one series. A full run at 10 MB has 13 operations and 9
    // rounds, so 117 measurements.
    std::vector<double> floors;
    for (const Pair& p : pairs) floors.insert(floors.end(), p.floor.begin(), p.floor.end());
    report << "### " << vz_bench::SizeLabel(target) << " (" << g.text.size() << " bytes, "
           << g.items << " review items, " << g.annotations << " annotations, " << g.replies
           << " replies), " << rounds << " rounds\n\n"
           << "Floor over all rounds: " << Range(Of(floors)) << " ms.\n\n"
           << "| Operation | ms | × floor | goal | peak memory × document |\n"
           << "|---|---:|---:|---|---:|\n";
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const Stats ratio = Of(pairs[i].ratio());
      std::string goal;
      if (ops[i].one_element) {
        // Both halves must hold. The test for a non-negative memory keeps an unmeasured -1 from
        // passing as below 2.5, so such a row reads as not met.
        goal = "≤ 0.3 × floor, ≤ 2.5 × document: " +
               Verdict(ratio.median <= 0.3 && memory[i] >= 0 && memory[i] <= 2.5);
      } else if (ops[i].name.find("whole document") == std::string::npos &&
                 ops[i].name != "`ReadJSONFile`" &&
                 ops[i].name.find("no JSON") == std::string::npos) {
        // The name tests above leave `DumpJSONFile` and the two component calls for this goal.
        // Renaming an operation in StoreOps can move its row to another goal.
        goal = "≤ 1.1 × floor: " + Verdict(ratio.median <= 1.1);
      } else {
        goal = "—";
      }
      report << "| " << ops[i].name << " | " << Range(Of(pairs[i].op)) << " | " << Range(ratio)
             << " | " << goal << " | " << (memory[i] >= 0 ? Num(memory[i]) : "?") << " |\n";
    }
    report << "\n";
    // Writes the finished table out now, so a long run for the next size, or an early exit in it,
    // does not hold it back.
    report.flush();
  }
  // The component and the command receiver are taken down while the view still exists. A later
  // section calls Init again for its own folder.
  if (RSComponent* component = RSComponent::Instance()) component->Finalize();
  CVuvuzaZedodCommandReceiver::Destroy();
}

// Runs one store operation times times on a generated store, for a profiler.
int ProfileStoreOp(const std::string& home, const std::string& op_name, int times,
                   const std::string& size) {
  const std::string folder = home + "/store";
  fs::create_directories(folder);
  const std::wstring path = fw::FromUtf8(folder + "/vuvuzaZedod.json");
  AcceptingView view;
  RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, fw::FromUtf8(folder),
                    fw::FromUtf8(folder));
  // Only the text "30" selects the large store; anything else, a missing flag included, means 10
  // MB.
  const std::size_t target = size == "30" ? 30'000'000 : 10'000'000;
  vz_bench::GeneratedStore g = vz_bench::MakeStore(target);
  if (!vz_bench::WriteBytes(path, g.text)) return 1;
  const value last_item = g.doc.at("review_items").at(g.items - 1);
  g.doc = value();
  // Stays 1 when no operation bears the requested name, so a mistyped name shows in the exit
  // status.
  int status = 1;
  for (const StoreOp& op : StoreOps(path, g, last_item)) {
    if (op.name != op_name) continue;
    status = 0;
    std::vector<double> ms;
    // A missing --times arrives as 0 and is raised to one run. Each call still goes through
    // TimeMs, so the allocator is settled between runs here as well.
    for (int i = 0; i < std::max(times, 1); ++i) ms.push_back(TimeMs(op.run));
    std::fprintf(stderr, "%s: %s ms\n", op_name.c_str(), Range(Of(ms)).c_str());
  }
  if (RSComponent* component = RSComponent::Instance()) component->Finalize();
  CVuvuzaZedodCommandReceiver::Destroy();
  return status;
}

// ---------------------------------------------------------------------------
// A generated project on the local service.

struct Project {
  std::string dir;
  std::string review_id;
  std::vector<std::string> annotation_ids;  // of the last document
  // ProjectSection passes dir to Init as both folders, and this is the file in it on which the
  // floor is measured.
  std::wstring store() const { return fw::FromUtf8(dir + "/vuvuzaZedod.json"); }
};

std::string Html(int index) {
  std::string html = "<!DOCTYPE html><html><head><title>Document " + std::to_string(index) +
                     "</title></head><body><h1>Document " + std::to_string(index) + "</h1>";
  // The 20 paragraphs match the a % 20 with which SeedProject spreads its annotations, so the
  // paragraph number named in an annotation exists in the document.
  for (int p = 0; p < 20; ++p) {
    html += "<p>Paragraph " + std::to_string(p) +
            " of this document, with words that reviewers mark and comment on.</p>";
  }
  return html + "</body></html>";
}

bool SeedProject(svc::LocalService* service, const std::string& dir, int documents, int annotations,
                 int replies, Project* project) {
  fs::create_directories(dir);
  // The folder has to exist before canonical() can resolve it, hence the creation first. The
  // resolved absolute path then goes into the project, the review and each item, so they agree on
  // one spelling.
  project->dir = fs::canonical(dir).string();
  svc::SeedReview seed;
  seed.description = "Bench project of " + std::to_string(documents);
  seed.project_path = project->dir;
  for (int d = 0; d < documents; ++d) {
    const std::string name = "doc" + std::to_string(d) + ".html";
    const std::string html = Html(d);
    std::ofstream(project->dir + "/" + name) << html;
    svc::SeedItem item;
    // The number of documents is part of the id, since both projects live on one service and each
    // has a doc0.html.
    item.subject_id = "upload_" + std::to_string(documents) + "/" + name;
    item.local_path = project->dir + "/" + name;
    item.file_label = "Document " + std::to_string(d);
    item.content = html;
    seed.items.push_back(item);
  }
  const svc::Reply reply = service->SeedReviewWithItems(seed);
  if (reply.status != 200) return false;
  project->review_id = reply.body.at("review").at(params::ID).as_string();
  const value& items = reply.body.at("items");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string item_id = items.at(i).at(params::ID).as_string();
    for (int a = 0; a < annotations; ++a) {
      // The text and the bookmark cycle together: annotation 23 names paragraph 3 and carries {1,
      // 5} at both ends. The service answers 201 for a created annotation, whereas seeding the
      // review above answers 200.
      const svc::Reply added = service->AddAnnotation(
          item_id, "comment", "Please check the wording of paragraph " + std::to_string(a % 20),
          "Paragraph", svc::Bookmark{{1, 2 + a % 20}, 0, {1, 2 + a % 20}, 9});
      if (added.status != 201) return false;
      const std::string annotation_id = added.id();
      for (int r = 0; r < replies; ++r) {
        if (!service->AddReply(annotation_id, "Reply " + std::to_string(r) + " to this.").ok()) {
          return false;
        }
      }
      // Keeps the ids of the last document only. They become the targets of the host's reply and
      // resolve commands, so a look-up has to pass the earlier documents.
      if (i + 1 == items.size()) project->annotation_ids.push_back(annotation_id);
    }
  }
  return true;
}

// Runs the host with args; wall time in ms and peak resident size in bytes.
struct HostRun {
  // The launcher sends this struct through a pipe as raw bytes, so it must stay trivially
  // copyable: a string or vector member would arrive as a pointer into another process.
  double ms = 0;
  double peak_bytes = 0;
  int status = -1;
};

HostRun RunHostNow(const std::string& host, const std::vector<std::string>& args) {
  HostRun run;
  // Taken before the fork, so process creation and start-up count in the wall time.
  const double start = NowMs();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The host's standard output is discarded and its error output stays visible. The child leaves
    // through _exit, which skips the exit handlers and buffered output inherited from the parent.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    std::vector<char*> argv;
    // execv wants non-const pointers but does not change the strings. They point into host and
    // args, which outlive the call, and the list has to end with a null pointer.
    argv.push_back(const_cast<char*>(host.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(host.c_str(), argv.data());
    // Reached only when execv could not start the program; 127 is the status a shell uses for that
    // as well.
    _exit(127);
  }
  int status = 0;
  // wait4 reports the usage of this one child. The getrusage figure for children would be the
  // largest over all that have ended, so a small run after a large one would show the wrong peak.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  run.ms = NowMs() - start;
  // Linux gives ru_maxrss in kilobytes.
  run.peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024;
  // A host that was ended by a signal has no exit status and is recorded as -1, which the table
  // counts as a failure.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Starts the host's processes from a small process forked before this one
// grows: a forked child counts the pages it inherits in its peak resident
// size, so children of the large benchmark process would all report its
// size instead of the host's.
class Launcher {
 public:
  Launcher() {
    int to[2];
    int from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) std::exit(1);
    // Both pipes exist before the fork, so the two processes share them; each side then closes the
    // ends it does not use. The child must close its copy of the request pipe's write end, or it
    // would not see end of file when the parent closes its own.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to[1]);
      ::close(from[0]);
      Serve(to[0], from[1]);
      // Keeps the helper from returning into the benchmark's own code once its request loop ends.
      _exit(0);
    }
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = from[0];
  }
  ~Launcher() {
    ::close(to_);
    ::close(from_);
    // Closing the request pipe comes first: it makes the helper's read report end of file, so
    // Serve returns and the wait can finish. In the other order both processes would wait for each
    // other.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Sends one request and blocks for its answer, so requests and results match without any
  // numbering. A request is an 8-byte length and then the host and arguments joined by zero bytes:
  // "/h" with "list" makes 7 bytes. If the helper is gone, the process exits.
  HostRun Run(const std::string& host, const std::vector<std::string>& args) {
    std::string request = host;
    for (const std::string& arg : args) request += '\0' + arg;
    const std::uint64_t size = request.size();
    WriteAll(to_, &size, sizeof size);
    WriteAll(to_, request.data(), request.size());
    HostRun run;
    if (!ReadAll(from_, &run, sizeof run)) std::exit(1);
    return run;
  }

 private:
  static bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      // A pipe may accept fewer bytes than asked for, so the rest is offered again until nothing
      // remains.
      const ssize_t put = ::write(fd, p, size);
      if (put <= 0) return false;
      p += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }
  static bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      // A read may return part of the data, hence the loop. End of file gives 0 and counts as
      // failure, which is how Serve learns that the parent has closed its end.
      const ssize_t got = ::read(fd, p, size);
      if (got <= 0) return false;
      p += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }
  static void Serve(int in, int out) {
    for (;;) {
      std::uint64_t size = 0;
      if (!ReadAll(in, &size, sizeof size)) return;
      std::string request(size, '\0');
      if (!ReadAll(in, request.data(), request.size())) return;
      std::vector<std::string> parts;
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = request.find('\0', start);
        // For the last part end is npos, so the count is very large and substr cuts it at the end
        // of the text. An empty argument survives as an empty part, and the host is present
        // because the first push comes before the break.
        parts.push_back(request.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      const std::string host = parts.front();
      parts.erase(parts.begin());
      const HostRun run = RunHostNow(host, parts);
      if (!WriteAll(out, &run, sizeof run)) return;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

double FileBytes(const std::wstring& path) {
  std::error_code ec;
  // The error code form does not throw; a file that cannot be measured counts as 0 bytes.
  const auto size = fs::file_size(fw::ToUtf8(path), ec);
  return ec ? 0 : static_cast<double>(size);
}

// rounds > 0 replaces each measurement's own number of rounds. hold: after
// the first refresh, the 200-document project and its service stay up until
// the standard input ends, for running the host by hand under a profiler.
// With profile_times > 0 only the 200-document project is made and refreshed
// that many times in a row, with no floor and no report (for a profiler).
void ProjectSection(const std::string& home, const std::string& host, int rounds, bool hold,
                    int profile_times, std::ostream& report) {
  // Has to stay the first statement, ahead of the service and the seeded projects: the helper is a
  // copy of this process at the moment of the fork, and its size is what the host's processes
  // inherit.
  Launcher launcher;
  svc::ServiceOptions options;
  options.token = kToken;
  svc::LocalService service(options);
  std::string error;
  if (!service.Start(&error)) {
    std::fprintf(stderr, "paired_bench: the local service did not start: %s\n", error.c_str());
    std::exit(1);
  }
  {
    // The inner block closes the file, so its content is on disk before Init runs. The environment
    // variable set in main points at this path.
    std::ofstream settings(home + "/settings.ini");
    settings << "[Common]\nWendrelPath=" << service.base_url() << "\nEnableWendrelServices=1\n";
  }
  std::map<int, Project> projects;
  for (int documents : {50, 200}) {
    // A profile run needs only the large project, so the small one is not seeded and does not
    // enter the map over which the refresh loop runs.
    if (profile_times > 0 && documents != 200) continue;
    std::fprintf(stderr, "paired_bench: seeding a project of %d documents\n", documents);
    if (!SeedProject(&service, home + "/project" + std::to_string(documents), documents, 50, 3,
                     &projects[documents])) {
      std::fprintf(stderr, "paired_bench: seeding the service failed\n");
      std::exit(1);
    }
  }

  report << "## Refresh and the sample host on a generated project\n\n"
         << "The local service (in this process, on loopback) holds a review of 200 documents "
            "× 50 annotations × 3 replies, and one of 50 documents; the store holds what a "
            "first refresh brought. Each round: the floor on that store, then the operation.\n\n";

  std::map<int, Pair> refresh;
  double store_bytes = 0;
  {
    AcceptingView view;
    // The map is ordered by its key, so the 50-document project comes first. Each pass starts the
    // component anew on the project's own folder.
    for (auto& [documents, project] : projects) {
      hsk::SetMainThread();
      RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, fw::FromUtf8(project.dir),
                        fw::FromUtf8(project.dir));
      // Without a sign-in the calls below would not measure a refresh against the service, so the
      // run stops here instead of reporting wrong figures.
      if (wn::Client::instance().signedIn != 1) {
        std::fprintf(stderr, "paired_bench: the component did not sign in\n");
        std::exit(1);
      }
      // The review list makes the store; the first refresh fills it.
      RSComponent::Instance()->RefreshAll();
      RSComponent::Instance()->RefreshReview(fw::FromUtf8(project.review_id));
      hsk::PumpMainThreadQueue();
      if (profile_times > 0) {
        std::vector<double> ms;
        for (int i = 0; i < profile_times; ++i) {
          // The queue is pumped inside the timed function, so that work the refresh has left for
          // the main thread counts in its time. The measured rounds further down do the same.
          ms.push_back(TimeMs([&] {
            RSComponent::Instance()->RefreshReview(fw::FromUtf8(project.review_id));
            hsk::PumpMainThreadQueue();
            return true;
          }));
        }
        std::fprintf(stderr, "RefreshReview: %s ms\n", Range(Of(ms)).c_str());
        continue;
      }
      // By now the smaller project has already had its rounds, as it precedes this one in the map.
      // The component is finalised before the message, which leaves the store to the host that is
      // run by hand while the service goes on answering.
      if (hold && documents == 200) {
        if (RSComponent* component = RSComponent::Instance()) component->Finalize();
        CVuvuzaZedodCommandReceiver::Destroy();
        std::fprintf(stderr,
                     "paired_bench: holding; run e.g.\n  VUVUZA_SETTINGS=%s/settings.ini "
                     "VUVUZA_TOKEN=%s HOME=%s HOST --project %s --service %s --yes list\n"
                     "paired_bench: end the standard input to stop\n",
                     home.c_str(), kToken, home.c_str(), project.dir.c_str(),
                     service.base_url().c_str());
        std::string line;
        // The lines themselves are ignored; only the end of the input ends the wait.
        while (std::getline(std::cin, line)) {
        }
        service.Stop();
        return;
      }
      Pair& pair = refresh[documents];
      pair.name = std::to_string(documents);
      for (int r = 0; r < (rounds > 0 ? rounds : 5); ++r) {
        // The floor runs on the store as the preceding refresh left it, so it grows with the
        // project just as the operation does.
        pair.floor.push_back(FloorMs(project.store()));
        pair.op.push_back(TimeMs([&] {
          RSComponent::Instance()->RefreshReview(fw::FromUtf8(project.review_id));
          hsk::PumpMainThreadQueue();
          return true;
        }));
      }
      // Taken before the sample host's commands add replies to this store, and used below as the
      // divisor for their memory.
      if (documents == 200) store_bytes = FileBytes(project.store());
    }
    if (RSComponent* component = RSComponent::Instance()) component->Finalize();
    CVuvuzaZedodCommandReceiver::Destroy();
  }
  if (profile_times > 0) {
    service.Stop();
    return;
  }
  const Stats r50 = Of(refresh[50].op);
  const Stats r200 = Of(refresh[200].op);
  const Stats f50 = Of(refresh[50].floor);
  const Stats f200 = Of(refresh[200].floor);
  // Solves time ~ documents^k for k from two points; log 4 stands there because 200 / 50 = 4. From
  // 200 ms to 800 ms k is 1, to 3200 ms it is 2. The limit of 1.15 allows the time to grow by a
  // factor of about 4.9.
  const double k = std::log(r200.median / r50.median) / std::log(4.0);
  const double kf = std::log(f200.median / f50.median) / std::log(4.0);
  const Stats ratio200 = Of(refresh[200].ratio());
  report << "### `RSComponent::RefreshReview` (push of nothing, fetch, store, notifications)\n\n"
         << "| Documents | store bytes | ms | × floor | floor ms |\n|---:|---:|---:|---:|---:|\n"
         << "| 50 | " << static_cast<long long>(FileBytes(projects[50].store())) << " | "
         << Range(r50) << " | " << Range(Of(refresh[50].ratio())) << " | " << Range(f50) << " |\n"
         << "| 200 | " << static_cast<long long>(store_bytes) << " | " << Range(r200) << " | "
         << Range(ratio200) << " | " << Range(f200) << " |\n\n"
         << "Growth from 50 to 200 documents: time ~ documents^k with k = " << Num(k)
         << " (the floor's own k = " << Num(kf) << "; 1 is linear, 2 quadratic). "
         << "Goal: a 200-item refresh ≤ 3 × one rewrite: " << Verdict(ratio200.median <= 3.0)
         << "; linear (k ≤ 1.15): " << Verdict(k <= 1.15) << ".\n\n";
  report.flush();

  if (!host.empty()) {
    const Project& project = projects[200];
    const std::vector<std::string> base = {"--project", project.dir, "--service",
                                           service.base_url(), "--yes"};
    // A run that only prints help shows what the bare process occupies. Its peak is subtracted
    // from that of the commands below, so the remainder is what the project's data costs.
    const HostRun help = launcher.Run(host, {"--help"});
    struct Command {
      std::string name;
      // Receives the round number, so that a command which changes something can choose another
      // target each time.
      std::function<std::vector<std::string>(int)> args;
      int rounds;
    };
    const std::vector<Command> commands = {
        {"list", [](int) { return std::vector<std::string>{"list"}; }, 5},
        {"reply",
         [&](int r) {
           return std::vector<std::string>{"reply", project.annotation_ids[r], "Bench reply."};
         },
         5},
        {"resolve",
         [&](int r) {
           // Starts ten ids after the reply command, so with up to ten rounds the two do not meet
           // on an annotation. The list holds 50 ids and is indexed without a check, so r has to
           // stay below 40.
           return std::vector<std::string>{"resolve", project.annotation_ids[10 + r]};
         },
         5},
        {"refresh",
         [&](int) {
           return std::vector<std::string>{"refresh", project.review_id};
         },
         3},
    };
    report << "### Sample-host commands on the 200-document project\n\n"
           << "Each a whole process (`vuvuzazedod-host --project … --service … --yes`), start-up "
              "and sign-in included. Memory: the process's peak resident size less that of "
              "`vuvuzazedod-host --help` ("
           << Num(help.peak_bytes / 1048576.0) << " MiB), over the store's "
           << Num(store_bytes / 1048576.0) << " MiB.\n\n"
           << "| Command | ms | × floor | goal ≤ 1.5 × floor | peak resident rise × store |\n"
           << "|---|---:|---:|---|---:|\n";
    for (const Command& command : commands) {
      Pair pair;
      std::vector<double> memory;
      bool failed = false;
      for (int r = 0; r < (rounds > 0 ? rounds : command.rounds); ++r) {
        pair.floor.push_back(FloorMs(project.store()));
        std::vector<std::string> args = base;
        for (const std::string& arg : command.args(r)) args.push_back(arg);
        const HostRun run = launcher.Run(host, args);
        // One bad exit status marks the whole row, while its times are still listed.
        failed = failed || run.status != 0;
        pair.op.push_back(run.ms);
        // With a peak of 90 MiB, 30 MiB for the help run and a store of 20 MiB this gives 3.
        memory.push_back((run.peak_bytes - help.peak_bytes) / store_bytes);
      }
      const Stats ratio = Of(pair.ratio());
      report << "| `" << command.name << "`" << (failed ? " (exit status not 0)" : "") << " | "
             << Range(Of(pair.op)) << " | " << Range(ratio) << " | " << Verdict(ratio.median <= 1.5)
             << " | " << Range(Of(memory)) << " |\n";
      report.flush();
    }
    report << "\n";
  }
  service.Stop();
}

// ---------------------------------------------------------------------------
// Pushing queued changes.

struct PushSetup {
  svc::LocalService* service = nullptr;
  std::wstring store;
  std::vector<value> items;
  // Runs on through all rounds and is used for annotation texts, local reply ids and request keys
  // alike, so none of these repeats within the section.
  long long next = 0;
};

std::string Str(const value& object, const utility::string_t& key) {
  // Checks the type and the field first, because at() and as_string() throw on a missing field or
  // another type. Each such case gives an empty string.
  return object.is_object() && object.has_field(key) && object.at(key).is_string()
             ? object.at(key).as_string()
             : std::string();
}

// count fresh annotations over the review's items.
bool Fresh(PushSetup& setup, int count, std::vector<value>* annotations) {
  for (int a = 0; a < count; ++a) {
    // Deals the annotations out in turn: with 4 items, number 5 goes to item 1. DirtyStore relies
    // on this same order. The item list must not be empty, as its size is the divisor. On failure
    // the annotations made so far remain in the list.
    const svc::Reply added = setup.service->AddAnnotation(
        Str(setup.items[static_cast<std::size_t>(a) % setup.items.size()], params::ID), "comment",
        "Check this " + std::to_string(setup.next++), "quoted",
        svc::Bookmark{{0, 1}, 2, {0, 1}, 5});
    if (added.status != 201) return false;
    annotations->push_back(added.body);
  }
  return true;
}

// The store with the annotations, each with a dirty resolution and a dirty
// reply: 2 changes per annotation.
std::string DirtyStore(PushSetup& setup, const std::vector<value>& annotations) {
  value items = value::array();
  for (const value& service_item : setup.items) {
    value item = service_item;
    // Empties the list so that the store holds only the annotations passed in and not what the
    // item carried before.
    item[params::ANNOTATIONS] = value::array();
    // Assigning to the index equal to the size appends to a JSON array; the lists below are filled
    // in the same way.
    items[items.size()] = std::move(item);
  }
  for (std::size_t a = 0; a < annotations.size(); ++a) {
    value annotation = annotations[a];
    annotation[params::RESOLVED] = value::boolean(true);
    annotation[params::DIRTY] = value::boolean(true);
    value replies = value::array();
    replies[0] = vz_bench::LocalReply("local-" + std::to_string(setup.next++), "Done.");
    // The single local reply replaces whatever replies the service sent, so each annotation brings
    // exactly one resolution and one reply to push.
    annotation[params::COMMENTS] = std::move(replies);
    // Uses the same remainder as Fresh, so each annotation lands under the item that owns it on
    // the service. This holds only if the vector was filled from empty by one call of Fresh.
    value& list = items[a % setup.items.size()][params::ANNOTATIONS];
    list[list.size()] = std::move(annotation);
  }
  value doc = value::object();
  doc["review_items"] = std::move(items);
  doc["reviews"] = value::array();
  return doc.serialize();
}

void PushSection(const std::string& home, std::ostream& report) {
  svc::ServiceOptions options;
  options.token = kToken;
  svc::LocalService service(options);
  std::string error;
  if (!service.Start(&error)) std::exit(1);
  {
    // Replaces the settings that a project section may have left at this path, since this section
    // has its own service with its own address. Closing the block writes the file out before Init.
    std::ofstream settings(home + "/settings.ini");
    settings << "[Common]\nWendrelPath=" << service.base_url() << "\nEnableWendrelServices=1\n";
  }
  const std::string folder = home + "/push";
  fs::create_directories(folder);
  PushSetup setup;
  setup.service = &service;
  setup.store = fw::FromUtf8(folder + "/vuvuzaZedod.json");
  svc::SeedReview seed;
  seed.description = "Push";
  seed.project_path = folder;
  for (int i = 0; i < 4; ++i) {
    svc::SeedItem item;
    item.subject_id = "push/doc" + std::to_string(i) + ".html";
    item.local_path = folder + "/doc" + std::to_string(i) + ".html";
    seed.items.push_back(item);
  }
  const svc::Reply seeded = service.SeedReviewWithItems(seed);
  if (seeded.status != 200) std::exit(1);
  for (const value& item : seeded.body.at("items").as_array()) setup.items.push_back(item);
  // Puts a valid store with two empty lists in place before the component starts on the folder.
  vz_bench::WriteBytes(setup.store, "{\"review_items\":[],\"reviews\":[]}");
  AcceptingView view;
  RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, fw::FromUtf8(folder),
                    fw::FromUtf8(folder));
  wn::Client& client = wn::Client::instance();
  if (client.signedIn != 1) std::exit(1);

  // One round: the push of n changes, then n bare requests on fresh
  // annotations; the push's time and the bare requests' time.
  auto round = [&](int n, double* push_ms, double* bare_ms) {
    // Each annotation carries two changes, so n / 2 of them make n: for n = 10, five resolutions
    // and five replies. n should be even.
    std::vector<value> annotations;
    Fresh(setup, n / 2, &annotations);
    // Creating the annotations and writing the store happen outside the timed span, so the figure
    // covers the push alone.
    vz_bench::WriteBytes(setup.store, DirtyStore(setup, annotations));
    *push_ms = TimeMs([&] { return RSComponent::Instance()->SyncLocalCache(); });
    // Pumped after the clock has stopped, unlike in the refresh measurement, so work left for the
    // main thread is not part of the push time. It also leaves the queue empty for the bare
    // requests.
    hsk::PumpMainThreadQueue();
    // Clearing first keeps Fresh's order valid, and the new annotations mean that the bare
    // requests do not hit ones the push has already resolved.
    annotations.clear();
    Fresh(setup, n / 2, &annotations);
    std::vector<std::wstring> ids;
    std::vector<std::wstring> keys;
    for (const value& annotation : annotations) {
      ids.push_back(fw::FromUtf8(Str(annotation, params::ID)));
      // The keys have the same form as the local reply ids in DirtyStore, and the shared counter
      // keeps them distinct.
      keys.push_back(L"local-" + std::to_wstring(setup.next++));
    }
    *bare_ms = TimeMs([&] {
      for (std::size_t i = 0; i < ids.size(); ++i) {
        value comment;
        // Two requests for each of the n / 2 ids, one after the other, give the n sequential
        // requests that form the base of the ratio.
        client.resolveAnnotation(ids[i]);
        client.addComment(ids[i], L"Done.", comment, keys[i]);
      }
      return true;
    });
    service.ClearRequests();
  };
  report << "## Pushing queued changes\n\n"
         << "`RSComponent::SyncLocalCache` (the push half of a refresh: read the store, send "
            "every unsent resolution and reply, write the store, tell the views) with N queued "
            "changes, a resolution and a reply on each of N/2 annotations, beside N bare "
            "requests of the same client one at a time (no store). The push sends different "
            "annotations' changes at the same time, up to "
         << rs::detail::kMaxPushesInFlight
         << " requests in flight, and one annotation's in order. Each round makes both on "
            "fresh annotations.\n\n"
         << "| Case | push ms | N bare requests ms | push / bare | goal |\n"
         << "|---|---:|---:|---:|---|\n";
  {
    Pair pair;
    for (int r = 0; r < 9; ++r) {
      double push = 0;
      double bare = 0;
      round(10, &push, &bare);
      pair.op.push_back(push);
      // The bare requests take the place of the floor in this section, so ratio() gives push
      // divided by bare.
      pair.floor.push_back(bare);
    }
    const Stats ratio = Of(pair.ratio());
    report << "| N = 10 | " << Range(Of(pair.op)) << " | " << Range(Of(pair.floor)) << " | "
           << Range(ratio) << " | ≤ 1.2: " << Verdict(ratio.median <= 1.2) << " |\n";
  }
  {
    svc::Faults faults;
    // One at a time, 100 requests need at least 100 × 20 = 2000 ms, so the goal of 0.3 can be met
    // only if requests overlap. The two changes of one annotation go in order and need at least 40
    // ms.
    faults.delay_ms = 20;
    service.SetFaults(faults);
    Pair pair;
    for (int r = 0; r < 3; ++r) {
      double push = 0;
      double bare = 0;
      round(100, &push, &bare);
      pair.op.push_back(push);
      pair.floor.push_back(bare);
      service.SetFaults(faults);
    }
    // Lifts the delay again before the component is finalised, so the teardown does not run
    // against a slowed service.
    service.ClearFaults();
    const Stats ratio = Of(pair.ratio());
    report << "| N = 100, every answer 20 ms late | " << Range(Of(pair.op)) << " | "
           << Range(Of(pair.floor)) << " | " << Range(ratio)
           << " | ≤ 0.3: " << Verdict(ratio.median <= 0.3) << " |\n\n";
  }
  if (RSComponent* component = RSComponent::Instance()) component->Finalize();
  CVuvuzaZedodCommandReceiver::Destroy();
  service.Stop();
}

std::string Flag(int argc, char** argv, const std::string& name, bool* present = nullptr) {
  // The first match on the command line wins. A missing flag and a flag without a value both
  // return an empty string; only present tells them apart.
  const std::string prefix = "--" + name;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == prefix) {
      if (present != nullptr) *present = true;
      return std::string();
    }
    // Comparing with the equals sign included keeps a longer flag that merely begins with this
    // name from matching. For --sizes=10 the first 8 characters are compared and "10" is returned.
    if (arg.compare(0, prefix.size() + 1, prefix + "=") == 0) {
      if (present != nullptr) *present = true;
      return arg.substr(prefix.size() + 1);
    }
  }
  if (present != nullptr) *present = false;
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  // Owns the folder under which the sections keep their stores and settings, so it has to outlive
  // them and is the first object here.
  vz_bench::ScratchDir scratch;
  const std::string home = scratch.path();
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("VUVUZA_SETTINGS", (home + "/settings.ini").c_str(), 1);
  ::setenv("VUVUZA_TOKEN", kToken, 1);

  bool profile = false;
  const std::string profile_op = Flag(argc, argv, "profile", &profile);
  // The profile and child modes return before the report is opened. A child's standard output must
  // hold nothing but its number, because the parent parses it.
  if (profile && profile_op == "RefreshReview") {
    ProjectSection(home, std::string(), 0, false,
                   std::max(std::atoi(Flag(argc, argv, "times").c_str()), 1), std::cout);
    return 0;
  }
  if (profile) {
    return ProfileStoreOp(home, profile_op, std::atoi(Flag(argc, argv, "times").c_str()),
                          Flag(argc, argv, "sizes"));
  }

  bool child = false;
  const std::string child_op = Flag(argc, argv, "child", &child);
  if (child) return MemoryChild(child_op, Flag(argc, argv, "folder"));

  bool store = false;
  bool project = false;
  bool push = false;
  Flag(argc, argv, "store", &store);
  Flag(argc, argv, "project", &project);
  Flag(argc, argv, "push", &push);
  const std::string host = Flag(argc, argv, "host");
  const std::string out_path = Flag(argc, argv, "out");
  std::ofstream out_file;
  if (!out_path.empty()) out_file.open(out_path);
  // A reference cannot be bound again, so the choice is made once here; the file stream is
  // declared in this scope so that it lives as long as the sections write to it.
  std::ostream& report = out_path.empty() ? std::cout : out_file;
  char self[4096];
  // Resolves the running binary itself, so the memory children start whatever the working
  // directory or the call name was. readlink adds no terminating zero, hence the spare byte and
  // the line that sets it.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = '\0';

  StoreFilter filter;
  filter.only = Flag(argc, argv, "only");
  filter.sizes = Flag(argc, argv, "sizes");
  // A missing or non-numeric value becomes 0, which the sections take as their own default number
  // of rounds.
  filter.rounds = std::atoi(Flag(argc, argv, "rounds").c_str());
  bool no_memory = false;
  Flag(argc, argv, "no-memory", &no_memory);
  filter.memory = !no_memory;
  // Runs ahead of the other two sections, which write a settings file into the shared home folder.
  // At this point there is none, so the component starts here without a service address.
  if (store) StoreSection(self, home, filter, report);
  bool hold = false;
  Flag(argc, argv, "hold", &hold);
  if (project) ProjectSection(home, host, filter.rounds, hold, 0, report);
  if (push) PushSection(home, report);
  return 0;
}
