#include "platform/framework/large_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/framework/text_convert.h"

namespace {

// The advice is only a hint: whatever range it is given, also one that is
// not page aligned or too small to hold a huge page, the memory and what it
// holds stay as they were.
TEST(LargeBuffer, AdviceLeavesEveryByteAsItWas) {
  std::vector<unsigned char> buffer(9 << 20);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 7);
  const std::vector<unsigned char> before = buffer;
  for (const auto& [from, bytes] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, buffer.size()}, {1, buffer.size() - 3}, {4095, fw::kLargeBufferBytes}, {17, 100}}) {
    fw::PreferHugePages(buffer.data() + from, bytes);
  }
  fw::PreferHugePages(nullptr, buffer.size());
  EXPECT_TRUE(buffer == before);
}

// Room reserved for a large text keeps what the text held; a conversion in
// both directions of texts above the size for advice gives what it gives for
// a small one, piece by piece.
TEST(LargeBuffer, LargeTextsKeepTheirContentAndConvertAsSmallOnes) {
  std::string text = "start";
  fw::ReserveLarge(&text, fw::kLargeBufferBytes * 2);
  EXPECT_GE(text.capacity(), fw::kLargeBufferBytes * 2);
  EXPECT_EQ(text, "start");
  const std::string piece = "ascii \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 and a bad \xFF byte; ";
  std::string large;
  while (large.size() < fw::kLargeBufferBytes + 4096) large += piece;
  const std::wstring wide = fw::FromUtf8(large);
  const std::wstring widePiece = fw::FromUtf8(piece);
  ASSERT_EQ(wide.size() % widePiece.size(), 0U);
  for (std::size_t at = 0; at < wide.size(); at += widePiece.size()) {
    ASSERT_EQ(wide.compare(at, widePiece.size(), widePiece), 0) << "at " << at;
  }
  EXPECT_EQ(fw::FromUtf8(fw::ToUtf8(wide)), wide);
}

}  // namespace
