// StoreView::FromText against FromJson of the parsed texts: the view read
// from a text without a tree must be the view of its parse, for texts in the
// compact form the store is written in and for any other text (which takes
// the parse); a text that is not JSON gives no view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/json_parse.h"
#include "sample-host/store_view.h"
#include "store/splice.h"

namespace vz_test {
namespace {

using vzhost::StoreView;

std::string Numbers(const std::vector<std::int32_t>& numbers) {
  std::string text;
  for (const std::int32_t n : numbers) text += std::to_string(n) + ",";
  return text;
}

// Every field of the view, spelled out, so that two views compare as text
// and a difference shows where it is.
std::string Describe(const StoreView& view) {
  std::string text;
  for (const auto& r : view.reviews) {
    text += "review[" + r.id + "|" + r.description + "|" + std::to_string(r.completed) + "]\n";
  }
  for (const auto& i : view.items) {
    text += "item[" + i.id + "|" + i.reviewId + "|" + i.subjectId + "|" + i.localPath + "|" +
            i.label + "|" + i.version + "]\n";
    for (const auto& a : i.annotations) {
      const auto& b = a.bookmark;
      text += " annotation[" + a.id + "|" + a.type + "|" + a.text + "|" + a.quote + "|" + a.author +
              "|" + std::to_string(a.resolved) + std::to_string(a.dirty) + "|" +
              std::to_string(b.present) + ":" + Numbers(b.startData) + "/" +
              std::to_string(b.startOffset) + ":" + Numbers(b.endData) + "/" +
              std::to_string(b.endOffset) + "]\n";
      for (const auto& c : a.comments) {
        text += "  comment[" + c.id + "|" + c.text + "|" + c.author + "|" +
                std::to_string(c.dirty) + "]\n";
      }
    }
  }
  return text;
}

// The view the tree gives, or "(no view)" when either text does not parse.
std::string TreeView(const std::string& reviews, const std::string& items) {
  web::json::value r;
  web::json::value i;
  if (reviews.empty() || items.empty() || !fw::ParseJson(reviews, &r) ||
      !fw::ParseJson(items, &i)) {
    return "(no view)";
  }
  return Describe(StoreView::FromJson(r, i));
}

std::string TextView(const std::string& reviews, const std::string& items) {
  StoreView view;
  view.reviews.push_back({"untouched", "", false});
  if (!StoreView::FromText(reviews, items, &view)) {
    return view.reviews.size() == 1 && view.reviews[0].id == "untouched" && view.items.empty()
               ? "(no view)"
               : "(no view, but the view was changed)";
  }
  return Describe(view);
}

// The compact text the JSON library writes for a text's parse (what the
// store and the component's notices hold); empty when it does not parse.
std::string Compact(const std::string& text) {
  web::json::value parsed;
  return fw::ParseJson(text, &parsed) ? parsed.serialize() : std::string();
}

const char kReviews[] =
    R"([{"id":"r1","description":"First","completed":false},)"
    R"({"id":"r2","description":"Second","completed":true,"extra":[1,{"a":2}]},null,7,)"
    R"({"description":"no id","completed":"yes"}])";

const char kItem[] =
    R"({"id":"i1","review_id":"r1","subject_id":"s1",)"
    R"("data":{"local_path":"docs/a.html","file_label":"A","version":"3","other":{"x":[]}},)"
    R"("annotations":[{"id":"a1","type":"comment","text":"Fix this","resolved":true,"dirty":true,)"
    R"("created_by":{"first_name":"Ann","last_name":"Lee","id":"u1"},)"
    R"("data":{"quote":"the text","bookmark":{"start_data":[1,3,0],"start_offset":4,)"
    R"("end_data":[1,3,0],"end_offset":9}},)"
    R"("comments":[{"id":"c1","text":"Done","dirty":true,"created_by":{"last_name":"Kim"}},)"
    R"({"id":"c2","text":"Ok","created_by":{"first_name":"Bo"}}]}]})";

TEST(StoreViewTextTest, ViewEqualsTheTreeViewForEveryText) {
  const std::string item = kItem;
  struct Case {
    const char* name;
    std::string items;
    // Whether the library's own spelling of it is in compact form: not for a
    // double -0.0 (written "-0", which reads back as the integer 0), an
    // infinity (written "inf") or a key held twice.
    bool compact = true;
  };
  const std::vector<Case> cases = {
      {"normal", "[" + item + "," + item + "]"},
      {"empty list", "[]"},
      {"not a list", "null"},
      {"object at the top", R"({"id":"i1"})"},
      {"number at the top", "5"},
      {"escapes", R"([{"id":"a\"b\\c\/d\n\t\r\b\f\u0001\u001f","review_id":"\u00e9\u4e2d",)"
                  R"("annotations":[{"id":"x","text":"line\nbreak \"quoted\" tab\t"}]}])"},
      {"surrogate pair", R"([{"id":"\ud83d\ude00","subject_id":"😀 raw é",)"
                         R"("annotations":[{"text":"a\uD834\uDD1Eb"}]}])"},
      {"numbers as floats",
       R"([{"annotations":[{"data":{"bookmark":{"start_data":[1.0,2.5,1e2,-0,7,-7,)"
       R"(2147483647,2147483648,-2147483648,-2147483649,99999999999999999999,"3",null,[1],{}],)"
       R"("start_offset":3.0,"end_data":[0E0,-0],"end_offset":-12}}}]}])"},
      {"negative zero double",
       R"([{"annotations":[{"data":{"bookmark":{"start_data":[-0.0],"end_offset":-0.0}}}]}])",
       false},
      {"offsets out of range",
       R"([{"annotations":[{"data":{"bookmark":{"start_offset":2147483648,"end_offset":1e400}}}]}])",
       false},
      {"missing members", R"([{},{"annotations":[{}]},{"annotations":[{"comments":[{}]}]},)"
                          R"({"data":{}},{"annotations":[{"data":{"bookmark":{}}}]}])"},
      {"wrong types",
       R"([{"id":5,"review_id":null,"subject_id":["s"],"data":[1],"annotations":{"a":1}},)"
       R"({"data":"x","annotations":[null,3,"a",{"id":{"x":1},"resolved":"true","dirty":1,)"
       R"("created_by":"Ann","data":{"quote":7,"bookmark":"b"},"comments":{"c":1}},)"
       R"({"data":[],"created_by":{"first_name":1,"last_name":["x"]},)"
       R"("comments":[null,{"id":true,"text":{},"dirty":"true","created_by":[]}]},)"
       R"({"data":{"bookmark":[1,2]}},{"data":{"bookmark":{"start_data":"1,2","end_data":{}}}}]},)"
       R"(null,false,[])"
       "]"},
      {"duplicate members",
       R"([{"id":"first","id":"second","annotations":[{"id":"a"}],)"
       R"("annotations":[{"id":"b"}]}])",
       false},
      {"white space", " [ {\n\"id\" : \"i1\" ,\t\"annotations\" : [ ] } ] "},
      {"deep nesting inside",
       "[{\"id\":\"i\",\"x\":" + std::string(100, '[') + std::string(100, ']') + "}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As written, and as the JSON library writes it; the latter is the
    // store's form, read without the parse.
    for (const std::string& items : {c.items, Compact(c.items)}) {
      SCOPED_TRACE(items);
      const std::string reviews = Compact(kReviews);
      EXPECT_EQ(TextView(reviews, items), TreeView(reviews, items));
      EXPECT_EQ(TextView(kReviews, items), TreeView(kReviews, items));
    }
    EXPECT_EQ(rs::cache::internal::IsCompactForm(Compact(c.items)), c.compact) << Compact(c.items);
  }
  EXPECT_TRUE(rs::cache::internal::IsCompactForm(Compact(kReviews)));
  EXPECT_NE(TextView(Compact(kReviews), "[" + item + "]").find("Ann Lee"), std::string::npos);
}

TEST(StoreViewTextTest, TextThatIsNotJsonGivesNoView) {
  const std::string item = Compact(std::string("[") + kItem + "]");
  const std::vector<std::string> bad = {
      "",
      "[",
      "[1,]",
      R"([{"id":}])",
      R"([{"id":"a"}] x)",
      R"([{"id":"a"}][])",
      R"([{"id":"\x"}])",
      R"([{"id":"\ud83d"}])",
      "[\"\xff\xfe\"]",
      "[\"a\x01\"]",
      "[NaN]",
      "[Infinity]",
      "[01]",
      "[{\"annotations\":[" + std::string(200, '[') + std::string(200, ']') + "]}]",
      item.substr(0, item.size() - 1),
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TextView("[]", text), TreeView("[]", text));
    EXPECT_EQ(TextView(text, item), TreeView(text, item));
  }
  EXPECT_EQ(TextView("", item), "(no view)");
  EXPECT_EQ(TextView(item, "[" + item), "(no view)");
}

// The elements holding a part are those whose own compact text holds it; a
// text that is not a list of objects alone is viewed whole, and one that is
// not JSON not at all.
TEST(StoreViewTextTest, ItemsHoldingAPartAreTheElementsWhoseTextHoldsIt) {
  const std::string first = Compact(kItem);
  const std::string second =
      Compact(R"({"id":"i2","annotations":[{"id":"a2","text":"\"a1\" in a text","comments":[]}]})");
  const std::string third = Compact(R"({"id":"i3","annotations":[{"id":"a1","text":"again"}]})");
  const std::vector<std::string> texts = {
      "[" + first + "," + second + "," + third + "]",
      "[" + second + "]",
      "[]",
      "[" + first + ",null]",
      "[7," + third + "]",
      "null",
      R"({"id":"i1"})",
      "[" + first + "] x",
      "[" + first + "]]",
      "[" + first + "],[" + third + "]",
      "[" + first,
  };
  const std::vector<std::string> parts = {R"("a1")", R"("c2")", R"("i2")", R"("zz")"};
  for (const std::string& text : texts) {
    for (const std::string& part : parts) {
      SCOPED_TRACE(text + " holding " + part);
      // What the elements' own texts tell, through the tree.
      web::json::value parsed;
      std::string expected = "(no view)";
      if (fw::ParseJson(text, &parsed)) {
        web::json::value holding = web::json::value::array();
        bool objects = parsed.is_array();
        if (objects) {
          for (const web::json::value& element : parsed.as_array()) {
            objects = objects && element.is_object();
            if (element.serialize().find(part) != std::string::npos) {
              holding[holding.size()] = element;
            }
          }
        }
        expected =
            Describe(StoreView::FromJson(web::json::value::array(), objects ? holding : parsed));
      }
      StoreView view;
      view.reviews.push_back({"untouched", "", false});
      const bool read = StoreView::FromItemsHolding(text, part, &view);
      EXPECT_EQ(read ? Describe(view) : std::string("(no view)"), expected);
    }
  }
}

}  // namespace
}  // namespace vz_test

namespace vz_test {
namespace {

// The index answers every look-up as the view's own walk does: the first
// annotation with the id in store order (ids repeat in a damaged store), the
// item holding it, and nothing for an id the view lacks.
TEST(StoreViewTextTest, AnnotationIndexAnswersAsTheViewsOwnLookUp) {
  StoreView view;
  const char* items[][3] = {{"ri-1", "an-1", "an-2"}, {"ri-2", "an-3", "an-1"}, {"ri-3", "", ""}};
  for (const auto& row : items) {
    vzhost::ItemView item;
    item.id = row[0];
    for (const char* id : {row[1], row[2]}) {
      if (*id == '\0') continue;
      vzhost::AnnotationView annotation;
      annotation.id = id;
      annotation.text = std::string(row[0]) + "/" + id;
      item.annotations.push_back(annotation);
    }
    view.items.push_back(item);
  }
  const vzhost::AnnotationIndex index(view);
  for (const char* id : {"an-1", "an-2", "an-3", "an-4", ""}) {
    SCOPED_TRACE(id);
    const vzhost::ItemView* walked = nullptr;
    const vzhost::ItemView* indexed = nullptr;
    EXPECT_EQ(index.Find(id, &indexed), view.FindAnnotation(id, &walked));
    EXPECT_EQ(indexed, walked);
    EXPECT_EQ(index.Find(id, nullptr), view.FindAnnotation(id, nullptr));
  }
  ASSERT_NE(index.Find("an-1", nullptr), nullptr);
  EXPECT_EQ(index.Find("an-1", nullptr)->text, "ri-1/an-1");
}

}  // namespace
}  // namespace vz_test
