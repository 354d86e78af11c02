/*
 * Checks the lenient readers for JSON members, which answer with an empty value instead of
 * throwing when a member is missing or has an unexpected type. One sample object is read first
 * with matching types, then four shapes are crossed with five keys to cover the mismatches.
 * OptionalStringMember is stricter and is checked at the end.
 */
#include "platform/framework/json_member.h"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using web::json::value;

TEST(JsonMemberTest, AnyShapeGivesTheEmptyAnswer) {
  const value object = value::parse(
      R"({"text": "d\u00e9j\u00e0", "flag": true, "off": false, "list": [1, 2, 3],
          "number": 7, "null": null})");
  // StringMember gives UTF-8 and TextMember wide characters, so the same letter is two bytes here
  // and one character below.
  EXPECT_EQ(fw::StringMember(object, "text"), "d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(fw::TextMember(object, "text"), L"d\u00E9j\u00E0");
  EXPECT_TRUE(fw::IsTrue(object, "flag"));
  EXPECT_EQ(fw::ArraySize(object, "list"), 3u);
  ASSERT_NE(fw::FindMember(object, "number"), nullptr);
  EXPECT_EQ(fw::FindMember(object, "number")->as_integer(), 7);

  // Missing members, members of another type and values that are not
  // objects all give the empty answer.
  for (const value& shape : {object, value::array({object}), value::string("text"), value()}) {
    for (const char* key : {"missing", "number", "null", "list", "off"}) {
      SCOPED_TRACE(shape.serialize() + " " + key);
      EXPECT_EQ(fw::StringMember(shape, key), "");
      EXPECT_EQ(fw::TextMember(shape, key), L"");
      EXPECT_FALSE(fw::IsTrue(shape, key));
      EXPECT_EQ(fw::StringMember(shape, key, "fallback"), "fallback");
      // In the object itself "number" does hold an integer, so 0 is expected for it only on the
      // other shapes. The two conditions below leave out real answers in the same way.
      if (std::string(key) != "number" || !shape.is_object()) {
        EXPECT_EQ(fw::Int32Member(shape, key), 0);
      }
      // MemberOrNull hands back a present member whatever its type, so null is expected only where
      // there is no such member.
      if (std::string(key) == "missing" || !shape.is_object()) {
        EXPECT_TRUE(fw::MemberOrNull(shape, key).is_null());
      }
      if (std::string(key) != "list" || !shape.is_object()) {
        EXPECT_EQ(fw::ArraySize(shape, key), 0u);
      }
    }
  }
  EXPECT_EQ(fw::FindMember(value::array({object}), "text"), nullptr);
  EXPECT_EQ(fw::Int32Member(object, "number"), 7);
  // 4294967296 is 2 to the power of 32, which is outside the 32-bit range, and so reads as 0.
  EXPECT_EQ(fw::Int32Member(value::parse(R"({"big": 4294967296, "half": 1.5})"), "big"), 0);
  // MemberOrNull's result can be passed straight to another reader, because the readers accept
  // null as a shape.
  EXPECT_EQ(fw::StringMember(fw::MemberOrNull(value::parse(R"({"a": {"b": "c"}})"), "a"), "b"),
            "c");

  // An optional text: absent leaves the answer, a string fills it, another
  // type is refused.
  std::string out = "kept";
  EXPECT_TRUE(fw::OptionalStringMember(object, "missing", &out));
  EXPECT_EQ(out, "kept");
  EXPECT_FALSE(fw::OptionalStringMember(object, "number", &out));
  // An explicit null counts as another type, not as absent.
  EXPECT_FALSE(fw::OptionalStringMember(object, "null", &out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(fw::OptionalStringMember(object, "text", &out));
  EXPECT_EQ(out, "d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(fw::TextOf(value::number(1)), L"");
  EXPECT_EQ(fw::TextOf(value::string("a")), L"a");
}

}  // namespace
