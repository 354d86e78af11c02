// Peak memory of one store operation against the size of the document,
// and the allocations it makes (a measure of its work that, unlike time, does
// not change from run to run).
//
// Every allocation through operator new is counted (the JSON library's too:
// the replacement below serves the whole process). Each operation runs once
// in a child process of its own on a freshly written store: the child
// prepares what the operation is given (for example the parsed review items
// that DumpJSONFile writes), notes the bytes then in use, runs the
// operation, and reports the highest number of bytes in use above that
// point. It also reports how far the operation raised the process's peak
// resident size (ru_maxrss), which counts pages rather than bytes and misses
// memory that earlier steps had already touched.
//
// Usage: store_memory OUTPUT.json   (writes a JSON array, one object a run)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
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

namespace {

// The document a generated store text holds (null for text that is not JSON).
web::json::value ParsedJson(const std::string& text) {
  web::json::value doc;
  fw::ParseJson(text, &doc);
  return doc;
}

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
// Allocations made and bytes allocated: unlike time, the same on every run,
// so their growth with the store's size shows the work's own shape.
std::atomic<std::int64_t> g_allocations{0};
std::atomic<std::int64_t> g_allocated{0};

void* Counted(void* block) {
  if (block == nullptr) return nullptr;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocated.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block)),
                        std::memory_order_relaxed);
  const std::int64_t now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                           static_cast<std::int64_t>(malloc_usable_size(block));
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
  std::free(block);
}

void* Allocate(std::size_t size) {
  void* block = Counted(std::malloc(size == 0 ? 1 : size));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const std::size_t align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size + align - 1) / align * align;
  void* block = Counted(std::aligned_alloc(align, rounded == 0 ? align : rounded));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }

namespace {

using vz_bench::ResolveInStore;
namespace params = wn::api::params;
using rs::cache::Element;
using web::json::value;

struct Result {
  std::int64_t heap_peak = -1;     // bytes above the prepared state
  std::int64_t maxrss_delta = -1;  // bytes
  std::int64_t allocations = -1;   // operator new calls during the step
  std::int64_t allocated = -1;     // bytes they returned
  int ok = 0;
};

std::int64_t MaxRssBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// What a child is given: the store path and the document's text.
struct Input {
  std::wstring path;
  const std::string* text;
  std::wstring last_annotation_id;
};

// Prepares the operation's arguments, then returns the measured step.
using Operation = std::function<std::function<bool()>(const Input&)>;

value ReadItems(const std::wstring& path) {
  value items;
  rs::cache::ReadJSONFile(path, Element::ReviewItems, &items);
  return items;
}

const std::vector<std::pair<const char*, Operation>>& Operations() {
  static const std::vector<std::pair<const char*, Operation>> operations = {
      {"ParseSerialise",
       [](const Input& in) {
         return [text = in.text] {
           value doc = ParsedJson(*text);
           return !doc.serialize().empty();
         };
       }},
      {"ReadJSONFile",
       [](const Input& in) {
         return [path = in.path] {
           value items;
           return rs::cache::ReadJSONFile(path, Element::ReviewItems, &items);
         };
       }},
      {"DumpJSONFile",
       [](const Input& in) {
         auto items = std::make_shared<value>(ReadItems(in.path));
         return [path = in.path, items] {
           return rs::cache::DumpJSONFile(path, Element::ReviewItems, *items);
         };
       }},
      {"AddItem",
       [](const Input& in) {
         value items = ReadItems(in.path);
         auto item = std::make_shared<value>(items.at(items.size() - 1));
         (*item)[params::DESCRIPTION] = value::string("Chapter 3, third pass");
         return [path = in.path, item] {
           return rs::cache::AddItem(path, Element::ReviewItems, L"id", *item);
         };
       }},
      {"AddComment",
       [](const Input& in) {
         auto reply = std::make_shared<value>(
             vz_bench::LocalReply("{7A1E0C52-3B9D-4F7E-9C1A-2D5B8E6F0A13}", "Agreed."));
         return [path = in.path, id = in.last_annotation_id, reply] {
           return rs::cache::AddComment(path, id, *reply);
         };
       }},
      {"WriteParam",
       [](const Input& in) {
         // The opposite of the stored flag, so that the store is written.
         value resolved;
         rs::cache::ReadParam(in.path, Element::Annotations, {in.last_annotation_id, L"resolved"},
                              &resolved);
         auto flipped = std::make_shared<value>(
             value::boolean(!(resolved.is_boolean() && resolved.as_bool())));
         return [path = in.path, id = in.last_annotation_id, flipped] {
           return rs::cache::WriteParam(path, Element::Annotations, {id, L"resolved"}, *flipped);
         };
       }},
      {"AnnotationsFromJson",
       [](const Input& in) {
         auto items = std::make_shared<value>(ReadItems(in.path));
         return [items] {
           std::vector<wn::api::data::Annotation> annotations;
           return rs::cache::AnnotationsFromJson(*items, &annotations) && !annotations.empty();
         };
       }},
      {"ResolveAnnotation",
       [](const Input& in) {
         return [path = in.path, id = in.last_annotation_id] { return ResolveInStore(path, id); };
       }},
  };
  return operations;
}

Result RunInChild(const Operation& operation, const Input& input) {
  Result result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    ::close(fds[0]);
    Result measured;
    std::function<bool()> step = operation(input);
    const std::int64_t rss_before = MaxRssBytes();
    const std::int64_t base = g_live.load();
    g_peak.store(base);
    const std::int64_t allocations = g_allocations.load();
    const std::int64_t allocated = g_allocated.load();
    measured.ok = step() ? 1 : 0;
    measured.heap_peak = g_peak.load() - base;
    measured.allocations = g_allocations.load() - allocations;
    measured.allocated = g_allocated.load() - allocated;
    measured.maxrss_delta = MaxRssBytes() - rss_before;
    const bool sent =
        ::write(fds[1], &measured, sizeof(measured)) == static_cast<ssize_t>(sizeof(measured));
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  if (::read(fds[0], &result, sizeof(result)) != static_cast<ssize_t>(sizeof(result))) {
    result = Result();
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result.ok = 0;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.json\n", argv[0]);
    return 2;
  }
  vz_bench::ScratchDir dir;
  value runs = value::array();
  bool all_ok = true;
  std::vector<std::size_t> sizes = vz_bench::StoreSizes();
  sizes.push_back(vz_bench::kGrowthCheckSize);
  for (std::size_t target : sizes) {
    std::string text;
    std::wstring last_annotation_id;
    {
      vz_bench::GeneratedStore store = vz_bench::MakeStore(target);
      text = std::move(store.text);
      last_annotation_id = store.last_annotation_id;
    }
    // Give the generator's memory back before the children start from this
    // process's image.
    ::malloc_trim(0);
    const Input input{dir.File("store-" + std::to_string(target) + ".json"), &text,
                      last_annotation_id};
    for (const auto& [name, operation] : Operations()) {
      if (!vz_bench::WriteBytes(input.path, text)) {
        std::fprintf(stderr, "store_memory: cannot write the store\n");
        return 1;
      }
      const Result result = RunInChild(operation, input);
      all_ok = all_ok && result.ok == 1;
      value run = value::object();
      run["op"] = value::string(name);
      run["target"] = value::number(static_cast<std::int64_t>(target));
      run["doc_bytes"] = value::number(static_cast<std::int64_t>(text.size()));
      run["heap_peak_bytes"] = value::number(result.heap_peak);
      run["maxrss_delta_bytes"] = value::number(result.maxrss_delta);
      run["allocations"] = value::number(result.allocations);
      run["allocated_bytes"] = value::number(result.allocated);
      run["ok"] = value::boolean(result.ok == 1);
      runs[runs.size()] = std::move(run);
      std::fprintf(stderr, "%-20s %-7s peak %8.1f MB (%.1f x doc)%s\n", name,
                   vz_bench::SizeLabel(target).c_str(), result.heap_peak / 1e6,
                   static_cast<double>(result.heap_peak) / static_cast<double>(text.size()),
                   result.ok == 1 ? "" : "  FAILED");
    }
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << runs.serialize() << '\n';
  out.close();
  if (!out) {
    std::fprintf(stderr, "store_memory: cannot write %s\n", argv[1]);
    return 1;
  }
  return all_ok ? 0 : 1;
}
