// Writes bench/REPORT.md from the JSON output of store_bench (Google
// Benchmark, with repetitions: the fastest and the medians are used),
// store_memory and, when given, component_bench and push_bench; also the
// data and the gnuplot script of the plot of time against store size.
//
// Usage: bench_report --bench=FILE --memory=FILE [--component=FILE]
//          [--push=FILE] --out=REPORT.md --plot-data=FILE --plot-script=FILE --png=FILE
//          [--meta=TEXT]...
// The report links the PNG only when that file exists.
#include <cpprest/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/json_parse.h"

namespace {

using web::json::value;

// A field stays NAN until a benchmark file supplies it. NAN then carries through sums and ratios,
// and Fixed, Ms and Ratio print it as "n/a", so callers need no separate "measured" flag.
struct Timing {
  double ms = NAN;
  double doc_bytes = NAN;
  double items = NAN;
  double annotations = NAN;
  double replies = NAN;
  // The counters of the median repetition (CheckCost's parts).
  std::map<std::string, double> median_counters;
};

// operation -> target size -> median timing
using Timings = std::map<std::string, std::map<long long, Timing>>;

// The same NAN convention as Timing, plus `ok`, which starts false. Readers of the figures test it
// first, so a record without an explicit success counts as no measurement.
struct Memory {
  double doc_bytes = NAN;
  double heap_peak = NAN;
  double maxrss_delta = NAN;
  double allocations = NAN;
  double allocated = NAN;
  bool ok = false;
};
using Memories = std::map<std::string, std::map<long long, Memory>>;

// These strings are look-up keys as well as labels. They must match the first part of the
// benchmark run names and the "op" field of the memory records exactly, or the rows drop out or
// show "n/a".
const char* const kParseSerialise = "ParseSerialise";
const char* const kReadWrite = "ReadAtomicWrite";
const char* const kComponentResolve = "RSComponent::ResolveAnnotation";
// The order here is the row order of the tables and the column order of the plot. Names without
// timings are skipped, so the component operation can stay listed when no component file is given.
const std::vector<std::string> kOperations = {
    "ReadJSONFile", "DumpJSONFile",        "AddItem",           "AddComment",
    "WriteParam",   "AnnotationsFromJson", "ResolveAnnotation", kComponentResolve};
// These get a row with a verdict in the growth table only. Their plain times appear in the
// read-back section instead of the main time table.
const std::vector<std::string> kCheck = {"ParsesBack", "WriteDocument", "UncheckedWrite"};

// False covers both a file that cannot be opened and text that does not parse, so callers cannot
// tell the two apart. Binary mode hands the parser the bytes unchanged.
bool ReadJson(const std::string& path, value* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return fw::ParseJson(text, out);
}

// The kind of the value is checked before each access, because `at` throws on a missing field. A
// non-object, an absent key and a non-numeric field all give NAN.
double Number(const value& object, const char* key) {
  if (!object.is_object() || !object.has_field(key) || !object.at(key).is_number()) return NAN;
  return object.at(key).as_double();
}

// Absent and non-string fields give "", so a run without "run_type" is simply not an aggregate,
// and one without "error_message" counts as successful.
std::string Text(const value& object, const char* key) {
  if (!object.is_object() || !object.has_field(key) || !object.at(key).is_string()) return "";
  return object.at(key).as_string();
}

// Converts to milliseconds: 2500000 with "ns" gives 2.5. Any other unit, including "ms" and a
// missing one, leaves the number as it is.
double ToMs(double time, const std::string& unit) {
  if (unit == "ns") return time / 1e6;
  if (unit == "us") return time / 1e3;
  if (unit == "s") return time * 1e3;
  return time;
}

// For example "AddItem/1000000/min_time:0.200" gives op "AddItem" and target 1000000, and
// "AddItem/1000000" gives the same. The outputs are assigned only after both checks, so a false
// return leaves them untouched.
bool SplitName(const std::string& name, std::string* op, long long* target) {
  const std::size_t first = name.find('/');
  if (first == std::string::npos || first == 0) return false;
  const std::size_t second = name.find('/', first + 1);
  const std::string digits =
      name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  // A benchmark without a size has an option or nothing in second place, as in
  // "Name/min_time:0.200". Accepting digits alone keeps such runs out of the tables.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *op = name.substr(0, first);
  *target = std::stoll(digits);
  return true;
}

// Timings of a Google Benchmark JSON file: per run the "min" aggregate (the
// fastest repetition), else the median; a run without aggregates counts with
// its mean over the repetitions.
void AddTimings(const value& doc, Timings* timings) {
  if (!doc.has_field("benchmarks") || !doc.at("benchmarks").is_array()) return;
  // Single repetitions are collected here and used only after the loop, once it is known whether
  // an aggregate has supplied the time.
  std::map<std::pair<std::string, long long>, std::vector<Timing>> plain;
  // Makes the result independent of the order of the aggregates: a "min" overwrites an earlier
  // "median", and a "median" that follows a "min" is ignored.
  std::set<std::pair<std::string, long long>> have_min;
  // Kept apart during the loop because assigning a whole Timing to a slot would wipe counters
  // already stored in it.
  std::map<std::pair<std::string, long long>, std::map<std::string, double>> medians;
  for (const value& run : doc.at("benchmarks").as_array()) {
    // "<operation>/<target bytes>/<options Google Benchmark appends>".
    std::string op;
    long long target = 0;
    // "run_name" is shared by the repetitions and aggregates of one benchmark, while "name"
    // carries a suffix such as "_median" on aggregates, which would spoil the key.
    if (!SplitName(Text(run, "run_name"), &op, &target)) continue;
    Timing timing;
    timing.ms = ToMs(Number(run, "real_time"), Text(run, "time_unit"));
    timing.doc_bytes = Number(run, "doc_bytes");
    timing.items = Number(run, "items");
    timing.annotations = Number(run, "annotations");
    timing.replies = Number(run, "replies");
    // A run that reported an error may still carry a time. Setting it to NAN makes the tables show
    // "n/a" instead of a misleading figure.
    if (!Text(run, "error_message").empty()) timing.ms = NAN;
    if (Text(run, "run_type") == "aggregate") {
      // The fastest repetition when the run has it, else the median.
      const std::string aggregate = Text(run, "aggregate_name");
      if (aggregate == "median") {
        // Only counters that are present are stored, so benchmarks without them create no entry in
        // `medians`. The values are taken as milliseconds already and do not pass through ToMs.
        for (const char* counter : {"check_ms", "guarded_write_ms", "dump_ms"}) {
          const double number = Number(run, counter);
          if (!std::isnan(number)) medians[{op, target}][counter] = number;
        }
      }
      // Other aggregates, such as the mean and the standard deviation, match neither branch and
      // are dropped.
      if (aggregate == "min") {
        (*timings)[op][target] = timing;
        have_min.insert({op, target});
      } else if (aggregate == "median" && have_min.count({op, target}) == 0) {
        (*timings)[op][target] = timing;
      }
    } else {
      plain[{op, target}].push_back(timing);
    }
  }
  // Runs after the loop so that the counters of the median end up beside the time of the fastest
  // repetition in the same slot.
  for (const auto& [key, counters] : medians) {
    (*timings)[key.first][key.second].median_counters = counters;
  }
  for (const auto& [key, runs] : plain) {
    auto& slot = (*timings)[key.first][key.second];
    // A slot that already has a time keeps it, whether it came from an aggregate in this file or
    // from an earlier call on another file.
    if (!std::isnan(slot.ms)) continue;
    // Document size and item counts are taken from the first repetition; only the time is
    // averaged. Times of 10, 12 and 14 ms give 12. One failed repetition has NAN for its time and
    // makes the whole mean NAN.
    Timing mean = runs.front();
    double sum = 0;
    for (const Timing& run : runs) sum += run.ms;
    mean.ms = sum / static_cast<double>(runs.size());
    slot = mean;
  }
}

// push_bench's runs, "Push/<kind>/<N>/...": per kind and N the fastest
// repetition and the median, in ms.
struct PushTiming {
  double fastest = NAN;
  double median = NAN;
};
using PushTimings = std::map<std::string, std::map<long long, PushTiming>>;
// These must equal the <kind> part of the run names, since both push writers look the two series
// up by them.
const char* const kPushSync = "SyncLocalCache";
const char* const kPushBare = "BareRequests";

// Fills `push` from aggregates alone. A file made without repetitions adds nothing, and the push
// section is then left out of the report.
void AddPushTimings(const value& doc, PushTimings* push) {
  if (!doc.has_field("benchmarks") || !doc.at("benchmarks").is_array()) return;
  for (const value& run : doc.at("benchmarks").as_array()) {
    const std::string name = Text(run, "run_name");
    if (name.rfind("Push/", 0) != 0 || Text(run, "run_type") != "aggregate") continue;
    std::string kind;
    long long n = 0;
    // Dropping the five characters of "Push/" lets SplitName do the rest:
    // "Push/SyncLocalCache/100/x" becomes kind "SyncLocalCache" and n = 100. With the prefix left
    // on, the kind would stand where digits are expected and the name would be refused.
    if (!SplitName(name.substr(5), &kind, &n)) continue;
    double ms = ToMs(Number(run, "real_time"), Text(run, "time_unit"));
    if (!Text(run, "error_message").empty()) ms = NAN;
    const std::string aggregate = Text(run, "aggregate_name");
    // Each aggregate fills its own field of the shared entry, so their order does not matter. If
    // one is absent its field stays NAN and only the ratio built on it prints "n/a".
    if (aggregate == "min") (*push)[kind][n].fastest = ms;
    if (aggregate == "median") (*push)[kind][n].median = ms;
  }
}

// Unlike the benchmark files, the memory document is an array at its top level. A later record for
// the same operation and size replaces the earlier one.
void AddMemories(const value& doc, Memories* memories) {
  if (!doc.is_array()) return;
  for (const value& run : doc.as_array()) {
    Memory memory;
    memory.doc_bytes = Number(run, "doc_bytes");
    memory.heap_peak = Number(run, "heap_peak_bytes");
    memory.maxrss_delta = Number(run, "maxrss_delta_bytes");
    memory.allocations = Number(run, "allocations");
    memory.allocated = Number(run, "allocated_bytes");
    // Only a boolean true counts as success; a missing field or one of another type leaves the
    // record marked as failed. The order of the tests matters, because `at` and `as_bool` throw on
    // a missing field or a wrong type.
    memory.ok = run.has_field("ok") && run.at("ok").is_boolean() && run.at("ok").as_bool();
    (*memories)[Text(run, "op")][static_cast<long long>(Number(run, "target"))] = memory;
  }
}

// Labels the size that was asked for, not the bytes the document really has. Only these exact
// values get a short label; 500000 becomes "500000 B".
std::string SizeLabel(long long target) {
  if (target == 100'000) return "0.1 MB";
  if (target == 1'000'000) return "1 MB";
  if (target == 10'000'000) return "10 MB";
  if (target == 30'000'000) return "30 MB";
  return std::to_string(target) + " B";
}

// The common way out for missing figures. Infinity is caught as well, since dividing by a zero
// time yields it. The size passed to snprintf cuts an overlong number instead of overrunning the
// buffer.
std::string Fixed(double number, int decimals) {
  if (std::isnan(number) || std::isinf(number)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, number);
  return text;
}

// Three significant digits or so, for times.
std::string Ms(double ms) {
  if (std::isnan(ms)) return "n/a";
  // The bands give 0.1234 as "0.123", 4.567 as "4.57", 45.67 as "45.7" and 456.7 as "457".
  if (ms < 1) return Fixed(ms, 3);
  if (ms < 10) return Fixed(ms, 2);
  if (ms < 100) return Fixed(ms, 1);
  return Fixed(ms, 0);
}

// Two decimals below 10 and one from there on: 1.234 gives "1.23" and 12.34 gives "12.3".
std::string Ratio(double ratio) {
  if (std::isnan(ratio) || std::isinf(ratio)) return "n/a";
  return Fixed(ratio, ratio < 10 ? 2 : 1);
}

// Solves t2/t1 = (s2/s1)^k for k. Going from 10 to 100 ms while the size goes from 1 to 10 MB
// gives k = 1; going to 200 ms gives log 20 / log 10 = 1.30. The negated comparisons refuse NAN as
// well as zero and negative values, and equal sizes are refused because they would divide by log 1
// = 0.
double Exponent(double t1, double t2, double s1, double s2) {
  if (!(t1 > 0) || !(t2 > 0) || !(s1 > 0) || !(s2 > 0) || s1 == s2) return NAN;
  return std::log(t2 / t1) / std::log(s2 / s1);
}

// Holds the measurements and answers the questions of the report and the plot. Nothing changes
// after construction, and a look-up that finds nothing returns NAN or a null pointer instead of
// throwing.
class Report {
 public:
  // The list of sizes is the sorted union over every timed operation, so an operation measured at
  // fewer sizes gets "n/a" cells. Sizes that occur only in the memory data are not included.
  Report(Timings timings, Memories memories) : t_(std::move(timings)), m_(std::move(memories)) {
    for (const auto& [op, sizes] : t_) {
      for (const auto& [target, timing] : sizes) targets_.push_back(target);
    }
    std::sort(targets_.begin(), targets_.end());
    // `unique` removes only neighbouring duplicates, so the sort must come first.
    targets_.erase(std::unique(targets_.begin(), targets_.end()), targets_.end());
  }

  const std::vector<long long>& targets() const { return targets_; }

  double Time(const std::string& op, long long target) const {
    const auto op_it = t_.find(op);
    if (op_it == t_.end()) return NAN;
    const auto it = op_it->second.find(target);
    return it == op_it->second.end() ? NAN : it->second.ms;
  }
  // If either part is missing the sum is NAN, so the floor is never understated by counting one
  // part alone.
  double Floor(long long target) const {
    return Time(kParseSerialise, target) + Time(kReadWrite, target);
  }
  // Takes the size from the first operation, in name order, that reports one. The fallback to the
  // target means the result is not NAN, so callers may divide by it for any non-zero target.
  double DocBytes(long long target) const {
    for (const auto& [op, sizes] : t_) {
      const auto it = sizes.find(target);
      if (it != sizes.end() && !std::isnan(it->second.doc_bytes)) return it->second.doc_bytes;
    }
    return static_cast<double>(target);
  }
  // Finds a timing that knows the document's contents. The pointer refers into this report and
  // must not outlive it; null means that no run of this size gave an item count.
  const Timing* AnyTiming(long long target) const {
    for (const auto& [op, sizes] : t_) {
      const auto it = sizes.find(target);
      if (it != sizes.end() && !std::isnan(it->second.items)) return &it->second;
    }
    return nullptr;
  }
  bool Has(const std::string& op) const { return t_.count(op) != 0; }
  // Reads the counters AddTimings took from the median repetition; NAN when the operation, the
  // size or the counter is absent.
  double MedianCounter(const std::string& op, long long target, const std::string& name) const {
    const auto op_it = t_.find(op);
    if (op_it == t_.end()) return NAN;
    const auto it = op_it->second.find(target);
    if (it == op_it->second.end()) return NAN;
    const auto counter = it->second.median_counters.find(name);
    return counter == it->second.median_counters.end() ? NAN : counter->second;
  }

  // The exponent k of time ~ size^k between two sizes; "floor" names P+S +
  // R+W.
  double Growth(const std::string& op, long long a, long long b) const {
    // "floor" is not an operation in the timings, so it has to be computed instead of looked up.
    // The exponent uses the real document sizes, which can differ from the nominal targets.
    const double ta = op == "floor" ? Floor(a) : Time(op, a);
    const double tb = op == "floor" ? Floor(b) : Time(op, b);
    return Exponent(ta, tb, DocBytes(a), DocBytes(b));
  }

  // The exponent of allocations (bytes when `bytes`) against size.
  double AllocationGrowth(const std::string& op, long long a, long long b, bool bytes) const {
    const auto it = m_.find(op);
    if (it == m_.end()) return NAN;
    const auto ma = it->second.find(a);
    const auto mb = it->second.find(b);
    // Both ends must have succeeded, because a step measured from a failed run says nothing about
    // growth.
    if (ma == it->second.end() || mb == it->second.end() || !ma->second.ok || !mb->second.ok) {
      return NAN;
    }
    // The sizes come from the memory records themselves, so the result does not depend on what the
    // timing runs reported.
    return bytes ? Exponent(ma->second.allocated, mb->second.allocated, ma->second.doc_bytes,
                            mb->second.doc_bytes)
                 : Exponent(ma->second.allocations, mb->second.allocations, ma->second.doc_bytes,
                            mb->second.doc_bytes);
  }

  const Memories& memories() const { return m_; }

 private:
  Timings t_;
  Memories m_;
  std::vector<long long> targets_;
};

// The growth steps behind the verdicts and the summary are tied to these four sizes. Measurements
// taken at other sizes still fill the tables, but the verdict and the allocation columns cannot
// use them.
constexpr long long kSmall = 100'000;
constexpr long long kMid = 1'000'000;
constexpr long long kMain = 10'000'000;
constexpr long long kBeyond = 30'000'000;

// Time grows worse than linear when, on both steps from 1 MB up, the
// operation's exponent exceeds the floor's by more than this: a term that
// grows faster than the document shows on every step, while the floor,
// measured beside it, carries the machine's own effects (caches, page
// faults, the allocator) and the noise of the moment.
constexpr double kTimeMargin = 0.15;
// Allocations do not vary between runs, so their margin is small.
constexpr double kAllocationMargin = 0.05;

// With k = 1.30 for the operation and 1.05 for the floor on the same step, this gives 0.25. NAN if
// either exponent is missing.
double RelativeGrowth(const Report& r, const std::string& op, long long a, long long b) {
  return r.Growth(op, a, b) - r.Growth("floor", a, b);
}

// Combines two independent signs, time against the floor and allocation counts against 1, and
// names those that fired.
std::string Verdict(const Report& r, const std::string& op) {
  const double main = RelativeGrowth(r, op, kMid, kMain);
  const double beyond = RelativeGrowth(r, op, kMain, kBeyond);
  // Without the step from 1 to 10 MB there is no time judgement at all, so nothing is claimed even
  // if allocation figures exist.
  if (std::isnan(main)) return "n/a";
  // Both steps must exceed the margin, which keeps one noisy step from condemning an operation:
  // 0.20 then 0.05 is linear, 0.20 then 0.22 is not. When the 30 MB size is missing the first step
  // decides alone.
  const bool time_bad = main > kTimeMargin && (std::isnan(beyond) || beyond > kTimeMargin);
  bool allocations_bad = false;
  // For allocations one bad step is enough. If ten times the size takes the count from 1000 to
  // 12000, k is log 12 / log 10 = 1.08, above the limit of 1.05. Steps without memory data are
  // ignored.
  for (const auto& [a, b] : {std::pair<long long, long long>{kMid, kMain}, {kMain, kBeyond}}) {
    // The count, not the bytes: a vector grown by doubling allocates between
    // one and two times its final size, which moves the bytes' exponent of
    // one step while staying linear overall.
    const double k = r.AllocationGrowth(op, a, b, false);
    allocations_bad = allocations_bad || (!std::isnan(k) && k > 1 + kAllocationMargin);
  }
  if (time_bad && allocations_bad) return "**worse than linear** (time and allocations)";
  if (time_bad) return "**worse than linear** (time)";
  if (allocations_bad) return "**worse than linear** (allocations)";
  return "linear";
}

// The push table: SyncLocalCache beside the same requests made bare, per N.
void WritePush(const PushTimings& push, std::ostream& md) {
  const auto sync = push.find(kPushSync);
  const auto bare = push.find(kPushBare);
  // The section is a comparison, so it is left out unless both series exist.
  if (sync == push.end() || bare == push.end()) return;
  // The settings named in this prose, such as five repetitions and four review items, are literal
  // text. They have to be edited by hand when the benchmark's settings change.
  md << "\n## Pushing queued changes\n\n"
        "Measured by `push_bench` against the local service in the same process, on "
        "loopback, signed in: `RSComponent::SyncLocalCache` (the push half of "
        "`RefreshReview`: read the store, send every dirty resolution and reply, write the "
        "store back, tell the views) with N queued changes in the store, half of them "
        "replies and half resolutions, one of each per annotation, the annotations spread "
        "over four review items; beside it, N bare requests of the same client "
        "(`resolveAnnotation` and `addComment` with an idempotency key, in the push's "
        "order, no store). Every call meets fresh annotations, so the service's state is "
        "the same for both. Fastest of 5 repetitions (at least 0.2 s of calls each; one "
        "call per repetition for N = 1000); the ratio of the medians beside it.\n\n";
  md << "| N | push (ms) | N bare requests (ms) | push / bare | push / bare, medians | "
        "push per change (ms) | bare per request (ms) |\n"
        "|---:|---:|---:|---:|---:|---:|---:|\n";
  // The map yields N in ascending order. An N measured in one series only has nothing to be
  // compared with and gets no row.
  for (const auto& [n, timing] : sync->second) {
    const auto other = bare->second.find(n);
    if (other == bare->second.end()) continue;
    const PushTiming& b = other->second;
    // The last two columns divide the fastest time by N: a push of 250 ms for N = 100 shows 2.500
    // ms per change.
    md << "| " << n << " | " << Ms(timing.fastest) << " | " << Ms(b.fastest) << " | "
       << Ratio(timing.fastest / b.fastest) << " | " << Ratio(timing.median / b.median) << " | "
       << Fixed(timing.fastest / static_cast<double>(n), 3) << " | "
       << Fixed(b.fastest / static_cast<double>(n), 3) << " |\n";
  }
  md << "\nWhat the push adds to the requests is the store's own work: one read and one "
        "write of the store (which holds the N/2 annotations and their replies), the walk "
        "over the annotations, the replacement of each sent reply by the service's copy, "
        "and the view notification.\n";
}

// The same comparison as WritePush, squeezed into one list item. WriteReport calls it inside the
// summary, so it appears only when the summary does.
void WritePushSummary(const PushTimings& push, std::ostream& md) {
  const auto sync = push.find(kPushSync);
  const auto bare = push.find(kPushBare);
  if (sync == push.end() || bare == push.end()) return;
  md << "- Pushing N queued replies and resolutions, push / N bare requests (fastest):";
  bool first = true;
  for (const auto& [n, timing] : sync->second) {
    const auto other = bare->second.find(n);
    if (other == bare->second.end()) continue;
    // `first` puts a semicolon between entries and none before the first, even when the leading
    // values of N were skipped.
    md << (first ? " " : "; ") << "N = " << n << ": "
       << Ratio(timing.fastest / other->second.fastest) << " (" << Ms(timing.fastest) << " / "
       << Ms(other->second.fastest) << " ms)";
    first = false;
  }
  md << ".\n";
}

// Writes the sections in reading order to `md`. Sections whose data is absent are left out, while
// missing single figures show as "n/a", so a partial set of inputs still gives a complete
// document.
void WriteReport(const Report& r, const PushTimings& push, const std::vector<std::string>& meta,
                 const std::string& png, std::ostream& md) {
  const auto& targets = r.targets();
  std::vector<std::string> ops;
  // Fixes the operations shown in the time, ratio, growth and summary parts, so those four list
  // the same operations in the same order.
  for (const std::string& op : kOperations) {
    if (r.Has(op)) ops.push_back(op);
  }

  md << "# Store benchmarks\n\n";
  md << "Written by `scripts/bench.sh` (Release build, Google Benchmark). Each time is "
        "wall-clock time per call: the fastest of 5 repetitions, each the mean of its "
        "calls (at least 0.2 s of calls; 3 calls on the 10 MB store; on the 30 MB store, "
        "there only to show the growth, 3 repetitions of one call). The fastest rather than "
        "the median, because other work on a shared machine only ever adds time; the "
        "medians are in the raw output named below.\n\n";
  for (const std::string& line : meta) md << "- " << line << "\n";
  md << "\n";

  md << "## Stores\n\n"
        "Generated documents shaped like the service's (review items with 24 annotations each, "
        "0 to 4 replies per annotation, bookmarks, authors, about one reply in ten and one "
        "annotation in twenty not yet sent; one review per four items). Every operation aims at "
        "the last annotation of the last review item, so each look-up walks the whole store.\n\n";
  md << "| Store | Bytes | Review items | Annotations | Replies |\n|---|---:|---:|---:|---:|\n";
  for (long long target : targets) {
    const Timing* timing = r.AnyTiming(target);
    // A size without item counts still gets its row, because DocBytes can fall back on the target
    // while the counts cannot.
    md << "| " << SizeLabel(target) << " | " << Fixed(r.DocBytes(target), 0) << " | "
       << (timing ? Fixed(timing->items, 0) : "n/a") << " | "
       << (timing ? Fixed(timing->annotations, 0) : "n/a") << " | "
       << (timing ? Fixed(timing->replies, 0) : "n/a") << " |\n";
  }

  md << "\n## Time per call\n\n"
        "The floors, measured in the same run on the same document: **P+S**, one cpprestsdk "
        "parse plus compact serialisation of the whole document in memory; **R+W**, reading "
        "its bytes and writing them atomically (temporary file, flush to disk, rename, flush "
        "of the folder) with the store's own text file class; **floor** = P+S + R+W, what any "
        "read-modify-write of the document costs at least.\n\n";
  md << "| Operation |";
  // The header, the separator and each row loop over the same `targets`. They must stay in step,
  // since a Markdown table with a mismatched separator is not rendered as a table.
  for (long long target : targets) md << " " << SizeLabel(target) << " (ms) |";
  md << "\n|---|";
  for (std::size_t i = 0; i < targets.size(); ++i) md << "---:|";
  md << "\n";
  // `time_of` maps a size to milliseconds. Taking it as `auto` lets one helper print measured
  // operations as well as the computed floor.
  auto time_row = [&](const std::string& label, auto time_of) {
    md << "| " << label << " |";
    for (long long target : targets) md << " " << Ms(time_of(target)) << " |";
    md << "\n";
  };
  time_row("P+S (floor part)", [&](long long t) { return r.Time(kParseSerialise, t); });
  time_row("R+W (floor part)", [&](long long t) { return r.Time(kReadWrite, t); });
  time_row("floor", [&](long long t) { return r.Floor(t); });
  for (const std::string& op : ops) {
    time_row("`" + op + "`", [&](long long t) { return r.Time(op, t); });
  }

  md << "\n### As ratios to the floors\n\n"
        "Each cell: time / P+S, time / R+W, time / floor.\n\n";
  md << "| Operation |";
  for (long long target : targets) md << " " << SizeLabel(target) << " |";
  md << "\n|---|";
  for (std::size_t i = 0; i < targets.size(); ++i) md << "---|";
  md << "\n";
  for (const std::string& op : ops) {
    md << "| `" << op << "` |";
    for (long long target : targets) {
      const double t = r.Time(op, target);
      // With t = 60 ms, P+S = 20 ms and R+W = 10 ms the cell reads "3.00 / 6.00 / 2.00"; the last
      // figure divides by the sum, 30 ms.
      md << " " << Ratio(t / r.Time(kParseSerialise, target)) << " / "
         << Ratio(t / r.Time(kReadWrite, target)) << " / " << Ratio(t / r.Floor(target)) << " |";
    }
    md << "\n";
  }

  // The two margins in this text are printed from the constants Verdict uses, so the stated rule
  // follows a change of either. The other figures in it are literal.
  md << "\n## Growth with the store's size\n\n"
        "For each step between sizes: the ratio of times beside the ratio of sizes, the "
        "exponent k of time ~ size^k (k = 1 is linear), and in brackets k minus the floor's "
        "k for the same step. The 0.1 MB store is dominated by fixed costs (opening, "
        "flushing to disk, renaming), so the first step is mostly below 1. From 1 MB up the "
        "parsed document (about 6 times the text) outgrows the processor's caches, and page "
        "faults and the allocator's choices (fresh pages or reused ones, heap or mapping) "
        "change the cost per byte from size to size and from run to run, for the floor as "
        "much as for the operations; so an operation is judged against the floor measured "
        "beside it, not against k = 1. The 30 MB store, timed with fewer calls, is there "
        "for that judgement only.\n\n"
        "Verdict: worse than linear when the operation's k exceeds the floor's by more than "
     << Fixed(kTimeMargin, 2)
     << " on both steps from 1 MB up, or when the number of allocations per call "
        "(counted by `store_memory`, the same on every run) grows with k above "
     << Fixed(1 + kAllocationMargin, 2) << " on either step.\n\n";
  md << "| Operation |";
  // There is one column fewer than there are sizes. Writing `i + 1 < size()` instead of `i <
  // size() - 1` matters for an empty list, where the unsigned subtraction would wrap to a huge
  // number.
  for (std::size_t i = 0; i + 1 < targets.size(); ++i) {
    md << " " << SizeLabel(targets[i]) << " → " << SizeLabel(targets[i + 1])
       << ": time ratio / size ratio, k (k − floor's) |";
  }
  md << " allocations k: count, bytes (1 → 10, 10 → 30 MB) | Verdict |\n|---|";
  for (std::size_t i = 0; i + 1 < targets.size(); ++i) md << "---|";
  md << "---|---|\n";
  // `label` is what the cell shows and `op` is the look-up key. The floor rows pass false for
  // `verdict`, since they are the yardstick the others are judged by.
  auto growth_row = [&](const std::string& label, const std::string& op, bool verdict) {
    md << "| " << label << " |";
    for (std::size_t i = 0; i + 1 < targets.size(); ++i) {
      const double ta = op == "floor" ? r.Floor(targets[i]) : r.Time(op, targets[i]);
      const double tb = op == "floor" ? r.Floor(targets[i + 1]) : r.Time(op, targets[i + 1]);
      // Going from 12 to 150 ms while the document grows tenfold prints "12.5 / 10.0, k = 1.10".
      md << " " << Ratio(tb / ta) << " / "
         << Ratio(r.DocBytes(targets[i + 1]) / r.DocBytes(targets[i]))
         << ", k = " << Fixed(r.Growth(op, targets[i], targets[i + 1]), 2);
      // The floor minus itself would be zero, so its row has no bracket.
      if (op != "floor") {
        md << " (" << std::showpos << Fixed(RelativeGrowth(r, op, targets[i], targets[i + 1]), 2)
           << std::noshowpos << ")";
      }
      md << " |";
    }
    // The order follows the column heading: count then bytes for 1 to 10 MB, then the same pair
    // for 10 to 30 MB.
    const double counts[] = {r.AllocationGrowth(op, kMid, kMain, false),
                             r.AllocationGrowth(op, kMid, kMain, true),
                             r.AllocationGrowth(op, kMain, kBeyond, false),
                             r.AllocationGrowth(op, kMain, kBeyond, true)};
    // Only the first figure decides whether the cell is a dash. If just the larger step is
    // missing, its two numbers print as "n/a" while the first pair is still shown.
    if (std::isnan(counts[0])) {
      md << " — |";
    } else {
      md << " " << Fixed(counts[0], 3) << ", " << Fixed(counts[1], 3) << "; " << Fixed(counts[2], 3)
         << ", " << Fixed(counts[3], 3) << " |";
    }
    md << " " << (verdict ? Verdict(r, op) : "—") << " |\n";
  };
  growth_row("P+S", kParseSerialise, false);
  growth_row("R+W", kReadWrite, false);
  growth_row("floor", "floor", false);
  for (const std::string& op : ops) growth_row("`" + op + "`", op, true);
  for (const std::string& op : kCheck) {
    if (r.Has(op)) growth_row("`" + op + "`", op, true);
  }

  // The section depends on `ParsesBack`, but its first table reads the counters of `CheckCost`;
  // without those the cells show "n/a".
  if (r.Has("ParsesBack")) {
    md << "\n## The read-back check before a write\n\n"
          "Every write first checks that the document parses back (finite numbers, valid "
          "UTF-8, nesting within the parser's limit) in one walk of the document. Measured "
          "call by call in one loop (`CheckCost`, medians of 5 repetitions; so that the "
          "ratios do not depend on how busy the machine was during separate benchmarks): "
          "the check alone on the whole document (`ParsesBack`), the guarded write of the "
          "same document in memory (`WriteDocument`: check, compact serialisation, atomic "
          "write), and the whole store operation `DumpJSONFile` (read, parse, check, "
          "write).\n\n";
    md << "| Store | check (ms) | guarded write (ms) | `DumpJSONFile` (ms) | check / guarded "
          "write | check / `DumpJSONFile` |\n|---|---:|---:|---:|---:|---:|\n";
    for (long long target : targets) {
      const double check = r.MedianCounter("CheckCost", target, "check_ms");
      const double write = r.MedianCounter("CheckCost", target, "guarded_write_ms");
      const double dump = r.MedianCounter("CheckCost", target, "dump_ms");
      md << "| " << SizeLabel(target) << " | " << Ms(check) << " | " << Ms(write) << " | "
         << Ms(dump) << " | " << Ratio(check / write) << " | " << Ratio(check / dump) << " |\n";
    }
    md << "\nThe same from the separate benchmarks (fastest repetitions): the check alone, "
          "the guarded write, and the write without the check (`UncheckedWrite`).\n\n";
    md << "| Store | `ParsesBack` (ms) | `WriteDocument` (ms) | `UncheckedWrite` (ms) | "
          "check / `WriteDocument` |\n|---|---:|---:|---:|---:|\n";
    for (long long target : targets) {
      // These times come from separate benchmarks, so unlike the table above the two sides of the
      // ratio were not measured in the same loop.
      const double check = r.Time("ParsesBack", target);
      md << "| " << SizeLabel(target) << " | " << Ms(check) << " | "
         << Ms(r.Time("WriteDocument", target)) << " | " << Ms(r.Time("UncheckedWrite", target))
         << " | " << Ratio(check / r.Time("WriteDocument", target)) << " |\n";
    }
  }

  const Memories& memories = r.memories();
  if (!memories.empty()) {
    md << "\n## Peak memory of one operation\n\n"
          "Measured by `store_memory`: each operation runs once in a fresh child process; the "
          "figure is the highest number of heap bytes in use during the call above those in "
          "use just before it (every operator new counted, the JSON library's included), as a "
          "multiple of the document's size. What the operation is handed (the parsed items "
          "for `DumpJSONFile` and `AnnotationsFromJson`, the text for P+S) is prepared before "
          "and not counted. The last column is the rise of the child's peak resident size "
          "(ru_maxrss) during the call at the largest size, a coarser cross-check: it counts "
          "pages, and stays low where preparing the call had already raised the peak "
          "(`AddItem` and `WriteParam` read the store first to pick their arguments).\n\n";
    // The sizes are collected from the memory data instead of `targets`, because the two programs
    // may have been run at different sizes.
    std::vector<long long> sizes;
    for (const auto& [op, runs] : memories) {
      for (const auto& [target, memory] : runs) sizes.push_back(target);
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    md << "| Operation |";
    for (long long target : sizes) md << " " << SizeLabel(target) << ": MB (× doc) |";
    md << " ru_maxrss rise at " << (sizes.empty() ? "" : SizeLabel(sizes.back()))
       << " (MB) |\n|---|";
    for (std::size_t i = 0; i < sizes.size(); ++i) md << "---:|";
    md << "---:|\n";
    // P+S is put in front by hand because kOperations holds only the store operations.
    std::vector<std::string> order = {kParseSerialise};
    order.insert(order.end(), kOperations.begin(), kOperations.end());
    for (const std::string& op : order) {
      const auto it = memories.find(op);
      if (it == memories.end()) continue;
      md << "| " << (op == kParseSerialise ? std::string("P+S") : "`" + op + "`") << " |";
      for (long long target : sizes) {
        const auto m = it->second.find(target);
        // A failed run may have left figures behind, so it is treated like one that was not made.
        if (m == it->second.end() || !m->second.ok) {
          md << " n/a |";
          continue;
        }
        // A peak of 60,000,000 bytes on a document of 10,000,000 prints "60.0 (6.00)".
        md << " " << Fixed(m->second.heap_peak / 1e6, 1) << " ("
           << Ratio(m->second.heap_peak / m->second.doc_bytes) << ") |";
      }
      // The resident-size column uses only the largest size. An operation not measured there shows
      // "n/a" even if its smaller sizes succeeded.
      const auto m = sizes.empty() ? it->second.end() : it->second.find(sizes.back());
      md << " "
         << (m != it->second.end() && m->second.ok ? Fixed(m->second.maxrss_delta / 1e6, 1) : "n/a")
         << " |\n";
    }
  }

  WritePush(push, md);

  md << "\n## Plot\n\n";
  // This program writes the gnuplot script but does not run it. The link therefore appears only if
  // the image was there before this call, which means gnuplot has to run between writing the
  // script and writing the final report.
  if (!png.empty() && std::filesystem::exists(png)) {
    // Only the file name goes into the link, so the image must lie in the same folder as the
    // report.
    md << "![Time per call against store size, log-log]("
       << std::filesystem::path(png).filename().string()
       << ")\n\nLog-log axes: a line parallel to the dotted black one (slope 1) grows linearly.\n";
  } else {
    md << "No plot: gnuplot was not available or failed; the tables above hold the same "
          "figures.\n";
  }

  // The closing note: the figures that matter, in words.
  if (r.DocBytes(kMain) > 0 && !std::isnan(r.Floor(kMain))) {
    const long long big = kMain;
    md << "\n## Summary\n\n";
    md << "At " << SizeLabel(big) << " (" << Fixed(r.DocBytes(big) / 1e6, 1) << " MB, floor "
       << Ms(r.Floor(big)) << " ms = P+S " << Ms(r.Time(kParseSerialise, big)) << " + R+W "
       << Ms(r.Time(kReadWrite, big)) << "); growth k for 0.1 → 1, 1 → 10, 10 → 30 MB:\n\n";
    for (const std::string& op : ops) {
      md << "- `" << op << "`: " << Ms(r.Time(op, big)) << " ms, "
         << Ratio(r.Time(op, big) / r.Floor(big)) << " × floor ("
         << Ratio(r.Time(op, big) / r.Time(kParseSerialise, big)) << " × P+S, "
         << Ratio(r.Time(op, big) / r.Time(kReadWrite, big))
         << " × R+W); k = " << Fixed(r.Growth(op, kSmall, kMid), 2) << ", "
         << Fixed(r.Growth(op, kMid, kMain), 2) << ", " << Fixed(r.Growth(op, kMain, kBeyond), 2);
      const double allocations = r.AllocationGrowth(op, kMid, kMain, false);
      // Operations without allocation figures lose the whole clause instead of showing "n/a" in
      // the middle of a sentence.
      if (!std::isnan(allocations)) {
        md << "; allocations k " << Fixed(allocations, 3) << ", "
           << Fixed(r.AllocationGrowth(op, kMain, kBeyond, false), 3);
      }
      md << ": " << Verdict(r, op) << ".\n";
    }
    md << "- The floor's own k: " << Fixed(r.Growth("floor", kSmall, kMid), 2) << ", "
       << Fixed(r.Growth("floor", kMid, kMain), 2) << ", "
       << Fixed(r.Growth("floor", kMain, kBeyond), 2) << ".\n";
    if (r.Has("CheckCost")) {
      const double check = r.MedianCounter("CheckCost", big, "check_ms");
      md << "- Read-back check: " << Ms(check) << " ms, "
         << Ratio(check / r.MedianCounter("CheckCost", big, "guarded_write_ms"))
         << " × the guarded write (`WriteDocument`, check included), "
         << Ratio(check / r.MedianCounter("CheckCost", big, "dump_ms"))
         << " × `DumpJSONFile` (measured call by call in one loop).\n";
    }
    // Starting values for a running minimum and maximum. `highest` still being 0 after the loop
    // also means that nothing was found, which is what the test below it relies on.
    double lowest = INFINITY;
    double highest = 0;
    for (const auto& [op, runs] : memories) {
      const auto m = runs.find(big);
      // P+S is left out because the line speaks of store operations, and the floor's peak could
      // otherwise set one end of the range.
      if (m == runs.end() || !m->second.ok || op == kParseSerialise) continue;
      const double ratio = m->second.heap_peak / m->second.doc_bytes;
      // The running value must stay the first argument. If the ratio is NAN the comparison is
      // false and min and max return their first argument, so a missing figure does not spoil the
      // range.
      lowest = std::min(lowest, ratio);
      highest = std::max(highest, ratio);
    }
    if (highest > 0) {
      md << "- Peak heap of one store operation at " << SizeLabel(big) << ": " << Ratio(lowest)
         << " to " << Ratio(highest) << " × the document's size.\n";
    }
    WritePushSummary(push, md);
  }
}

// Writes the data file and the script as a pair: the script refers to columns by number, so both
// are built from the same `columns` list.
void WritePlot(const Report& r, const std::string& data_path, const std::string& script_path,
               const std::string& png) {
  // The two floors must come first, because the script marks the first two series as floors by
  // index.
  std::vector<std::string> columns = {kParseSerialise, kReadWrite};
  for (const std::string& op : kOperations) {
    if (r.Has(op)) columns.push_back(op);
  }
  std::ofstream data(data_path, std::ios::trunc);
  data << "# size_MB";
  for (const std::string& column : columns) data << " " << column;
  data << "\n";
  for (long long target : r.targets()) {
    data << Fixed(r.DocBytes(target) / 1e6, 4);
    for (const std::string& column : columns) {
      const double t = r.Time(column, target);
      // The "?" has to agree with the `set datafile missing` line of the script, which makes
      // gnuplot skip the point.
      data << " " << (std::isnan(t) ? std::string("?") : Fixed(t, 4));
    }
    data << "\n";
  }
  std::ofstream gp(script_path, std::ios::trunc);
  // The choice of terminal is left to gnuplot when the script runs, because not every build of it
  // has pngcairo.
  gp << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
        "  set terminal pngcairo size 1100,700 font ',10'\n"
        "} else {\n"
        "  set terminal png size 1100,700\n"
        "}\n"
     << "set output '" << png << "'\n"
     << "set datafile missing '?'\n"
        "set logscale xy\n"
        "set xrange [0.07:45]\n"
        "set grid\n"
        "set key outside right top\n"
        "set title 'Review store: time per call against store size'\n"
        "set xlabel 'store size (MB)'\n"
        "set ylabel 'time per call (ms, wall clock)'\n";
  // The reference line y = c * x passes through the smallest P+S point. With 2 ms at 0.1 MB, c is
  // 20, so the line stands at 200 ms for 10 MB; on log-log axes it has slope 1.
  const double first = r.targets().empty() ? NAN : r.Time(kParseSerialise, r.targets().front());
  const double first_mb = r.targets().empty() ? NAN : r.DocBytes(r.targets().front()) / 1e6;
  gp << "plot ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Column 1 holds the size, so series i sits in column i + 2. The paths are written as given,
    // so relative ones are resolved from the folder gnuplot runs in.
    gp << "'" << data_path << "' using 1:" << (i + 2) << " with linespoints"
       << (i < 2 ? " dashtype 2" : "") << " linewidth 2 title '" << columns[i]
       << (i < 2 ? " (floor)" : "") << "', ";
  }
  // Each series above ends with a comma and a space, so the plot command needs this last entry to
  // be complete.
  gp << Fixed(first / first_mb, 6) << "*x with lines dashtype 3 linewidth 1.5 linecolor 'black' "
     << "title 'slope 1 (linear), through the first P+S point'\n";
}

}  // namespace

// Exit codes: 2 for a wrong command line, 1 when the main input cannot be read or the report
// cannot be written, 0 otherwise.
int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  std::vector<std::string> meta;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (arg.rfind("--", 0) != 0 || eq == std::string::npos) {
      std::fprintf(stderr, "bench_report: bad argument %s\n", arg.c_str());
      return 2;
    }
    // The split is at the first "=", so values may contain more of them: "--meta=CPU=x" gives key
    // "meta" and value "CPU=x". Unknown keys are stored and have no effect.
    const std::string key = arg.substr(2, eq - 2);
    // `meta` may be repeated and keeps its order on the command line; for other keys the last
    // value wins.
    if (key == "meta") {
      meta.push_back(arg.substr(eq + 1));
    } else {
      args[key] = arg.substr(eq + 1);
    }
  }
  // Subscripting the map adds an empty string for an absent key, so a missing option and an empty
  // one are treated alike here and below. Leaving out the other inputs only removes what depends
  // on them.
  for (const char* required : {"bench", "out"}) {
    if (args[required].empty()) {
      std::fprintf(stderr, "bench_report: --%s is required\n", required);
      return 2;
    }
  }

  Timings timings;
  value doc;
  if (!ReadJson(args["bench"], &doc)) {
    std::fprintf(stderr, "bench_report: cannot read %s\n", args["bench"].c_str());
    return 1;
  }
  AddTimings(doc, &timings);
  // `doc` is reused for each input. The && keeps a failed read from adding the previous file's
  // contents again.
  if (!args["component"].empty() && ReadJson(args["component"], &doc)) AddTimings(doc, &timings);
  PushTimings push;
  if (!args["push"].empty() && ReadJson(args["push"], &doc)) AddPushTimings(doc, &push);
  Memories memories;
  if (!args["memory"].empty() && ReadJson(args["memory"], &doc)) AddMemories(doc, &memories);

  // The maps are moved into the report, so `timings` and `memories` must not be read after this
  // line.
  const Report report(std::move(timings), std::move(memories));
  // The data path and the image path are written into the script, so the plot files are made only
  // when the three options are present together.
  if (!args["plot-data"].empty() && !args["plot-script"].empty() && !args["png"].empty()) {
    WritePlot(report, args["plot-data"], args["plot-script"], args["png"]);
  }
  // The report is composed in memory first, so the old file is truncated only once the new text is
  // complete.
  std::ostringstream md;
  WriteReport(report, push, meta, args["png"], md);
  std::ofstream out(args["out"], std::ios::binary | std::ios::trunc);
  out << md.str();
  // Closing before the test flushes the buffer, so a write that fails late, for example on a full
  // disk, still shows in the stream's state and in the exit code.
  out.close();
  if (!out) {
    std::fprintf(stderr, "bench_report: cannot write %s\n", args["out"].c_str());
    return 1;
  }
  return 0;
}
