// AddComment, ResolveAnnotation and UpdateAnnotationBookmark on a store filled
// from the local service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "component_ops/ops_fixture.h"
#include "platform/framework/file_system.h"
#include "platform/framework/status.h"
#include "store/store_lock.h"
#include "support/component_peer.h"

namespace ops_test {
namespace {

using ::testing::ElementsAre;

class AnnotationActionsTest : public OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    review_ = Seed({"C:/Projects/Manual/ch1.html"});
    a1_ = Annotate(review_.itemIds[0], "Please rephrase.");
    removal_ = Annotate(review_.itemIds[0], "", "remove");
    ASSERT_TRUE(StartComponent());
    Component().RefreshReview(W(review_.reviewId));
    ASSERT_FALSE(StoreAnnotation(a1_).is_null());
    // The service gives every annotation a text; a store edited by hand may
    // still hold one without.
    ASSERT_TRUE(rs::cache::WriteParam(W(StoreFile()), rs::cache::Element::Annotations,
                                      {W(removal_), W(params::TEXT)}, value::string("")));
    tap_.Clear();
    service_->ClearRequests();
  }

  SeededReview review_;
  std::string a1_;
  std::string removal_;
};

TEST_F(AnnotationActionsTest, ResolveFindsOnlyTheExactIdOfAnAnnotationWithText) {
  std::string upper = a1_;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upper, a1_);
  const std::string stored = StoreBytes();
  for (const std::string& id :
       {upper, a1_ + " ", std::string("an-unknown"), removal_, std::string()}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(Component().ResolveAnnotation(W(id)));
  }
  EXPECT_EQ(StoreBytes(), stored);
  EXPECT_TRUE(tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW).empty());

  EXPECT_TRUE(Component().ResolveAnnotation(W(a1_)));
  EXPECT_TRUE(Flag(StoreAnnotation(a1_), params::RESOLVED));
  EXPECT_TRUE(Flag(StoreAnnotation(a1_), params::DIRTY));
  EXPECT_EQ(tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW).size(), 1u);
  // Nothing goes to the service until the next refresh.
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(AnnotationActionsTest, ReplyIsStoredAsMeWhenTheUserIsUnknown) {
  Fail(1);  // the user query
  ASSERT_TRUE(Component().AddComment(W(a1_), L"Will do."));
  const auto replies = RepliesWithText(StoreAnnotation(a1_), "Will do.");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Str(replies[0].at(params::CREATED_BY), params::FIRST_NAME), "Me");
  EXPECT_EQ(Str(replies[0].at(params::CREATED_BY), params::LAST_NAME), "");
  EXPECT_TRUE(Flag(replies[0], params::DIRTY));
}

TEST_F(AnnotationActionsTest, ReplyToAnUnknownAnnotationOrWithoutTextStoresNothing) {
  const std::string stored = StoreBytes();
  // The store has no such annotation: nothing is written, and a reply that
  // reached no annotation is not reported as stored.
  EXPECT_FALSE(Component().AddComment(L"an-unknown", L"Lost?"));
  EXPECT_TRUE(tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW).empty());
  // A reply without text could never be sent.
  EXPECT_FALSE(Component().AddComment(W(a1_), L""));
  EXPECT_EQ(StoreBytes(), stored);
}

// A reply or a resolution that is not stored answers why, as the store
// recorded it; the thread's record is the store's own, and stays as it was
// when the store recorded nothing.
TEST_F(AnnotationActionsTest, AnActionThatFailsAnswersTheStoresCause) {
  using Code = fw::Status::Code;
  using Kind = rs::cache::StoreFailure::Kind;
  struct Case {
    const char* name;
    std::string annotation;
    std::wstring text;      // the reply's; unused for a resolution
    bool damage_store;      // the store file is not JSON
    int rename_fails_with;  // the store's write fails
    Code code;
    int number;
    Kind recorded;  // kNone: the record from before is kept
  };
  const Case cases[] = {
      {"unknown annotation", "an-unknown", L"Lost?", false, 0, Code::kNotFound, 0, Kind::kNone},
      {"damaged store", a1_, L"Fine.", true, 0, Code::kCorruption, 0, Kind::kNotJson},
      {"write fails", a1_, L"Fine.", false, EIO, Code::kWriteError, EIO, Kind::kWrite},
  };
  const std::string healthy = StoreBytes();
  const std::wstring missing = W((storeFolder_ / "missing.json").string());
  for (const bool resolution : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(resolution ? "resolution, " : "reply, ") + c.name);
      {
        std::ofstream out(StoreFile(), std::ios::binary | std::ios::trunc);
        out << (c.damage_store ? std::string("{ not json") : healthy);
      }
      // A record from before: a read of a store that is not there.
      value unused;
      ASSERT_FALSE(rs::cache::ReadJSONFile(missing, rs::cache::Element::Reviews, &unused));
      const rs::cache::StoreFailure before = rs::cache::LastStoreFailure();
      auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
      if (c.rename_fails_with != 0) {
        fs->FailNth(fw::FaultInjectingFileSystem::Op::kRename, 1, c.rename_fails_with);
      }
      fw::Status status;
      {
        const fw::ScopedFileSystem installed(fs);
        status = resolution ? RSComponentTestPeer::StoreResolution(Component(), W(c.annotation))
                            : RSComponentTestPeer::StoreReply(Component(), W(c.annotation), c.text);
      }
      EXPECT_EQ(status.code(), c.code) << status.ToString();
      EXPECT_EQ(status.number(), c.number);
      const rs::cache::StoreFailure after = rs::cache::LastStoreFailure();
      if (c.recorded == Kind::kNone) {
        EXPECT_EQ(after.kind, before.kind);
        EXPECT_EQ(after.path, before.path);
      } else {
        EXPECT_EQ(after.kind, c.recorded);
        EXPECT_EQ(after.path, W(StoreFile()));
        EXPECT_NE(status.message().find("vuvuzaZedod.json"), std::string::npos) << status.message();
      }
      EXPECT_TRUE(tap_.Named(wn::command_names::NOTIFY_REVIEW_VIEW).empty());
    }
  }
  // A reply without text is refused before the store is touched.
  EXPECT_EQ(RSComponentTestPeer::StoreReply(Component(), W(a1_), L"").code(),
            Code::kInvalidArgument);
}

TEST_F(AnnotationActionsTest, BookmarksAreSentOnlyWhenSignedIn) {
  rs::Annotation moved(W(a1_), L"Please rephrase.", L"", L"", {0, 4, 1}, 3, {0, 4, 2}, 8);
  EXPECT_TRUE(Component().UpdateAnnotationBookmark({}));
  EXPECT_TRUE(service_->requests().empty());

  EXPECT_TRUE(Component().UpdateAnnotationBookmark({moved}));
  EXPECT_EQ(CountRequests("PUT", "/bookmark"), 1);
  const value bookmark = service_->annotation(a1_).at(params::DATA).at(params::BOOKMARK);
  EXPECT_EQ(bookmark.at(params::START_OFFSET).as_integer(), 3);
  EXPECT_EQ(bookmark.at(params::END_DATA), value::parse("[0,4,2]"));

  SignOut();
  service_->ClearRequests();
  EXPECT_FALSE(Component().UpdateAnnotationBookmark({moved}));
  EXPECT_TRUE(service_->requests().empty());
}

}  // namespace
}  // namespace ops_test
