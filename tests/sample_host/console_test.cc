// The sample host's console: a batch of data lines reads exactly as the same
// lines written one call at a time, and reaches the stream as one write.
#include "sample-host/console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vzhost {
namespace {

// Counts how often the stream is flushed, keeping what was written.
class CountingBuf : public std::stringbuf {
 public:
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }
};

TEST(Console, DataOfManyLinesReadsAsOneCallPerLine) {
  // Texts with a line end inside, at the end, an empty one, and indentation.
  const std::vector<std::string> texts = {"heading", "",    "two\nlines", "ends with a break\n",
                                          "\n",      "last"};
  std::ostringstream one_by_one;
  {
    Console console(one_by_one, one_by_one, false);
    Console::Indent indent(console);
    for (const std::string& text : texts) console.Data(text);
  }
  CountingBuf buffer;
  std::ostream batched(&buffer);
  {
    Console console(batched, batched, false);
    console.SetQuiet(true);  // data is never silenced
    Console::Indent indent(console);
    console.Data(texts);
  }
  EXPECT_EQ(buffer.str(), one_by_one.str());
  EXPECT_EQ(buffer.syncs, 1);
  EXPECT_NE(one_by_one.str().find("  two\n  lines\n"), std::string::npos);
}

}  // namespace
}  // namespace vzhost
