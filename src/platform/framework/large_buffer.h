// Memory for the large texts a store operation holds (a store document, its
// wide copy): the kernel is asked to back it with huge pages, so that first
// touching tens of megabytes costs a few faults instead of thousands.
#ifndef VZ_PLATFORM_FRAMEWORK_LARGE_BUFFER_H_
#define VZ_PLATFORM_FRAMEWORK_LARGE_BUFFER_H_

#include <cstddef>

namespace fw {

// Buffers below this size are left as they are.
constexpr std::size_t kLargeBufferBytes = std::size_t{4} << 20;

// Advises the kernel that the whole huge pages inside [data, data + bytes)
// may be backed by huge pages when first touched. Only a hint: the memory and
// its contents are the same either way, and a kernel or a mapping that does
// not take it changes nothing. Does nothing below kLargeBufferBytes.
void PreferHugePages(void* data, std::size_t bytes);

// Reserves room for `count` characters in *text (a std::string or
// std::wstring) and advises huge pages for newly made room of a large text.
// Throws what reserve throws.
template <typename Text>
void ReserveLarge(Text* text, std::size_t count) {
  if (count <= text->capacity()) return;
  text->reserve(count);
  PreferHugePages(text->data(), text->capacity() * sizeof(typename Text::value_type));
}

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_LARGE_BUFFER_H_
