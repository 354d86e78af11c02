#include "platform/framework/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace fw {
namespace {
constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;
}  // namespace

void PreferHugePages(void* data, std::size_t bytes) {
  if (data == nullptr || bytes < kLargeBufferBytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePageBytes - 1);
  if (last <= first) return;
  // The start moved by an offset keeps the pointer's provenance. The answer
  // does not matter: without huge pages the memory is the same, only slower
  // to touch first.
  char* const start = static_cast<char*>(data) + (first - begin);
  static_cast<void>(::madvise(start, last - first, MADV_HUGEPAGE));
}

}  // namespace fw
