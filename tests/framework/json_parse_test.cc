/*
 * Runs fw::ParseJson over good and bad texts and checks that it reports failure through its result
 * and error text, not by an exception.
 */
#include "platform/framework/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name becomes part of the gtest test name, so it must be unique and made of letters and
// digits.
struct Case {
  const char* name;
  std::string text;
  bool parses;
};

class JsonParseTest : public ::testing::TestWithParam<Case> {};

TEST_P(JsonParseTest, GivesAResultAndNeverThrows) {
  const Case& c = GetParam();
  // Both outputs start with old content, which shows that success clears the error and failure
  // resets the value to null.
  web::json::value out = web::json::value::string("left over");
  std::string error = "left over";
  bool parsed = false;
  EXPECT_NO_THROW(parsed = fw::ParseJson(c.text, &out, &error));
  EXPECT_EQ(parsed, c.parses);
  if (c.parses) {
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(out.is_string() && out.as_string() == "left over");
  } else {
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.is_null());
  }
}

// The 5000 nested arrays are balanced and valid as JSON; they are refused for their depth alone.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonParseTest,
    ::testing::Values(Case{"Object", R"({"a":[1,2,{"b":null}]})", true},
                      Case{"PairedSurrogates", R"("\ud83d\ude00")", true}, Case{"Empty", "", false},
                      Case{"Truncated", R"({"a":)", false},
                      Case{"TwoHighSurrogates", R"("\ud800\ud800")", false},
                      Case{"SurrogateInKey", R"({"\ud800\ud800":1})", false},
                      Case{"TooDeep", std::string(5000, '[') + std::string(5000, ']'), false},
                      Case{"TrailingGarbage", "[1] x", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The text is valid, so the null output is what makes this fail. The error argument may be left
// out.
TEST(JsonParse, NullOutIsAFailure) { EXPECT_FALSE(fw::ParseJson("1", nullptr)); }

}  // namespace
