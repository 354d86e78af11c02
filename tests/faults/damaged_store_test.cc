// A store damaged on disk, met by every component operation: each fails
// cleanly (no crash, no exception to the host), loses none of the author's
// work, and leaves the file as it was. The damages range over the whole
// file (cut short, empty, not JSON, a top level that is not an object) and
// over single nodes whose members have the wrong type. A healthy store runs
// the same operations first, to show that each of them does act on the
// store when it can.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "component/unsent_changes.h"
#include "component_ops/ops_fixture.h"

namespace ops_test {
namespace {

const std::wstring kDoc1 = L"C:/Projects/Manual/ch1.html";
const std::string kReplyA2 = "unsent reply on a2";
const std::string kReplyB1 = "unsent reply on b1";
const std::wstring kNewReply = L"reply on a damaged store";

enum class Op {
  kAddComment,
  kResolveAnnotation,
  kRefreshReview,
  kSyncLocalCache,
  kSyncCommentsFromServer,
  kRefreshAll,
  kRefreshforDoc,
  kMergeLocalChanges,
  kSyncActiveDocChanges,
  kNotifyViews,
};
constexpr int kOpCount = 10;

const char* Name(Op op) {
  static const char* const names[kOpCount] = {
      "AddComment", "ResolveAnnotation", "RefreshReview",     "SyncLocalCache", "SyncComments",
      "RefreshAll", "RefreshforDoc",     "MergeLocalChanges", "SyncActiveDoc",  "NotifyViews"};
  return names[static_cast<int>(op)];
}
void PrintTo(Op op, std::ostream* os) { *os << Name(op); }

// What an operation may do to a damaged store file.
enum class After {
  // Byte for byte as before.
  kUnchanged,
  // The damaged node byte for byte as before, and so are the reviews. Around
  // it the push may have sent the author's changes that the walk reached:
  // a reply sent is replaced by the service's comment, a resolution sent
  // loses its unsent mark.
  kPushedAround,
  // As kPushedAround, but the fetch by design replaced the stored review
  // item that holds the damage (same id) with the service's copy, into which
  // the author's unsent changes were carried.
  kRefetched,
  // As kPushedAround; the damaged item's id could not be matched, so the
  // fetch added the service's copy of the item beside it.
  kRefetchedBeside,
  // RefreshAll by design replaces the whole reviews element with the list
  // the service answered; everything else is byte for byte as before.
  kReviewsReplaced,
  // The merge marked resolved the annotations the editor no longer holds:
  // the damaged node is as before apart from "resolved" set to true.
  kResolvedByMerge,
};

constexpr After U = After::kUnchanged;
constexpr After P = After::kPushedAround;
constexpr After F = After::kRefetched;
constexpr After B = After::kRefetchedBeside;
constexpr After R = After::kReviewsReplaced;
constexpr After M = After::kResolvedByMerge;

struct Damage {
  const char* name;
  // The damaged store document, made from the healthy one; unset for the
  // damages that are not JSON documents at all.
  std::function<void(value& doc)> edit;
  // The damaged bytes, made from the healthy bytes, when edit is unset.
  std::function<std::string(const std::string& bytes)> bytes;
  // The damaged node in a store document of this damage; null for damages
  // of the whole file.
  std::function<const value*(const value& doc)> node;
  // What each operation (in the order of Op) may do to the file.
  After after[kOpCount];
};

// The first review item (ch1.html, annotations a1 then a2) holds every node
// damage, at a1 or at the item itself.
value& FirstItem(value& doc) { return doc.at("review_items").at(0); }
const value* FirstItemOf(const value& doc) {
  if (!doc.is_object() || !doc.has_field("review_items")) return nullptr;
  const value& items = doc.at("review_items");
  return items.is_array() && items.size() > 0 ? &items.at(0) : nullptr;
}
const value* FirstAnnotationOf(const value& doc) {
  const value* item = FirstItemOf(doc);
  if (item == nullptr || !item->is_object() || !item->has_field(params::ANNOTATIONS)) {
    return nullptr;
  }
  const value& annotations = item->at(params::ANNOTATIONS);
  return annotations.is_array() && annotations.size() > 0 ? &annotations.at(0) : nullptr;
}

const std::vector<Damage>& Damages() {
  // Columns: AddComment, ResolveAnnotation, RefreshReview, SyncLocalCache,
  // SyncComments, RefreshAll, RefreshforDoc, MergeLocalChanges,
  // SyncActiveDoc, NotifyViews.
  static const std::vector<Damage> damages = {
      {"Truncated",
       nullptr,
       [](const std::string& b) { return b.substr(0, b.size() / 2); },
       nullptr,
       {U, U, U, U, U, U, U, U, U, U}},
      {"Empty",
       nullptr,
       [](const std::string&) { return std::string(); },
       nullptr,
       {U, U, U, U, U, U, U, U, U, U}},
      {"NotJson",
       nullptr,
       [](const std::string&) { return std::string("review store v1\n"); },
       nullptr,
       {U, U, U, U, U, U, U, U, U, U}},
      {"TopLevelArray",
       nullptr,
       [](const std::string& b) { return "[" + b + "]"; },
       nullptr,
       {U, U, U, U, U, U, U, U, U, U}},
      {"TopLevelString",
       nullptr,
       [](const std::string& b) { return value::string(b).serialize(); },
       nullptr,
       {U, U, U, U, U, U, U, U, U, U}},
      {"ReviewItemsObject",
       [](value& d) {
         value items = value::object();
         items["0"] = d.at("review_items").at(0);
         items["1"] = d.at("review_items").at(1);
         d["review_items"] = items;
       },
       nullptr,
       [](const value& d) -> const value* {
         return d.is_object() && d.has_field("review_items") ? &d.at("review_items") : nullptr;
       },
       {U, U, U, U, U, R, U, U, U, U}},
      // A number ahead of a1 ends every walk of the first item's annotations.
      {"AnnotationNumber",
       [](value& d) {
         value& annotations = FirstItem(d).at(params::ANNOTATIONS);
         std::vector<value> all = {value::number(42)};
         for (const value& a : annotations.as_array()) all.push_back(a);
         annotations = value::array(all);
       },
       nullptr,
       FirstAnnotationOf,
       {U, U, F, U, F, R, F, U, U, U}},
      {"CommentsString",
       [](value& d) {
         FirstItem(d).at(params::ANNOTATIONS).at(0)[params::COMMENTS] = value::string("Agreed.");
       },
       nullptr,
       FirstAnnotationOf,
       {U, U, F, P, F, R, F, M, U, U}},
      {"AnnotationIdNumber",
       [](value& d) { FirstItem(d).at(params::ANNOTATIONS).at(0)[params::ID] = value::number(7); },
       nullptr,
       FirstAnnotationOf,
       {U, U, F, P, F, R, F, M, U, U}},
      {"DataString",
       [](value& d) { FirstItem(d)[params::DATA] = value::string("C:/Projects/Manual/ch1.html"); },
       nullptr,
       FirstItemOf,
       {U, U, F, P, F, R, U, M, U, U}},
      {"ItemIdNumber",
       [](value& d) { FirstItem(d)[params::ID] = value::number(7); },
       nullptr,
       FirstItemOf,
       {U, U, B, P, B, R, U, M, U, U}},
  };
  return damages;
}

void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

// A review of two documents on the service and in the store: ch1.html with
// a1 (which has a reviewer's reply) and a2, ch2.html with b1. The author has
// an unsent reply on a2, and an unsent reply and resolution on b1. After the
// store was taken, the service gained a reply on a1 and a second review, so
// that fetching writes.
class StoreOpsTest : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    if (HasFatalFailure()) return;
    const SeededReview review =
        Seed({"C:/Projects/Manual/ch1.html", "C:/Projects/Manual/ch2.html"});
    reviewId_ = review.reviewId;
    itemId_ = review.itemIds[0];
    a1_ = Annotate(review.itemIds[0], "Please rephrase.");
    a2_ = Annotate(review.itemIds[0], "colour", "replace");
    b1_ = Annotate(review.itemIds[1], "Check this.");
    ASSERT_TRUE(service_->AddReply(a1_, "And shorten it.").ok());
    ASSERT_TRUE(StartComponent());
    Component().RefreshAll();
    Component().RefreshReview(W(reviewId_));
    ASSERT_TRUE(Component().AddComment(W(a2_), W(kReplyA2)));
    ASSERT_TRUE(Component().AddComment(W(b1_), W(kReplyB1)));
    ASSERT_TRUE(Component().ResolveAnnotation(W(b1_)));
    healthy_ = StoreBytes();
    ASSERT_EQ(StoreElement(rs::cache::Element::Reviews).size(), 1u);
    ASSERT_EQ(StoreItems().size(), 2u);
    ASSERT_TRUE(service_->AddReply(a1_, "Later reply of the reviewer.").ok());
    Seed({"C:/Projects/Manual/ch3.html"}, "Second review");
  }

  void WriteStore(const std::string& bytes) { vz_test::WriteFile(StoreFile(), bytes); }

  // Runs one operation as the host would; its result, or -1 for none.
  int RunOp(Op op) {
    RSComponent& component = Component();
    switch (op) {
      case Op::kAddComment:
        return component.AddComment(W(a1_), kNewReply);
      case Op::kResolveAnnotation:
        return component.ResolveAnnotation(W(a1_));
      case Op::kRefreshReview:
        component.RefreshReview(W(reviewId_));
        return -1;
      case Op::kSyncLocalCache:
        return component.SyncLocalCache();
      case Op::kSyncCommentsFromServer:
        return component.SyncCommentsFromServer(W(reviewId_));
      case Op::kRefreshAll:
        component.RefreshAll();
        return -1;
      case Op::kRefreshforDoc:
        component.RefreshforDoc(CString(kDoc1));
        return -1;
      case Op::kMergeLocalChanges:
        // The editor holds none of the annotations any more: the open ones
        // are to be resolved.
        editor_.present.clear();
        return component.MergeLocalChanges(W(reviewId_));
      case Op::kSyncActiveDocChanges:
        component.SetFilteredReviewData(W(reviewId_), W(itemId_));
        component.SetActiveDoc(kDoc1);
        return component.SyncActiveDocChanges(L"new version");
      case Op::kNotifyViews: {
        hsk::CCommandContext context(wn::command_names::NOTIFY_REVIEW_VIEW);
        context.SetArgument(new wn::CNotifyReviewChangeArgument(true, true));
        return hsk::CCommandManager::m_pGlobalInstance->DoCommand(context);
      }
    }
    return -2;
  }

  // Runs op as the host would: any exception reaching the host fails.
  int RunAsHost(Op op) {
    tap_.Clear();
    views_.Clear();
    service_->ClearRequests();
    int result = -2;
    try {
      result = RunOp(op);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception reached the host: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "exception reached the host";
    }
    return result;
  }

  // Whether some copy of the annotation in the store document holds a reply
  // with that text, and if the service lacks it, an unsent one.
  void ExpectReplyKept(const value& doc, const std::string& annotation,
                       const std::string& text) const {
    const bool onService = !RepliesWithText(service_->annotation(annotation), text).empty();
    bool kept = false;
    bool unsent = false;
    ForEachAnnotation(doc, [&](const value& node) {
      if (Str(node, params::ID) != annotation) return;
      for (const value& reply : Replies(node, text)) {
        kept = true;
        unsent = unsent || Flag(reply, params::DIRTY);
      }
    });
    EXPECT_TRUE(kept) << "the store lost \"" << text << "\"";
    EXPECT_TRUE(onService || unsent) << "\"" << text << "\" is neither sent nor marked unsent";
  }

  // The replies of an annotation node with that text; none when the node or
  // its comments are not what they should be.
  static std::vector<value> Replies(const value& annotation, const std::string& text) {
    if (!annotation.is_object() || !annotation.has_field(params::COMMENTS) ||
        !annotation.at(params::COMMENTS).is_array()) {
      return {};
    }
    return RepliesWithText(annotation, text);
  }

  // Every annotation node of the document's review items, wherever it is.
  static void ForEachAnnotation(const value& doc, const std::function<void(const value&)>& visit) {
    if (!doc.is_object() || !doc.has_field("review_items")) return;
    const value& items = doc.at("review_items");
    if (!items.is_array()) return;
    for (const value& item : items.as_array()) {
      if (!item.is_object() || !item.has_field(params::ANNOTATIONS)) continue;
      const value& annotations = item.at(params::ANNOTATIONS);
      if (!annotations.is_array()) continue;
      for (const value& annotation : annotations.as_array()) visit(annotation);
    }
  }

  std::string reviewId_;
  std::string itemId_;
  std::string a1_, a2_, b1_;
  std::string healthy_;
};

// The service's copy of a review item as the store holds it after a fetch,
// with the author's unsent changes taken out again: the replies marked
// unsent, and an unsent resolution.
value WithoutUnsent(value item) {
  if (!item.is_object() || !item.has_field(params::ANNOTATIONS)) return item;
  for (value& annotation : item.at(params::ANNOTATIONS).as_array()) {
    if (!annotation.is_object()) continue;
    if (Flag(annotation, params::DIRTY)) {
      annotation[params::DIRTY] = value::boolean(false);
      annotation[params::RESOLVED] = value::boolean(false);
    }
    if (!annotation.has_field(params::COMMENTS) || !annotation.at(params::COMMENTS).is_array()) {
      continue;
    }
    std::vector<value> sent;
    for (const value& reply : annotation.at(params::COMMENTS).as_array()) {
      if (!Flag(reply, params::DIRTY)) sent.push_back(reply);
    }
    annotation[params::COMMENTS] = value::array(sent);
  }
  return item;
}

// The node with the resolution taken out of every annotation in it: its
// "resolved" member and its unsent mark (replies, which have no "resolved"
// member, keep theirs).
value WithoutResolution(value node) {
  if (node.is_object()) {
    if (node.has_field(params::RESOLVED)) {
      node.erase(params::RESOLVED);
      node.erase(params::DIRTY);
    }
    for (auto& member : node.as_object()) member.second = WithoutResolution(member.second);
  } else if (node.is_array()) {
    for (value& element : node.as_array()) element = WithoutResolution(element);
  }
  return node;
}

using HealthyStoreTest = StoreOpsTest;

TEST_F(HealthyStoreTest, EveryOperationActsOnAHealthyStore) {
  for (int i = 0; i < kOpCount; ++i) {
    const Op op = static_cast<Op>(i);
    SCOPED_TRACE(Name(op));
    WriteStore(healthy_);
    const int result = RunAsHost(op);
    const std::string bytes = StoreBytes();
    const value items = StoreItems();
    switch (op) {
      case Op::kAddComment:
        EXPECT_EQ(result, 1);
        EXPECT_EQ(RepliesWithText(FindAnnotation(items, a1_), fw::ToUtf8(kNewReply)).size(), 1u);
        break;
      case Op::kResolveAnnotation:
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(Flag(FindAnnotation(items, a1_), params::RESOLVED));
        break;
      case Op::kRefreshReview:
      case Op::kSyncLocalCache:
        EXPECT_NE(result, 0);
        EXPECT_EQ(RepliesWithText(service_->annotation(b1_), kReplyB1).size(), 1u);
        EXPECT_FALSE(
            Flag(RepliesWithText(FindAnnotation(items, b1_), kReplyB1).at(0), params::DIRTY));
        break;
      case Op::kSyncCommentsFromServer:
      case Op::kRefreshforDoc:
        EXPECT_NE(result, 0);
        EXPECT_EQ(
            RepliesWithText(FindAnnotation(items, a1_), "Later reply of the reviewer.").size(), 1u);
        break;
      case Op::kRefreshAll:
        EXPECT_EQ(StoreElement(rs::cache::Element::Reviews).size(), 2u);
        break;
      case Op::kMergeLocalChanges:
        // a2 is not checked here: see MergeResolvesAnAnnotationCarryingAnUnsentReply.
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(Flag(FindAnnotation(items, a1_), params::RESOLVED));
        break;
      case Op::kSyncActiveDocChanges:
        // The document's item is found and checked out; no editor saves it
        // here, so the sync then stops.
        EXPECT_EQ(CountRequests("POST", "/review-items/" + itemId_ + "/checkout"), 1);
        EXPECT_EQ(result, 0);
        break;
      case Op::kNotifyViews:
        EXPECT_EQ(result, 1);
        EXPECT_EQ(views_.Last(L"review_items").size(), 2u);
        break;
    }
    if (op != Op::kSyncActiveDocChanges && op != Op::kNotifyViews) {
      EXPECT_NE(bytes, healthy_) << "the operation did not write";
    } else {
      EXPECT_EQ(bytes, healthy_);
    }
  }
}

// The merge reads the store's annotations with the extraction functions,
// which read every reply's created_by member in full (first and last name,
// picture, id) and end the review item at the first reply that lacks one.
// The author's own replies must carry all four, or an annotation with an
// unsent reply would end the item: it and the annotations after it would
// never be resolved, though the editor no longer holds them.
TEST_F(HealthyStoreTest, MergeResolvesAnAnnotationCarryingAnUnsentReply) {
  editor_.present.clear();
  ASSERT_TRUE(Component().MergeLocalChanges(W(reviewId_)));
  const value items = StoreItems();
  EXPECT_TRUE(Flag(FindAnnotation(items, a1_), params::RESOLVED));
  EXPECT_TRUE(Flag(FindAnnotation(items, a2_), params::RESOLVED))
      << "an annotation carrying the author's unsent reply was left open";
}

class DamagedStoreTest : public StoreOpsTest,
                         public ::testing::WithParamInterface<std::tuple<Damage, Op>> {};

TEST_P(DamagedStoreTest, FailsCleanlyAndLeavesTheFile) {
  const auto& [damage, op] = GetParam();
  std::string damaged;
  value before;
  if (damage.edit) {
    before = value::parse(healthy_);
    damage.edit(before);
    // Compact, as the store writes itself: a rewrite of the same document
    // gives the same bytes.
    damaged = before.serialize();
  } else {
    damaged = damage.bytes(healthy_);
  }
  WriteStore(damaged);

  const int result = RunAsHost(op);
  const std::string bytes = StoreBytes();
  const After after = damage.after[static_cast<int>(op)];

  // Results: the operations that report failure do; the others keep their
  // documented meaning.
  switch (op) {
    case Op::kAddComment:
      // Judged below, with the store: true only if the reply was stored.
      break;
    case Op::kResolveAnnotation:
    case Op::kSyncActiveDocChanges:
      EXPECT_EQ(result, 0);
      break;
    case Op::kSyncLocalCache:
      // True while signed in, by contract: a store that cannot be read is
      // not written back.
      EXPECT_EQ(result, 1);
      break;
    case Op::kSyncCommentsFromServer:
      // True only when the fetched items were stored: a store that cannot
      // take them is a failure.
      EXPECT_EQ(result, after == After::kUnchanged ? 0 : 1);
      break;
    case Op::kMergeLocalChanges:
      // True once the editor answered, by contract.
      EXPECT_EQ(result, 1);
      break;
    case Op::kNotifyViews:
      // The views are told what can be read: no review items at all from a
      // store that cannot be read.
      EXPECT_EQ(result, 1);
      if (!damage.node) {
        EXPECT_EQ(views_.Last(L"review_items"), value::array());
      }
      break;
    default:
      break;
  }

  if (after == After::kUnchanged) {
    EXPECT_EQ(bytes, damaged) << "the damaged store was changed";
  } else {
    ASSERT_TRUE(damage.node);
    std::error_code error;
    const value now = value::parse(bytes, error);
    ASSERT_FALSE(error) << "the store is no longer JSON";
    ASSERT_TRUE(now.is_object());
    // Everything of the author's is still there.
    if (after != After::kReviewsReplaced) {
      ExpectReplyKept(now, a2_, kReplyA2);
      ExpectReplyKept(now, b1_, kReplyB1);
    }
    const value* was = damage.node(before);
    const value* is = damage.node(now);
    ASSERT_NE(was, nullptr);
    switch (after) {
      case After::kPushedAround:
      case After::kRefetchedBeside:
        ASSERT_NE(is, nullptr) << "the damaged node is gone";
        EXPECT_EQ(is->serialize(), was->serialize()) << "the damaged node was changed";
        EXPECT_EQ(now.at("reviews").serialize(), before.at("reviews").serialize());
        if (after == After::kRefetchedBeside) {
          const value items = now.at("review_items");
          ASSERT_EQ(items.size(), 3u);
          EXPECT_EQ(WithoutUnsent(items.at(2)), service_->review_item(itemId_));
        }
        break;
      case After::kRefetched: {
        const value stored = FindById(now.at("review_items"), itemId_);
        EXPECT_EQ(WithoutUnsent(stored), service_->review_item(itemId_));
        EXPECT_EQ(now.at("reviews").serialize(), before.at("reviews").serialize());
        break;
      }
      case After::kReviewsReplaced:
        EXPECT_EQ(now.at("review_items").serialize(), before.at("review_items").serialize());
        EXPECT_EQ(now.at("reviews").size(), 2u);
        EXPECT_EQ(now.at("reviews"), StoreElement(rs::cache::Element::Reviews));
        break;
      case After::kResolvedByMerge:
        ASSERT_NE(is, nullptr) << "the damaged node is gone";
        EXPECT_EQ(WithoutResolution(*is), WithoutResolution(*was));
        EXPECT_EQ(WithoutResolution(now), WithoutResolution(before))
            << "the merge changed more than resolutions";
        break;
      default:
        break;
    }
  }

  if (op == Op::kAddComment) {
    bool stored = false;
    std::error_code error;
    ForEachAnnotation(value::parse(bytes, error), [&](const value& node) {
      stored = stored || !Replies(node, fw::ToUtf8(kNewReply)).empty();
    });
    EXPECT_FALSE(stored);
    EXPECT_EQ(result, 0) << "AddComment reported a reply stored that is nowhere";
  }
}

INSTANTIATE_TEST_SUITE_P(
    DamageTimesOperation, DamagedStoreTest,
    ::testing::Combine(::testing::ValuesIn(Damages()),
                       ::testing::Values(Op::kAddComment, Op::kResolveAnnotation,
                                         Op::kRefreshReview, Op::kSyncLocalCache,
                                         Op::kSyncCommentsFromServer, Op::kRefreshAll,
                                         Op::kRefreshforDoc, Op::kMergeLocalChanges,
                                         Op::kSyncActiveDocChanges, Op::kNotifyViews)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + Name(std::get<1>(info.param));
    });

}  // namespace
}  // namespace ops_test
