// Every write of the store must be one the JSON parser reads back: values it
// would serialise but refuse to parse (infinite or NaN numbers, nesting past
// the parser's limit, text that is not UTF-8) are not written, and the store
// keeps its previous content.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <system_error>

#include "store/store_io.h"
#include "store/store_test_util.h"

namespace {

using rs::cache::Element;
using rs::cache::internal::ParserNestingLimit;
using vz_test::J;
using web::json::value;

value Nest(value inner, std::size_t levels) {
  for (std::size_t i = 0; i < levels; ++i) {
    value outer = value::array();
    outer[0] = std::move(inner);
    inner = std::move(outer);
  }
  return inner;
}

// Levels of arrays and objects on the deepest path; a scalar has 0.
std::size_t Depth(const value& v) {
  std::size_t deepest = 0;
  if (v.is_array()) {
    for (const value& e : v.as_array()) deepest = std::max(deepest, Depth(e));
    return deepest + 1;
  }
  if (v.is_object()) {
    for (const auto& m : v.as_object()) deepest = std::max(deepest, Depth(m.second));
    return deepest + 1;
  }
  return 0;
}

bool Parses(const std::string& text) {
  std::error_code error;
  value::parse(text, error);
  return !error;
}

TEST(ParserNestingLimitTest, IsWhereTheParserStops) {
  const std::size_t limit = ParserNestingLimit();
  ASSERT_GT(limit, 8u);
  // Arrays and objects alike, with a value innermost.
  auto nested = [](std::size_t levels) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
      open += i % 2 == 0 ? "[" : "{\"k\":";
      close.insert(0, i % 2 == 0 ? "]" : "}");
    }
    return open + "1" + close;
  };
  EXPECT_TRUE(Parses(nested(limit)));
  EXPECT_FALSE(Parses(nested(limit + 1)));
  EXPECT_EQ(ParserNestingLimit(), limit);
}

enum class Kind { kInfinity, kNegativeInfinity, kNaN, kAtLimit, kOneDeeper, kNotUtf8 };

struct Row {
  const char* name;
  Kind kind;
  bool written;
};

const Row kRows[] = {
    {"Infinity", Kind::kInfinity, false},
    {"NegativeInfinity", Kind::kNegativeInfinity, false},
    {"NaN", Kind::kNaN, false},
    {"NestedToTheLimit", Kind::kAtLimit, true},
    {"OneLevelDeeper", Kind::kOneDeeper, false},
    {"NotUtf8", Kind::kNotUtf8, false},
};

// The value to place where `above` levels of arrays and objects already
// enclose it.
value Payload(Kind kind, std::size_t above) {
  const std::size_t limit = ParserNestingLimit();
  switch (kind) {
    case Kind::kInfinity:
      // What the parser itself makes of a number too large for a double.
      return J("[1e999]").at(0);
    case Kind::kNegativeInfinity:
      return value::number(-std::numeric_limits<double>::infinity());
    case Kind::kNaN:
      return value::number(std::nan(""));
    case Kind::kAtLimit:
      return Nest(value::number(1), limit - above);
    case Kind::kOneDeeper:
      return Nest(value::number(1), limit - above + 1);
    case Kind::kNotUtf8:
      return value::string("bad \xFF byte");
  }
  return value();
}

class RoundTripTest : public vz_test::StoreFixture {
 protected:
  // Runs one write and checks the row's outcome: either the store parses to
  // the expected document (at the limit exactly, for that row), or the write
  // returned false and the store is byte for byte what it was.
  void Check(const Row& row, const std::function<bool()>& write, const value& expected) {
    SCOPED_TRACE(row.name);
    const std::string before = Bytes();
    const bool result = write();
    EXPECT_EQ(result, row.written);
    if (row.written) {
      ASSERT_TRUE(Parses(Bytes())) << "store can no longer be read";
      EXPECT_EQ(Doc(), expected);
      if (row.kind == Kind::kAtLimit) {
        EXPECT_EQ(Depth(Doc()), ParserNestingLimit());
      }
    } else {
      EXPECT_EQ(Bytes(), before);
    }
    ExpectOnlyTheStore();
  }

  static constexpr char kStore[] = R"({"review_items":[{"id":"i1"}],"reviews":[]})";
};

TEST_F(RoundTripTest, DumpJSONFile) {
  for (const Row& row : kRows) {
    Put(kStore);
    value items = J(R"([{"id":"i1"}])");
    items[0]["extra"] = Payload(row.kind, 3);  // document, array, item
    value expected = J(kStore);
    expected["review_items"] = items;
    Check(
        row, [&] { return rs::cache::DumpJSONFile(path(), Element::ReviewItems, items); },
        expected);
    // Read back through the store itself.
    if (row.written) {
      value out;
      ASSERT_TRUE(rs::cache::ReadJSONFile(path(), Element::ReviewItems, &out));
      EXPECT_EQ(out, items);
    }
  }
}

TEST_F(RoundTripTest, DumpJSONFileOnAMissingStoreCreatesNothingWhenRefused) {
  value items = value::array();
  items[0] = Payload(Kind::kNaN, 2);
  EXPECT_FALSE(rs::cache::DumpJSONFile(path(), Element::ReviewItems, items));
  EXPECT_TRUE(EntriesButTheLock().empty());
}

TEST_F(RoundTripTest, WriteParam) {
  for (const Row& row : kRows) {
    Put(kStore);
    const value payload = Payload(row.kind, 3);  // document, array, item
    value expected = J(kStore);
    expected["review_items"][0]["extra"] = payload;
    Check(
        row,
        [&] {
          return rs::cache::WriteParam(path(), Element::ReviewItems, {L"i1", L"extra"}, payload);
        },
        expected);
    if (row.written) {
      value out;
      ASSERT_TRUE(rs::cache::ReadParam(path(), Element::ReviewItems, {L"i1", L"extra"}, &out));
      EXPECT_EQ(out, payload);
    }
  }
}

TEST_F(RoundTripTest, AddItemWithAServiceReviewItem) {
  for (const Row& row : kRows) {
    Put(kStore);
    value item = vz_test::ServiceReviewItem("i2", "a1");
    // document, review items, item, annotations, annotation, data, bookmark
    item["annotations"][0]["data"]["bookmark"]["start_data"] = Payload(row.kind, 7);
    value expected = J(kStore);
    expected["review_items"][1] = item;
    Check(
        row, [&] { return rs::cache::AddItem(path(), Element::ReviewItems, L"id", item); },
        expected);
  }
}

TEST_F(RoundTripTest, AddCommentRefusedLikeAFailedWrite) {
  Put(J(R"({"review_items":[{"id":"i1","data":{"local_path":"d.html"},
    "annotations":[{"id":"a1","text":"t","comments":[]}]}]})"));
  const std::string before = Bytes();
  value reply = J(R"({"id":"c1","text":"x","dirty":true})");
  reply["score"] = Payload(Kind::kInfinity, 0);
  // AddComment does not look at its write's result.
  EXPECT_TRUE(rs::cache::AddComment(path(), L"a1", reply));
  EXPECT_EQ(Bytes(), before);
}

TEST_F(RoundTripTest, StoreHoldingAnOverflowingNumberIsNotRewrittenUnreadable) {
  // 1e999 parses (as infinity) but would be written back as "inf".
  Put(R"({"review_items":[{"id":"i1","n":1e999}],"reviews":[]})");
  const std::string before = Bytes();
  EXPECT_FALSE(rs::cache::WriteParam(path(), Element::ReviewItems, {L"i1", L"x"}, J("1")));
  EXPECT_FALSE(rs::cache::DumpJSONFile(path(), Element::Reviews, J("[]")));
  EXPECT_EQ(Bytes(), before);
  value out;
  EXPECT_TRUE(rs::cache::ReadJSONFile(path(), Element::ReviewItems, &out));
}

}  // namespace
