// Store operations against store size, beside what any read-modify-write of
// the same document costs at least: one parse plus compact serialisation with
// the JSON library, and one read plus atomic write (temporary file, flush to
// disk, rename) of its bytes. Also the read-back check that guards every
// write, alone, beside the writes it guards, and timed call by call in one
// loop with them (CheckCost).
//
// Every benchmark is named "<operation>/<target bytes>" and reports the
// document's real size as the counter doc_bytes; scripts/bench.sh turns the
// JSON output into bench/REPORT.md. The sizes are those of StoreSizes() and
// the growth check size. Times are wall-clock: the writes wait for the disk.
#include <benchmark/benchmark.h>
#include <cpprest/json.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/store_gen.h"
#include "platform/client/api_keys.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/text_file.h"
#include "store/annotation_extraction.h"
#include "store/cache.h"
#include "store/store_io.h"

namespace {

// The document a generated store text holds (null for text that is not JSON).
web::json::value ParsedJson(const std::string& text) {
  web::json::value doc;
  fw::ParseJson(text, &doc);
  return doc;
}

using vz_bench::ResolveInStore;
namespace params = wn::api::params;
using rs::cache::Element;
using web::json::value;

// One generated store, its file, and the values the operations are given.
struct Fixture {
  vz_bench::GeneratedStore store;
  std::wstring path;
  value items;      // the "review_items" element as read back
  value last_item;  // a copy of the last review item, one member changed
  value reply;      // a reply the author adds to the last annotation
};

vz_bench::ScratchDir& Scratch() {
  static vz_bench::ScratchDir dir;
  return dir;
}

Fixture& Prepared(std::size_t target) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> fixtures;
  std::unique_ptr<Fixture>& slot = fixtures[target];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    slot->store = vz_bench::MakeStore(target);
    slot->path = Scratch().File("store-" + std::to_string(target) + ".json");
    // Parsed from the file's text, as every caller gets the items: a value
    // built node by node lies differently in memory and serialises slower.
    slot->items = ParsedJson(slot->store.text).at("review_items");
    slot->last_item = slot->items.at(slot->items.size() - 1);
    slot->last_item[params::DESCRIPTION] = value::string("Chapter 3, third pass");
    slot->reply = vz_bench::LocalReply("{7A1E0C52-3B9D-4F7E-9C1A-2D5B8E6F0A13}",
                                       "Agreed, reworded in the next version.");
    // Only the text and the parsed items are needed from here on.
    slot->store.doc = value();
  }
  return *slot;
}

// Puts the generated document on disk, so that every benchmark starts from
// the same store whatever the one before it changed.
Fixture& Fresh(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Prepared(target);
  // Every benchmark starts with the memory that earlier ones freed handed
  // back, so that none of them, the floors included, runs on pages another
  // left mapped and the others must fault in afresh.
  ::malloc_trim(0);
  if (!vz_bench::WriteBytes(fixture.path, fixture.store.text)) {
    state.SkipWithError("cannot write the store file");
  }
  state.counters["doc_bytes"] = static_cast<double>(fixture.store.text.size());
  state.counters["items"] = static_cast<double>(fixture.store.items);
  state.counters["annotations"] = static_cast<double>(fixture.store.annotations);
  state.counters["replies"] = static_cast<double>(fixture.store.replies);
  return fixture;
}

void Finish(benchmark::State& state, const Fixture& fixture) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fixture.store.text.size()));
}

void Require(benchmark::State& state, bool ok, const char* what) {
  if (!ok) state.SkipWithError(what);
}

// --- Floors -----------------------------------------------------------------

void ParseSerialise(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  for (auto _ : state) {
    value doc = ParsedJson(fixture.store.text);
    utility::string_t text = doc.serialize();
    benchmark::DoNotOptimize(text.data());
  }
  Finish(state, fixture);
}

void ReadAtomicWrite(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  for (auto _ : state) {
    std::string text;
    bool ok = CkvqaStdioFile::LoadFromFileUtf8(text, fixture.path.c_str(), kStoreReadLoadFlags);
    CkvqaStdioFile file;
    ok = ok && file.Open(fixture.path.c_str(), kStoreRewriteOpenFlags, nullptr, kEncodingUtf8NoBom);
    ok = ok && file.WriteStringUtf8(text);
    ok = ok && file.Close();
    Require(state, ok, "read or atomic write failed");
  }
  Finish(state, fixture);
}

// --- Store operations -------------------------------------------------------

void ReadJSONFile(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  for (auto _ : state) {
    value items;
    Require(state, rs::cache::ReadJSONFile(fixture.path, Element::ReviewItems, &items),
            "ReadJSONFile failed");
    benchmark::DoNotOptimize(items);
  }
  Finish(state, fixture);
}

void DumpJSONFile(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  for (auto _ : state) {
    Require(state, rs::cache::DumpJSONFile(fixture.path, Element::ReviewItems, fixture.items),
            "DumpJSONFile failed");
  }
  Finish(state, fixture);
}

// Replaces the last review item: the walk passes every item before it.
void AddItem(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  const std::wstring key = fw::FromUtf8(params::ID);
  for (auto _ : state) {
    Require(state, rs::cache::AddItem(fixture.path, Element::ReviewItems, key, fixture.last_item),
            "AddItem failed");
  }
  Finish(state, fixture);
}

// Adds a reply to the last annotation of the last item; after the first call
// it replaces that reply, so every iteration writes a store of the same size.
void AddComment(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  const std::wstring& id = fixture.store.last_annotation_id;
  Require(state, rs::cache::AddComment(fixture.path, id, fixture.reply), "AddComment failed");
  for (auto _ : state) {
    Require(state, rs::cache::AddComment(fixture.path, id, fixture.reply), "AddComment failed");
  }
  Finish(state, fixture);
}

// Flips "resolved" of the last annotation, so that every call writes.
void WriteParam(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  bool resolved = false;
  for (auto _ : state) {
    resolved = !resolved;
    Require(state,
            rs::cache::WriteParam(fixture.path, Element::Annotations,
                                  {fixture.store.last_annotation_id, L"resolved"},
                                  value::boolean(resolved)),
            "WriteParam failed");
  }
  Finish(state, fixture);
}

void AnnotationsFromJson(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  std::vector<wn::api::data::Annotation> annotations;
  for (auto _ : state) {
    Require(state, rs::cache::AnnotationsFromJson(fixture.items, &annotations),
            "AnnotationsFromJson failed");
    benchmark::DoNotOptimize(annotations.data());
  }
  if (annotations.size() != fixture.store.annotations) {
    state.SkipWithError("AnnotationsFromJson lost annotations");
  }
  Finish(state, fixture);
}

void ResolveAnnotation(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  for (auto _ : state) {
    Require(state, ResolveInStore(fixture.path, fixture.store.last_annotation_id),
            "resolving failed");
  }
  Finish(state, fixture);
}

// --- The read-back check and the writes it guards ----------------------------

value WholeDocument(const Fixture& fixture) { return ParsedJson(fixture.store.text); }

void ParsesBack(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  const value doc = WholeDocument(fixture);
  rs::cache::internal::ParserNestingLimit();  // found once per process
  for (auto _ : state) {
    Require(state, rs::cache::internal::ParsesBack(doc), "check refused the store");
  }
  Finish(state, fixture);
}

// Check, compact serialisation and atomic write of a document in memory.
void WriteDocument(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  const value doc = WholeDocument(fixture);
  for (auto _ : state) {
    Require(state,
            rs::cache::internal::WriteDocument(fixture.path, kStoreRewriteOpenFlags, doc).ok(),
            "WriteDocument failed");
  }
  Finish(state, fixture);
}

// The same write without the check.
void UncheckedWrite(benchmark::State& state, std::size_t target) {
  Fixture& fixture = Fresh(state, target);
  const value doc = WholeDocument(fixture);
  for (auto _ : state) {
    const utility::string_t text = doc.serialize();
    CkvqaStdioFile file;
    bool ok = file.Open(fixture.path.c_str(), kStoreRewriteOpenFlags, nullptr, kEncodingUtf8NoBom);
    ok = ok && file.WriteStringUtf8(text);
    ok = ok && file.Close();
    Require(state, ok, "write failed");
  }
  Finish(state, fixture);
}

// The check's share, measured call by call beside the writes it guards, so
// that the ratios do not depend on how busy the machine was when each
// benchmark above ran: each iteration times the check alone, the guarded
// write of the same document, and DumpJSONFile of its review items. The
// iteration's time is their sum; the counters are the three parts (ms per
// call).
void CheckCost(benchmark::State& state, std::size_t target) {
  using Clock = std::chrono::steady_clock;
  Fixture& fixture = Fresh(state, target);
  const value doc = WholeDocument(fixture);
  rs::cache::internal::ParserNestingLimit();
  double check_ms = 0;
  double write_ms = 0;
  double dump_ms = 0;
  auto ms = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const bool checked = rs::cache::internal::ParsesBack(doc);
    const Clock::time_point after_check = Clock::now();
    const bool written =
        rs::cache::internal::WriteDocument(fixture.path, kStoreRewriteOpenFlags, doc).ok();
    const Clock::time_point after_write = Clock::now();
    const bool dumped = rs::cache::DumpJSONFile(fixture.path, Element::ReviewItems, fixture.items);
    const Clock::time_point after_dump = Clock::now();
    Require(state, checked && written && dumped, "check or write failed");
    check_ms += ms(start, after_check);
    write_ms += ms(after_check, after_write);
    dump_ms += ms(after_write, after_dump);
  }
  const double calls =
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["check_ms"] = check_ms / calls;
  state.counters["guarded_write_ms"] = write_ms / calls;
  state.counters["dump_ms"] = dump_ms / calls;
  Finish(state, fixture);
}

using BenchFunction = void (*)(benchmark::State&, std::size_t);
const std::pair<const char*, BenchFunction> kBenchmarks[] = {
    {"ParseSerialise", ParseSerialise},
    {"ReadAtomicWrite", ReadAtomicWrite},
    {"ReadJSONFile", ReadJSONFile},
    {"DumpJSONFile", DumpJSONFile},
    {"AddItem", AddItem},
    {"AddComment", AddComment},
    {"WriteParam", WriteParam},
    {"AnnotationsFromJson", AnnotationsFromJson},
    {"ResolveAnnotation", ResolveAnnotation},
    {"ParsesBack", ParsesBack},
    {"WriteDocument", WriteDocument},
    {"UncheckedWrite", UncheckedWrite},
    {"CheckCost", CheckCost},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = vz_bench::StoreSizes();
  sizes.push_back(vz_bench::kGrowthCheckSize);
  for (std::size_t target : sizes) {
    for (const auto& [name, function] : kBenchmarks) {
      const std::string full = std::string(name) + "/" + std::to_string(target);
      benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(
          full.c_str(),
          [function = function, target](benchmark::State& state) { function(state, target); });
      // The machine may be shared: other work only ever adds time, so the
      // report takes the fastest repetition (the median is there as well).
      bench->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Repetitions(target > 10'000'000 ? 3 : 5)
          ->ComputeStatistics("min", [](const std::vector<double>& runs) {
            return runs.empty() ? 0.0 : *std::min_element(runs.begin(), runs.end());
          });
      // A call on the 10 MB store takes a good part of a second, on the 30 MB
      // one more: a fixed, small number of calls keeps the run within minutes.
      if (target > 10'000'000) {
        bench->Iterations(1);
      } else if (target == 10'000'000) {
        bench->Iterations(3);
      } else {
        bench->MinTime(0.2);
      }
    }
  }
  // All stores are generated before the first measurement: generating one
  // frees much memory, which would favour whatever ran next.
  for (std::size_t target : sizes) Prepared(target);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
