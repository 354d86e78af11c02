// One-element changes by splice against the same changes on the parsed tree:
// the bytes, the outcome and any exception must agree on every input, and the
// splice must actually be taken on the store's own form.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "store/splice.h"
#include "store/store_edits.h"
#include "store/store_io.h"
#include "store/store_test_util.h"
#include "store/text_edits.h"

namespace {

using rs::cache::Element;
using rs::cache::internal::IsCompactForm;
using rs::cache::internal::TextEdit;
using vz_test::J;
using web::json::value;

// One change, applied to a copy of the text; the outcome, the text and
// whether it threw.
struct Outcome {
  TextEdit edit = TextEdit::kFailed;
  bool threw = false;
  bool found = false;
  std::string text;
};

using Change = std::function<TextEdit(std::string*, bool* found, bool allow_splice)>;

Outcome Apply(const std::string& text, const Change& change, bool allow_splice) {
  Outcome out;
  out.text = text;
  try {
    out.edit = change(&out.text, &out.found, allow_splice);
  } catch (...) {
    out.threw = true;
  }
  // Only an edited text is written; the rest is not compared.
  if (out.threw || out.edit != TextEdit::kEdited) out.text.clear();
  return out;
}

void ExpectSameAsTree(const std::string& text, const Change& change) {
  const Outcome tree = Apply(text, change, false);
  const Outcome spliced = Apply(text, change, true);
  EXPECT_EQ(spliced.threw, tree.threw);
  EXPECT_EQ(spliced.edit, tree.edit);
  EXPECT_EQ(spliced.found, tree.found);
  EXPECT_EQ(spliced.text, tree.text);
}

Change WriteParam(Element element, const std::string& id, const std::string& name, const value& v) {
  return [=](std::string* text, bool*, bool allow) {
    return rs::cache::internal::WriteParamEdit(L"", text, element, id, name, v, allow);
  };
}

Change AddItem(Element element, const value& item, const std::string& key = "id") {
  return [=](std::string* text, bool*, bool allow) {
    return rs::cache::internal::AddItemEdit(L"", text, element, key, item.at(key).as_string(), item,
                                            allow);
  };
}

Change AddComment(const std::wstring& annotation, const value& reply) {
  return [=](std::string* text, bool* found, bool allow) {
    return rs::cache::internal::AddCommentEdit(
        L"", text, annotation, fw::FromUtf8(reply.at("id").as_string()), reply, found, allow);
  };
}

Change Resolve(const std::wstring& annotation) {
  return [=](std::string* text, bool* found, bool allow) {
    return rs::cache::internal::ResolveEdit(L"", text, annotation, found, allow);
  };
}

// A store in the store's own form, with two review items.
std::string Store() {
  value doc = value::object();
  doc["reviews"] = J(R"([{"id":"r1","description":"One","completed":false}])");
  doc["review_items"] = value::array();
  doc["review_items"][0] = vz_test::ServiceReviewItem("i1", "a1");
  doc["review_items"][1] = vz_test::ServiceReviewItem("i2", "a2");
  doc["zeta"] = J(R"({"x":[1,2.5,-3e-7,"\u0001\n\"\\é"]})");
  return doc.serialize();
}

TEST(CompactFormTest, AcceptsOnlyWhatTheSerialiserWrites) {
  struct Case {
    const char* text;
    bool compact;
  };
  const Case cases[] = {
      {R"({"review_items":[],"reviews":[]})", true},
      {R"({"a":1,"b":[true,false,null,"x"],"c":{}})", true},
      {R"({"a":-12,"b":0,"c":1.5,"d":123456789012345678901})", false},  // big integer
      {R"({"a":1.5,"b":2.5000000000000001e-05})", true},
      {R"({"a":2.5e-05})", false},  // written with 17 digits
      {R"({"a":"\u001F\b\t\n\f\r\"\\/é"})", true},
      {R"({"a":1, "b":2})", false},  // white space
      {R"({"b":1,"a":2})", false},   // keys out of order
      {R"({"a":1,"a":2})", false},   // duplicate key
      {R"({"a":"\/"})", false},      // needless escape
      {R"({"a":"\u0041"})", false},  // needless escape
      {R"({"a":"\u001f"})", false},  // lower-case hex
      {R"({"a":"\u0008"})", false},  // \b spelled as hex
      {R"({"a":1.0})", false},       // written as 1
      {R"({"a":-0})", false},        // written as 0
      {R"({"a":1E2})", false},       // written as 100
      {R"({"a":01})", false},        // not JSON
      {R"({"a":1})"
       "\n",
       false},
      {"{\"a\":\"\x01\"}", false},  // raw control character
      {"{\"a\":\"\xC3\"}", false},  // broken UTF-8
      {"{\"a\":\"\xC3\xA9\"}", true},
      {R"({"a":"x)", false},
      {"", false},
      {R"([1,[2,[3]]])", true},
      {R"({"a\u0001":1,"a":2})", false},  // order of the unescaped keys
      {R"({"a":2,"a\u0001":1})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsCompactForm(c.text), c.compact);
    if (c.compact) {
      value parsed;
      ASSERT_TRUE(fw::ParseJson(c.text, &parsed));
      EXPECT_EQ(parsed.serialize(), c.text);
    }
  }
  EXPECT_TRUE(IsCompactForm(Store()));
  // Nesting beyond what the parser takes back.
  const std::size_t limit = rs::cache::internal::ParserNestingLimit();
  EXPECT_TRUE(IsCompactForm(std::string(limit, '[') + std::string(limit, ']')));
  EXPECT_FALSE(IsCompactForm(std::string(limit + 1, '[') + std::string(limit + 1, ']')));
}

TEST(SpliceTest, TakenOnTheStoresOwnFormWithTheTreesBytes) {
  const std::string store = Store();
  const value reply = J(R"({"id":"new","text":"t","dirty":true,"created_by":null})");
  const value existing = J(R"({"id":"c1","text":"changed","dirty":true})");
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"param replaced", WriteParam(Element::Annotations, "a2", "text", value::string("new"))},
      {"param inserted", WriteParam(Element::ReviewItems, "i1", "aaa", J(R"({"k":[1]})"))},
      {"param inserted last", WriteParam(Element::Reviews, "r1", "zz", value::number(3))},
      {"param equal", WriteParam(Element::Reviews, "r1", "description", value::string("One"))},
      {"param null on missing", WriteParam(Element::Reviews, "r1", "nope", value::null())},
      {"param no node", WriteParam(Element::Annotations, "none", "text", value::string("x"))},
      {"item replaced", AddItem(Element::ReviewItems, vz_test::ServiceReviewItem("i1", "b1"))},
      {"item appended", AddItem(Element::Reviews, J(R"({"id":"r2","description":"Two"})"))},
      {"reply appended", AddComment(L"a2", reply)},
      {"reply replaced", AddComment(L"a1", existing)},
      {"reply to no annotation", AddComment(L"zz", reply)},
      {"resolved", Resolve(L"a2")},
      {"resolve no annotation", Resolve(L"zz")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAsTree(store, c.change);
    // The text shows whether the splice was taken: the tree-based change
    // releases it.
    std::string text = store;
    bool found = false;
    const TextEdit edit = c.change(&text, &found, true);
    if (edit != TextEdit::kEdited) {
      EXPECT_EQ(text, store);
    }
  }
  // And the splice itself, not the tree, made them.
  using rs::cache::internal::SpliceResult;
  std::string text = store;
  bool found = false;
  EXPECT_NE(rs::cache::internal::SpliceWriteParam(&text, Element::Annotations, "a2", "text",
                                                  value::string("new")),
            SpliceResult::kFallback);
  EXPECT_NE(rs::cache::internal::SpliceAddItem(&text, Element::ReviewItems, "id", "i1",
                                               vz_test::ServiceReviewItem("i1", "b1")),
            SpliceResult::kFallback);
  EXPECT_NE(rs::cache::internal::SpliceAddComment(&text, L"b1", L"new", reply, &found),
            SpliceResult::kFallback);
  EXPECT_TRUE(found);
  EXPECT_NE(rs::cache::internal::SpliceResolve(&text, L"a2", &found), SpliceResult::kFallback);
  EXPECT_TRUE(found);
}

TEST(SpliceTest, EveryOddInputGivesTheTreesResult) {
  // Forms the store does not write, nodes the walkers would change or throw
  // on, and values the write check refuses.
  const std::vector<std::string> stores = {
      Store(),
      R"({"review_items":[],"reviews":[]})",
      R"({"reviews":[],"review_items":[{"id":"i1"}]})",  // keys out of order
      R"({"review_items":[null,{"id":"i1"},7],"reviews":[null,{"id":"r1"}]})",
      R"({"review_items":[{"n":1},{"id":"i1","data":null,"annotations":[]}],"reviews":[]})",
      R"({"review_items":[{"annotations":[{"comments":[],"id":"a1","text":"t"}],)"
      R"("data":{"local_path":"p"},"id":"i1"}],"reviews":[]})",  // annotation lacks flags
      R"({"review_items":[{"annotations":[{"comments":[{"id":"c1","text":"x"}],"dirty":false,)"
      R"("id":"a1","resolved":false,"text":"t"}],"data":{"local_path":"p"},"id":"i1"}]})",
      R"({"review_items":[{"annotations":[{"comments":[3],"dirty":false,)"
      R"("id":"a1","resolved":false,"text":"t"}],"data":{"local_path":"p"},"id":"i1"}]})",
      R"({"review_items":[{"annotations":"x","data":{"local_path":"p"},"id":"i1"}]})",
      R"({"review_items":[{"annotations":[],"data":{},"id":"i1"}]})",
      R"({"review_items":{"a":1},"reviews":"x"})",
      R"({"reviews":[{"id":1},{"id":"r1"}]})",
      R"([1,2])",
      R"(null)",
      R"({"review_items":[{"id":"\u0001"}]})",
      "not json",
      "{\"review_items\":[{\"id\":\"\xFF\"}]}",
  };
  value deep = value::array();
  value* inner = &deep;
  for (std::size_t i = 0; i < rs::cache::internal::ParserNestingLimit(); ++i) {
    (*inner)[0] = value::array();
    inner = &(*inner)[0];
  }
  value deep_item = J(R"({"id":"i1"})");
  deep_item["deep"] = deep;
  const std::vector<Change> changes = {
      WriteParam(Element::Annotations, "a1", "text", value::string("new")),
      WriteParam(Element::Annotations, "", "x", value::number(1)),
      WriteParam(Element::Reviews, "r1", "description", value::string("\xC3")),  // bad UTF-8
      WriteParam(Element::ReviewItems, "i1", "\xFF", value::number(1)),
      WriteParam(Element::ReviewItems, "i1", "deep", deep),
      WriteParam(Element::Reviews, "r1", "inf",
                 value::number(std::numeric_limits<double>::infinity())),
      WriteParam(static_cast<Element>(7), "r1", "x", value::number(1)),
      AddItem(Element::ReviewItems, J(R"({"id":"i1","v":2})")),
      AddItem(Element::ReviewItems, J(R"({"id":"i9","v":2})")),
      AddItem(Element::Reviews, J(R"({"id":"r1","v":2})")),
      AddItem(static_cast<Element>(2), J(R"({"id":"r1","v":2})")),
      AddItem(Element::ReviewItems, deep_item),
      AddComment(L"a1", J(R"({"id":"c1","text":"again","dirty":true})")),
      AddComment(L"a1", J(R"({"id":"c9","text":"new","dirty":true})")),
      Resolve(L"a1"),
      Resolve(L"a2"),
  };
  for (std::size_t s = 0; s < stores.size(); ++s) {
    for (std::size_t c = 0; c < changes.size(); ++c) {
      SCOPED_TRACE("store " + std::to_string(s) + ", change " + std::to_string(c));
      ExpectSameAsTree(stores[s], changes[c]);
    }
  }
}

class AddItemsTest : public vz_test::StoreFixture {};

// Storing a batch leaves what storing its items one by one leaves.
TEST_F(AddItemsTest, SameFileAsAddItemOneByOne) {
  value bad_text = J(R"({"id":"i2"})");
  bad_text["t"] = value::string("\xC3");
  const std::vector<std::string> stores = {
      Store(), R"({"review_items":[],"reviews":[]})", R"({"reviews":[]})",
      R"({"review_items":[{"id":"i1"},{"n":1}],"reviews":[]})",  // a node without an id
      R"({"review_items":[{"id":"i1"},7],"reviews":[]})",        // AddItem throws
      R"({"review_items":[{"id":"i1","t":")"
      "\xC3"
      R"("}],"reviews":[]})",  // every write refused
      // In the store's own form: ids twice, an id that is not a string, an
      // escaped id, a top level with other members.
      R"({"review_items":[{"id":"new","v":0},{"id":"i1"},{"id":"new","v":9}],"reviews":[]})",
      R"({"a":1,"review_items":[{"id":7},{"id":"i\u0001"},{"id":"i1"}],"reviews":[],"z":[]})",
      R"({"review_items":[{"id":"i1"}, {"id":"new"}],"reviews":[]})",  // not the store's form
  };
  value items = value::array();
  items[0] = vz_test::ServiceReviewItem("i2", "b1");
  items[1] = J(R"({"id":"new","v":1})");
  items[2] = bad_text;
  items[3] = J(R"({"id":"new","v":2})");
  items[4] = vz_test::ServiceReviewItem("i1", "b2");
  items[5] = J(R"({"id":"i\u0001","v":3})");
  for (const std::string& store : stores) {
    SCOPED_TRACE(store);
    Put(store);
    std::vector<bool> results;
    for (const value& item : items.as_array()) {
      bool stored = false;
      try {
        stored = rs::cache::AddItem(path(), Element::ReviewItems, L"id", item);
      } catch (...) {
      }
      results.push_back(stored);
    }
    const std::string one_by_one = Bytes();
    Put(store);
    EXPECT_EQ(rs::cache::AddItems(path(), Element::ReviewItems, L"id", items), results);
    EXPECT_EQ(Bytes(), one_by_one);
    ExpectOnlyTheStore();
  }
}

class StoreEditsTest : public vz_test::StoreFixture {};

// Only the first node with each id, and only when it holds the text; in a
// store not in its own form, the whole element.
TEST_F(StoreEditsTest, NodesHoldingATextAreTheFirstWithTheirIdThatHoldIt) {
  const struct {
    std::string store;
    std::string expected;
  } cases[] = {
      {R"({"review_items":[{"d":true,"id":"a"},{"id":"b"},{"d":true,"id":"a","x":1},)"
       R"({"d":true},{"d":true,"id":7},{"d":true,"id":"c"}],"reviews":[]})",
       R"([{"d":true,"id":"a"},{"d":true,"id":"c"}])"},
      {R"({"review_items":[{"id":"b"},{"d":true,"id":"b"}],"reviews":[]})", "[]"},
      {R"({"reviews":[]})", "null"},
      {R"({"review_items":[{"id":"b"}, {"d":true,"id":"c"}],"reviews":[]})",
       R"([{"id":"b"},{"d":true,"id":"c"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    Put(c.store);
    value nodes = value::array();
    ASSERT_TRUE(rs::cache::ReadNodesHolding(path(), Element::ReviewItems, "\"d\":true", &nodes));
    EXPECT_EQ(nodes, J(c.expected));
  }
  Put("{\"review_items\":");
  value nodes;
  EXPECT_FALSE(rs::cache::ReadNodesHolding(path(), Element::ReviewItems, "x", &nodes));
}

TEST_F(StoreEditsTest, ReplyAndResolutionReportWhatWasWritten) {
  // The items told after a write are those a read of the written store
  // gives: for a reply in compact form, one that is not (-0.0 is written
  // "-0", read back as 0), and a resolution.
  for (const char* reply : {R"({"id":"n","text":"t","dirty":true})",
                            R"({"id":"n","text":"t","dirty":true,"x":-0.0})"}) {
    SCOPED_TRACE(reply);
    Put(Store());
    bool stored = false;
    std::string told;
    std::string read;
    EXPECT_TRUE(rs::cache::AddReply(path(), L"a2", J(reply), &stored, &told));
    EXPECT_TRUE(stored);
    ASSERT_TRUE(rs::cache::ReadElementText(path(), Element::ReviewItems, &read));
    EXPECT_EQ(told, read);
  }
  Put(Store());
  bool stored = false;
  EXPECT_TRUE(
      rs::cache::AddReply(path(), L"a2", J(R"({"id":"n","text":"t","dirty":true})"), &stored));
  EXPECT_TRUE(stored);
  EXPECT_EQ(Doc()["review_items"][1]["annotations"][0]["comments"][1]["id"], J(R"("n")"));
  EXPECT_TRUE(
      rs::cache::AddReply(path(), L"zz", J(R"({"id":"m","text":"t","dirty":true})"), &stored));
  EXPECT_FALSE(stored);

  std::string items;
  EXPECT_TRUE(rs::cache::ResolveStoredAnnotation(path(), L"a1", &items));
  EXPECT_EQ(Doc()["review_items"][0]["annotations"][0]["resolved"], value::boolean(true));
  EXPECT_EQ(Doc()["review_items"][0]["annotations"][0]["dirty"], value::boolean(true));
  // The items told are those a read of the written store gives.
  std::string read;
  ASSERT_TRUE(rs::cache::ReadElementText(path(), Element::ReviewItems, &read));
  EXPECT_EQ(items, read);
  const std::string before = Bytes();
  EXPECT_FALSE(rs::cache::ResolveStoredAnnotation(path(), L"zz"));
  EXPECT_EQ(Bytes(), before);
  Put("{broken");
  EXPECT_FALSE(rs::cache::ResolveStoredAnnotation(path(), L"a1"));
  EXPECT_FALSE(
      rs::cache::AddReply(path(), L"a1", J(R"({"id":"m","text":"t","dirty":true})"), &stored));
  EXPECT_EQ(Bytes(), "{broken");
  ExpectOnlyTheStore();
}

}  // namespace

namespace {

class ElementTextTest : public vz_test::StoreFixture {};

// Replacing or reading one element of the text gives what the parsed
// document gives, in and out of the store's own form.
TEST_F(ElementTextTest, SameAsThroughTheParsedDocument) {
  const std::vector<std::string> stores = {
      Store(),
      R"({"review_items":[],"reviews":[]})",
      R"({"reviews":[{"id":"r"}]})",     // review_items missing
      R"({"review_items":[1],"zz":2})",  // reviews missing, last
      R"({"review_items":[1],"reviews":[{"id":"the longer one"}]})",
      R"({})",
      R"({"reviews":[], "review_items":[{"id":"x"}]})",  // not the store's form
      R"(null)",
      R"([1])",
      "{broken",
  };
  for (const std::string& store : stores) {
    {
      // Both at once, from one read, whichever is the longer.
      SCOPED_TRACE(store);
      Put(store);
      value reviews = value::array();
      value items = value::array();
      const bool readable = rs::cache::ReadJSONFile(path(), Element::Reviews, &reviews) &&
                            rs::cache::ReadJSONFile(path(), Element::ReviewItems, &items);
      std::vector<std::string> texts;
      EXPECT_EQ(
          rs::cache::ReadElementTexts(path(), {Element::ReviewItems, Element::Reviews}, &texts),
          readable);
      if (readable) {
        EXPECT_EQ(texts, (std::vector<std::string>{items.serialize(), reviews.serialize()}));
      }
    }
    for (const Element element : {Element::Reviews, Element::ReviewItems, Element::Annotations}) {
      SCOPED_TRACE(store + " / " + std::to_string(static_cast<int>(element)));
      // What ReadJSONFile hands a caller whose array starts empty.
      Put(store);
      value read = value::array();
      const bool readable = rs::cache::ReadJSONFile(path(), element, &read);
      std::string text;
      EXPECT_EQ(rs::cache::ReadElementText(path(), element, &text), readable);
      if (readable) {
        EXPECT_EQ(text, read.serialize());
      }

      // DumpJSONFile: the parsed document with the element replaced.
      const value replacement = J(R"([{"id":"new","n":[1,2]}])");
      value expected;
      // For an element other than 0 and 1 any document is written back as read.
      const bool writable =
          fw::ParseJson(store, &expected) &&
          (element == Element::Annotations || expected.is_object() || expected.is_null());
      if (writable && element != Element::Annotations) {
        expected[element == Element::Reviews ? "reviews" : "review_items"] = replacement;
      }
      const bool written = rs::cache::DumpJSONFile(path(), element, replacement);
      EXPECT_EQ(written, writable);
      EXPECT_EQ(Bytes(), writable ? expected.serialize() : store);
      ExpectOnlyTheStore();
    }
  }
}

}  // namespace
