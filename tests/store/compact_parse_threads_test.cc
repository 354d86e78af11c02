// Parsing a compact array on several threads gives what one parse of the
// whole text gives, for every text: the splitter finds exactly the elements
// the serialiser wrote, and whatever it cannot split (or an element that does
// not parse alone) is left to the whole text's parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/json_parse.h"
#include "store/compact_parse.h"
#include "store/store_io.h"

namespace {

using rs::cache::internal::CompactArrayElements;
using rs::cache::internal::ParseCompact;
using web::json::value;

// An array whose elements' texts hold everything a compact string can:
// brackets, braces, commas, escaped quotes and backslashes (one ending a
// string), control characters, non-ASCII text; and nested containers.
value Awkward() {
  value items = value::array();
  const char* texts[] = {"plain",
                         "a,b]c}d{e[f",
                         "quote \" inside",
                         "ends in \\",
                         "\\\"",
                         "tab\tnew\nline \x01",
                         "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80",
                         ""};
  std::size_t i = 0;
  for (const char* text : texts) {
    value item = value::object();
    item["id"] = value::string("ri-" + std::to_string(i));
    item["text"] = value::string(text);
    item["nested"] = value::array({value::array({value::number(-1), value::null()}),
                                   value::object({{"k,]", value::string(text)}})});
    items[i++] = item;
  }
  items[i++] = value::string("a bare string, with \"commas\"");
  items[i++] = value::number(42);
  items[i++] = value::boolean(false);
  items[i++] = value::array();
  items[i++] = value::object();
  return items;
}

TEST(CompactParse, ElementsAreTheSerialisedElements) {
  const value items = Awkward();
  std::vector<std::string_view> parts;
  std::size_t nesting = 0;
  const std::string text = items.serialize();
  ASSERT_TRUE(CompactArrayElements(text, &parts, &nesting));
  ASSERT_EQ(parts.size(), items.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(std::string(parts[i]), items.at(i).serialize()) << i;
  }
  EXPECT_EQ(nesting, 4u);  // the array, an item, "nested", its inner array

  // Texts that do not close as the compact form does.
  for (const char* bad : {"", "[", "]", "{}", "[1,]", "[,1]", "[1,,2]", "[\"open]", "[[1]", "[1]]",
                          "[{]", "[}]", "\"[1]\"", "[1,2//]", "[1/**/,2]"}) {
    SCOPED_TRACE(bad);
    std::vector<std::string_view> untouched = {"x"};
    EXPECT_FALSE(CompactArrayElements(bad, &untouched));
    EXPECT_EQ(untouched.size(), 1u);
  }
  ASSERT_TRUE(CompactArrayElements("[]", &parts));
  EXPECT_TRUE(parts.empty());
}

// Every text, parsed on threads (the size floor set to zero) and whole,
// gives the same answer and the same tree.
TEST(CompactParse, AnswersAsOneParseOfTheWholeText) {
  const std::size_t limit = rs::cache::internal::ParserNestingLimit();
  const std::string deep_inside =
      "[1," + std::string(limit - 1, '[') + std::string(limit - 1, ']') + "]";
  const std::string too_deep = "[1," + std::string(limit, '[') + std::string(limit, ']') + "]";
  const std::vector<std::string> texts = {
      Awkward().serialize(),
      "[1,2,3]",
      "[]",
      "[1]",
      "{\"a\":[1,2]}",
      "null",
      "[1, 2 , 3]",  // white space: not compact, still split and equal
      "[1,/*,*/2]",  // a comment holding a comma: the whole parse decides
      // A line comment after the last element: alone, the element ends
      // before the closing bracket that the comment takes in the whole text.
      "[{},{\"\x9b\":[]}//\xcb"
      "0\xcb"
      "0\x80\xef\xae\x90]",
      "[1,2//]",
      "[1,2,",            // not JSON
      "[\"\\ud800\",1]",  // an element the parser throws for
      deep_inside,        // within the parser's limit
      too_deep,           // each element alone within it, the whole beyond it
      // The parser reads a byte 0xFF as the end of its text: alone, the
      // second element would end there and parse.
      "[{\"r\":\"a.l\"},\"\"\xff\xff\xff\x9ey]",
      "[1,2\xff]",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    value whole;
    value threaded = value::string("not touched");
    const bool whole_ok = fw::ParseJson(text, &whole);
    EXPECT_EQ(ParseCompact(text, &threaded, 0), whole_ok);
    EXPECT_EQ(threaded, whole);
    EXPECT_EQ(threaded.serialize(), whole.serialize());
  }
}

// A store-sized array: hundreds of elements parsed across the threads.
TEST(CompactParse, LargeArrayParsesOnThreadsToTheSameTree) {
  value items = value::array();
  const value one = Awkward();
  for (std::size_t i = 0; i < 2000; ++i) items[i] = one;
  const std::string text = items.serialize();
  ASSERT_GE(text.size(), rs::cache::internal::kParallelParseBytes);
  value threaded;
  ASSERT_TRUE(ParseCompact(text, &threaded));
  EXPECT_EQ(threaded, items);
  EXPECT_EQ(threaded.serialize(), text);
}

}  // namespace
