// The four tree walkers.
#include <functional>
#include <string>
#include <vector>

#include "store/store_test_util.h"

namespace {

using vz_test::J;
using web::json::json_exception;
using web::json::value;

// A review reaches the callback only when its id and description are both non-empty strings. Of
// the seven elements here, r1 and r3 pass; the null, the empty description, the empty id, the
// numeric id 5 and r4 without a description are passed over without raising.
TEST(WalkersTest, ReviewsQualifyWithIdAndDescription) {
  value reviews = J(R"([
    {"id":"r1","description":"one","completed":true},
    null,
    {"id":"r2","description":""},
    {"id":"","description":"no id"},
    {"id":5,"description":"numeric id"},
    {"id":"r3","description":"three","completed":"yes"},
    {"id":"r4"}])");
  std::vector<std::wstring> seen;
  EXPECT_FALSE(rs::cache::iterateReviews(
      reviews, [&](value& node, std::wstring id, std::wstring description, bool completed) {
        EXPECT_EQ(node.at("id").as_string(), std::string(id.begin(), id.end()));
        // The flag is set only by a JSON boolean true: r3 carries the string "yes" and so comes
        // out as open.
        seen.push_back(id + L"|" + description + (completed ? L"|done" : L"|open"));
        return false;
      }));
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"r1|one|done", L"r3|three|open"}));
  // Inserting access: the review without a description gained it as null,
  // and so did the missing "completed" members.
  EXPECT_TRUE(reviews.at(6).at("description").is_null());
  EXPECT_TRUE(reviews.at(6).at("completed").is_null());
  // Inserting access on a null value would turn it into an object, so a null still found here
  // shows that the walker passes over null elements before it reads any member.
  EXPECT_TRUE(reviews.at(1).is_null());
}

// Three conditions must hold together: a non-empty id, a non-empty data.local_path and an
// annotations member that is an array. A data member that is null (i2) or a plain string (i5)
// merely disqualifies the item, and so does an annotations object (i6); none of them raises.
TEST(WalkersTest, ReviewItemsQualifyWithLocalPathIdAndAnnotationArray) {
  value items = J(R"([
    {"id":"i1","data":{"local_path":"a.html"},"annotations":[]},
    {"id":"i2","data":null,"annotations":[{"id":"x"}]},
    {"id":"i3","data":{"local_path":""},"annotations":[]},
    {"id":"i4","data":{},"annotations":[]},
    {"id":"i5","data":"not an object","annotations":[]},
    {"id":"i6","data":{"local_path":"f.html"},"annotations":{}},
    {"id":"","data":{"local_path":"g.html"},"annotations":[]},
    {"data":{"local_path":"h.html"},"annotations":[]},
    {"id":"i9","data":{"local_path":"dir\\i.html"},"annotations":[{"id":"a"}]}])");
  std::vector<std::wstring> seen;
  EXPECT_FALSE(rs::cache::iterateReviewItems(
      items, [&](value&, std::wstring local_path, std::wstring id, value& annotations) {
        EXPECT_TRUE(annotations.is_array());
        seen.push_back(id + L"|" + local_path);
        return false;
      }));
  // Both spellings of the i9 path hold one backslash: the JSON escape in the raw string and the
  // C++ escape here each reduce two characters to one.
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"i1|a.html", L"i9|dir\\i.html"}));
  // Index 3 is i4, whose empty data object gained a null local_path just by being looked at. Index
  // 7 is the item without an id, which gained a null id in the same way.
  EXPECT_TRUE(items.at(3).at("data").at("local_path").is_null());
  EXPECT_TRUE(items.at(7).at("id").is_null());
}

// Here comments must be an array, though an empty one is enough: a1 passes with no replies, while
// a2 (null), a3 (absent) and a4 (empty text) do not.
TEST(WalkersTest, AnnotationsQualifyWithIdTextAndCommentArray) {
  value annotations = J(R"([
    {"id":"a1","text":"t1","resolved":true,"dirty":false,"comments":[]},
    {"id":"a2","text":"t2","comments":null},
    {"id":"a3","text":"t3"},
    {"id":"a4","text":"","comments":[]},
    {"id":"a5","text":"t5","resolved":"true","dirty":true,"comments":[{"id":"c"}]}])");
  std::vector<std::wstring> seen;
  EXPECT_FALSE(rs::cache::iterateAnnotations(
      annotations,
      [&](value&, std::wstring id, std::wstring text, bool resolved, bool dirty, value& comments) {
        // Each entry packs id, text, the two flags and the reply count. For a5 that gives
        // "a5|t5|-D|1": resolved is the string "true" and counts as false, dirty is a real true,
        // and there is one reply.
        seen.push_back(id + L"|" + text + (resolved ? L"|R" : L"|-") + (dirty ? L"D" : L"-") +
                       L"|" + std::to_wstring(comments.size()));
        return false;
      }));
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"a1|t1|R-|0", L"a5|t5|-D|1"}));
  EXPECT_TRUE(annotations.at(2).at("comments").is_null());
}

// Unlike the other walkers, this one needs dirty to be present, but not to be a boolean: c3 has
// the string "no" and is reported as not dirty. Null elements and empty ids or texts are still
// skipped quietly.
TEST(WalkersTest, CommentsQualifyWithIdAndTextAndNeedAllThreeMembers) {
  value comments = J(R"([
    {"id":"c1","text":"one","dirty":true},
    null,
    {"id":"c2","text":"","dirty":false},
    {"id":"","text":"x","dirty":false},
    {"id":"c3","text":"three","dirty":"no"}])");
  std::vector<std::wstring> seen;
  EXPECT_FALSE(rs::cache::iterateComments(
      comments, [&](value&, std::wstring id, std::wstring text, bool dirty) {
        seen.push_back(id + L"|" + text + (dirty ? L"|D" : L"|-"));
        return false;
      }));
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"c1|one|D", L"c3|three|-"}));

  // Throwing access: a reply without "dirty" (or "id", or "text") raises, and
  // nothing is added to it.
  for (const char* reply : {R"({"id":"c","text":"t"})", R"({"text":"t","dirty":false})",
                            R"({"id":"c","dirty":false})"}) {
    value one = value::array();
    one[0] = J(reply);
    EXPECT_THROW(rs::cache::iterateComments(
                     one, [](value&, std::wstring, std::wstring, bool) { return false; }),
                 json_exception)
        << reply;
    // Comparing with a fresh parse of the same text catches a member inserted before the exception
    // was raised.
    EXPECT_EQ(one.at(0), J(reply));
  }
}

TEST(WalkersTest, CallbackReturningTrueStopsTheWalk) {
  value reviews = value::array();
  for (int i = 0; i < 5; ++i) {
    reviews[i] = J(R"({"id":"r)" + std::to_string(i) + R"(","description":"d"})");
  }
  int calls = 0;
  // The pre-increment makes the second call return true, so r0 and r1 are visited and r2 to r4 are
  // not. The walker's own result is true exactly because a callback stopped it.
  EXPECT_TRUE(rs::cache::iterateReviews(
      reviews, [&](value&, std::wstring, std::wstring, bool) { return ++calls == 2; }));
  EXPECT_EQ(calls, 2);

  value comments = J(R"([{"id":"a","text":"t","dirty":false},{"id":"b","text":"t","dirty":false},
                        {"id":"c","text":"t"}])");
  // Stopping before the malformed third reply means it is never read.
  EXPECT_TRUE(rs::cache::iterateComments(
      comments, [](value&, std::wstring id, std::wstring, bool) { return id == L"b"; }));
}

TEST(WalkersTest, CallbacksEditTheCallersDocumentAndNestedWalksCompose) {
  value items = J(R"([{"id":"i1","data":{"local_path":"a.html"},"annotations":[
    {"id":"a1","text":"t","comments":[{"id":"c1","text":"x","dirty":true}]}]}])");
  EXPECT_FALSE(rs::cache::iterateReviewItems(
      items, [](value&, std::wstring, std::wstring, value& annotations) {
        // The result of each inner walk is returned as the result of the enclosing callback, so a
        // stop at the innermost level would end all three walks. Here each callback returns false
        // and the walks run to their end.
        return rs::cache::iterateAnnotations(
            annotations,
            [](value& annotation, std::wstring, std::wstring, bool, bool, value& comments) {
              annotation["resolved"] = value::boolean(true);
              return rs::cache::iterateComments(
                  comments, [](value& comment, std::wstring, std::wstring, bool) {
                    comment["dirty"] = value::boolean(false);
                    return false;
                  });
            });
      }));
  // The edits were made through the references handed to the callbacks, so finding them in items
  // shows that no level worked on a copy.
  const value& annotation = items.at(0).at("annotations").at(0);
  EXPECT_EQ(annotation.at("resolved"), value::boolean(true));
  EXPECT_EQ(annotation.at("comments").at(0).at("dirty"), value::boolean(false));
}

// The reply c1 has no dirty member, so the innermost walk raises. The exception has to pass
// through two callbacks and two outer walkers, none of which may turn it into a plain false.
TEST(WalkersTest, ExceptionsFromAnInnerWalkReachTheCaller) {
  value items = J(R"([{"id":"i1","data":{"local_path":"a.html"},"annotations":[
    {"id":"a1","text":"t","comments":[{"id":"c1","text":"x"}]}]}])");
  EXPECT_THROW(
      rs::cache::iterateReviewItems(
          items,
          [](value&, std::wstring, std::wstring, value& annotations) {
            return rs::cache::iterateAnnotations(
                annotations, [](value&, std::wstring, std::wstring, bool, bool, value& comments) {
                  return rs::cache::iterateComments(
                      comments, [](value&, std::wstring, std::wstring, bool) { return false; });
                });
          }),
      json_exception);
}

TEST(WalkersTest, EmptyNullAndMalformedArrays) {
  // Returning true makes an unexpected call show up twice: through the recorded failure and
  // through the walker's result, which is expected to be false.
  auto never = [](value&, std::wstring, std::wstring, bool) -> bool {
    ADD_FAILURE() << "called";
    return true;
  };
  value empty = value::array();
  value null_value;
  // A JSON string has size 0, as an empty array and a null do, so the walk ends before any element
  // is accessed.
  value text = value::string("abc");
  value only_nulls = J("[null,null]");
  for (value* array : {&empty, &null_value, &text, &only_nulls}) {
    EXPECT_FALSE(rs::cache::iterateReviews(*array, never));
    EXPECT_FALSE(rs::cache::iterateComments(*array, never));
  }
  // An element that is neither null nor an object, or an object passed as
  // the array, raises.
  value bad_node = J(R"([{"id":"r","description":"d"},4])");
  int calls = 0;
  EXPECT_THROW(rs::cache::iterateReviews(bad_node,
                                         [&](value&, std::wstring, std::wstring, bool) {
                                           ++calls;
                                           return false;
                                         }),
               json_exception);
  // Elements are checked as the walk reaches them, not in advance: the valid review was already
  // handed over when the number 4 raised. Edits made by earlier callbacks therefore stay in place
  // after an exception.
  EXPECT_EQ(calls, 1);
  // An object reports its member count as its size, here 2, so the loop is entered and the first
  // access by index raises.
  value object = J(R"({"id":"r","description":"d"})");
  EXPECT_THROW(rs::cache::iterateReviews(object, never), json_exception);
  value bad_item = J("[[]]");
  EXPECT_THROW(rs::cache::iterateReviewItems(
                   bad_item, [](value&, std::wstring, std::wstring, value&) { return true; }),
               json_exception);
  value bad_annotation = J("[\"a\"]");
  EXPECT_THROW(
      rs::cache::iterateAnnotations(bad_annotation, [](value&, std::wstring, std::wstring, bool,
                                                       bool, value&) { return true; }),
      json_exception);
}

// An empty std::function raises only when it is invoked. The walker does not test for one up
// front, so a walk in which nothing qualifies completes and returns false.
TEST(WalkersTest, EmptyCallbackThrowsAtTheFirstQualifyingNode) {
  value unqualified = J(R"([{"id":"r1","description":""}])");
  EXPECT_FALSE(rs::cache::iterateReviews(unqualified, rs::cache::ReviewCallback()));
  value reviews = J(R"([{"id":"r1","description":"d"}])");
  EXPECT_THROW(rs::cache::iterateReviews(reviews, rs::cache::ReviewCallback()),
               std::bad_function_call);
}

TEST(WalkersTest, SizeIsReadBeforeEachStep) {
  value comments = J(R"([{"id":"c1","text":"t","dirty":false}])");
  std::vector<std::wstring> seen;
  rs::cache::iterateComments(comments, [&](value&, std::wstring id, std::wstring, bool) {
    seen.push_back(id);
    // The limit ends the growth: the walk starts with one reply, c1 adds c2, c2 adds c3, and c3
    // finds a size of 3 and adds nothing. A size read once before the loop would have yielded c1
    // alone.
    if (comments.size() < 3) {
      // Indexing at the current size extends the array by one. Since C++17 the right side of an
      // assignment is evaluated first, so with one reply stored the new id is c2; in the other
      // order the array would already have grown and the id would be c3. Growth can move the
      // elements, so a node reference must not be used after this.
      comments[comments.size()] =
          J(R"({"id":"c)" + std::to_string(comments.size() + 1) + R"(","text":"t","dirty":false})");
    }
    return false;
  });
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"c1", L"c2", L"c3"}));
}

}  // namespace
