#include "platform/framework/text_convert.h"

#include <utf8.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/framework/large_buffer.h"
#include "platform/framework/thread.h"

namespace fw {
namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }
}  // namespace

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  ReserveLarge(&out, text.size());
  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at < size) {
    // A run of ASCII characters, copied into room made once for the run.
    std::size_t run = at;
    while (run < size && static_cast<char32_t>(text[run]) < 0x80) ++run;
    if (run > at) {
      const std::size_t old = out.size();
      out.resize(old + (run - at));
      char* put = &out[old];
      for (std::size_t i = at; i < run; ++i) *put++ = static_cast<char>(text[i]);
      at = run;
      if (at == size) break;
    }
    char32_t cp = static_cast<char32_t>(text[at++]);
    if (!IsScalarValue(cp)) cp = kReplacement;
    utf8::unchecked::append(cp, std::back_inserter(out));
  }
  return out;
}

namespace {

// Decodes [it, end) into put, which has room for one wide character per
// byte, and returns the end of what it wrote.
wchar_t* DecodeUtf8(const char* it, const char* const end, wchar_t* put) {
  while (it != end) {
    // Eight bytes at a time while none has its high bit set.
    while (end - it >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, it, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      for (int i = 0; i < 8; ++i) put[i] = static_cast<wchar_t>(it[i]);
      put += 8;
      it += 8;
    }
    while (it != end && static_cast<unsigned char>(*it) < 0x80) {
      *put++ = static_cast<wchar_t>(*it++);
    }
    if (it == end) break;
    const char* const start = it;
    std::uint32_t cp = 0;
    if (utf8::internal::validate_next(it, end, cp) == utf8::internal::UTF8_OK) {
      *put++ = static_cast<wchar_t>(cp);
    } else {
      // validate_next leaves the iterator where the bad sequence started;
      // step over one byte so decoding resumes at the next possible lead.
      *put++ = static_cast<wchar_t>(kReplacement);
      it = start + 1;
    }
  }
  return put;
}

// Texts from this size on are decoded in parts on several threads.
constexpr std::size_t kPartedBytes = std::size_t{4} << 20;
constexpr std::size_t kMostParts = 4;

// Where a part that should start at `at` starts: at the next ASCII byte. The
// decoder takes every ASCII byte on its own, whatever stands before it (a
// valid sequence never holds one, and a bad one gives way a byte at a time),
// so decoding from there gives what the whole text's decoding gives there.
std::size_t PartStart(const std::string& text, std::size_t at) {
  while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) ++at;
  return at;
}

}  // namespace

std::wstring FromUtf8(const std::string& text) {
  // Never more wide characters than bytes: written in place, then cut to
  // length. A store's texts run to megabytes, nearly all ASCII, which the
  // inner loop widens without a check of the room per character.
  std::wstring out;
  ReserveLarge(&out, text.size());
  out.resize(text.size());
  // The number of cores is asked only for a large text: the answer takes a
  // system call or a file read.
  const unsigned cores = text.size() < kPartedBytes ? 1 : std::thread::hardware_concurrency();
  if (cores < 2) {
    out.resize(static_cast<std::size_t>(
        DecodeUtf8(text.data(), text.data() + text.size(), out.data()) - out.data()));
    return out;
  }
  // Each part writes at its own offset in bytes, where its characters fit;
  // the parts are then moved together (not at all for ASCII, which keeps
  // one character per byte).
  const std::size_t count = std::min<std::size_t>(kMostParts, cores);
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 1; i < count; ++i) {
    starts.push_back(std::max(starts.back(), PartStart(text, text.size() / count * i)));
  }
  starts.push_back(text.size());
  std::vector<std::size_t> written(count, 0);
  std::atomic<std::size_t> next{0};
  DrainOnHelpers(count - 1, [&] {
    for (std::size_t part = next.fetch_add(1); part < count; part = next.fetch_add(1)) {
      wchar_t* const put = out.data() + starts[part];
      written[part] = static_cast<std::size_t>(
          DecodeUtf8(text.data() + starts[part], text.data() + starts[part + 1], put) - put);
    }
  });
  std::size_t length = written[0];
  for (std::size_t part = 1; part < count; ++part) {
    if (length != starts[part]) {
      std::wmemmove(out.data() + length, out.data() + starts[part], written[part]);
    }
    length += written[part];
  }
  out.resize(length);
  return out;
}

}  // namespace fw
