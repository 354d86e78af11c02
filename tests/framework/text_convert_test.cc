#include "platform/framework/text_convert.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

TEST(TextConvert, RoundTripsAcrossPlanes) {
  const std::wstring text = L"a\u00e9\u20ac\U0001F600z";
  EXPECT_EQ(fw::ToUtf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(fw::FromUtf8(fw::ToUtf8(text)), text);
}

TEST(TextConvert, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    std::string utf8;
    std::wstring expected;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       L"a\uFFFDb"},          // invalid lead byte
      {"a\xC3", L"a\uFFFD"},  // truncated sequence at the end
      {"\xE2\x82"
       "x",
       L"\uFFFD\uFFFDx"},                       // truncated in the middle: each byte replaced
      {"\xC0\xAF", L"\uFFFD\uFFFD"},            // overlong encoding of '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::FromUtf8(c.utf8), c.expected) << c.utf8;
  }
  EXPECT_EQ(fw::ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(fw::ToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

TEST(TextConvert, LongTextsDecodeAlikeWhereverTheirNonAsciiBytesFall) {
  // ASCII runs are widened several bytes at a time: a multi-byte character
  // or a bad byte at any place in or after such a run decodes as alone.
  for (std::size_t at = 0; at < 20; ++at) {
    const std::string utf8 = std::string(at, 'a') + "\xC3\xA9" + std::string(at % 9, 'b') + "\xFF" +
                             std::string(8, 'c') + "\xE2\x82";
    const std::wstring expected = std::wstring(at, L'a') + L"\u00e9" + std::wstring(at % 9, L'b') +
                                  L"\uFFFD" + std::wstring(8, L'c') + L"\uFFFD\uFFFD";
    EXPECT_EQ(fw::FromUtf8(utf8), expected) << at;
  }
  const std::string ascii(1 << 16, 'x');
  EXPECT_EQ(fw::FromUtf8(ascii), std::wstring(ascii.size(), L'x'));
  EXPECT_EQ(fw::ToUtf8(std::wstring(ascii.size(), L'x')), ascii);
  // And back: runs broken by characters of every length and by code points
  // that are not valid.
  const std::wstring wide = std::wstring(11, L'a') + L"\u00e9" + L"b" + L"\U0001F600" +
                            std::wstring(1, static_cast<wchar_t>(0xDC00)) + std::wstring(9, L'c') +
                            L"\u20ac";
  EXPECT_EQ(fw::ToUtf8(wide), std::string(11, 'a') + "\xC3\xA9" + "b" + "\xF0\x9F\x98\x80" +
                                  "\xEF\xBF\xBD" + std::string(9, 'c') + "\xE2\x82\xAC");
}

// A text of megabytes is decoded in parts on several threads, each part
// starting at an ASCII byte. The result is the one of decoding in one go,
// wherever the parts fall: inside runs of multi-byte characters, right after
// a sequence cut short or a bad byte, or nowhere for a text without ASCII.
TEST(TextConvert, MegabyteTextsDecodeAsTheirPiecesWhereverThePartsFall) {
  const std::size_t size = std::size_t{9} << 20;
  // Pieces that each begin with an ASCII byte decode alone as they do within
  // the text, so the pieces' decodings joined are what the text must give.
  const std::vector<std::string> pieces = {"a\xC3\xA9",
                                           "b\xE2\x82",
                                           "c\xFF\xFE",
                                           "d\xF0\x9F\x98\x80",
                                           "e\xC3",
                                           "f",
                                           "g\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"};
  for (std::size_t stride : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    SCOPED_TRACE(stride);
    std::string text;
    std::wstring expected;
    for (std::size_t i = 0; text.size() < size; i += stride) {
      const std::string& piece = pieces[i % pieces.size()];
      text += piece;
      expected += fw::FromUtf8(piece);
    }
    EXPECT_TRUE(fw::FromUtf8(text) == expected);
  }
  // A long run of three-byte characters across every place a part would
  // start, then ASCII; and a text with no ASCII byte at all.
  const std::string euro = "\xE2\x82\xAC";
  std::string runs;
  while (runs.size() < size) runs += euro;
  const std::wstring euros(runs.size() / 3, L'\u20ac');
  runs += "tail";
  EXPECT_TRUE(fw::FromUtf8(runs) == euros + L"tail");
  const std::string bad(size, '\x80');
  EXPECT_TRUE(fw::FromUtf8(bad) == std::wstring(size, static_cast<wchar_t>(0xFFFD)));
}

}  // namespace
