/*
 * Exercises the review item list as an ordered sequence of shared pointers: adding, indexed
 * access, lookup, deletion and copying. The fixture fills a fresh list with a, b and c for each
 * test and keeps its own pointers to the same objects, so a change made on one side shows on the
 * other. Lookup and deletion go by object address, so an equal copy of an item counts as a
 * stranger.
 */
#include "model/review_items_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Item = std::shared_ptr<rs::CReviewItem>;

Item MakeItem(const wchar_t* id) {
  auto item = std::make_shared<rs::CReviewItem>();
  item->SetReviewID(id);
  return item;
}

// Reduces the list to raw addresses, so one comparison checks length, order and identity together.
// The result owns nothing and is valid only while the items live.
std::vector<rs::CReviewItem*> Pointers(const rs::CReviewItemsList& list) {
  std::vector<rs::CReviewItem*> result;
  for (int i = 0; i < list.Count(); ++i) result.push_back(list.GetAt(i).get());
  return result;
}

class ReviewItemsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Item& item : {a_, b_, c_}) list_.AddReviewItem(item);
  }
  Item a_ = MakeItem(L"a");
  Item b_ = MakeItem(L"b");
  Item c_ = MakeItem(L"c");
  rs::CReviewItemsList list_;
};

TEST_F(ReviewItemsListTest, AddSharesTheItem) {
  EXPECT_EQ(list_.Count(), 3);
  EXPECT_EQ(list_.GetAt(1), b_);
  b_->SetReviewDetails(L"seen through the list");
  EXPECT_EQ(list_.GetAt(1)->GetReviewDetails(), L"seen through the list");
  const rs::CReviewItemsList& const_list = list_;
  EXPECT_EQ(const_list.GetAt(2), c_);
}

TEST_F(ReviewItemsListTest, GetAtOutsideTheListGivesEmptyPointer) {
  EXPECT_EQ(list_.GetAt(-1), nullptr);
  EXPECT_EQ(list_.GetAt(3), nullptr);
}

TEST_F(ReviewItemsListTest, PositionIsByIdentityNotContent) {
  const Item twin = std::make_shared<rs::CReviewItem>(*c_);  // same content, other object
  EXPECT_EQ(list_.GetItemPosition(a_), 0);
  EXPECT_EQ(list_.GetItemPosition(c_), 2);
  // Position 0 answers both for the first item and for one that is not in the list, so 0 alone
  // does not prove membership.
  EXPECT_EQ(list_.GetItemPosition(twin), 0);
  EXPECT_EQ(list_.GetItemPosition(nullptr), 0);
}

TEST_F(ReviewItemsListTest, DeleteRemovesFirstOccurrenceByIdentity) {
  list_.AddReviewItem(a_);  // a, b, c, a
  EXPECT_TRUE(list_.DeleteReviewItem(a_));
  EXPECT_EQ(Pointers(list_), (std::vector<rs::CReviewItem*>{b_.get(), c_.get(), a_.get()}));

  const Item twin = std::make_shared<rs::CReviewItem>(*b_);
  EXPECT_FALSE(list_.DeleteReviewItem(twin));
  EXPECT_FALSE(list_.DeleteReviewItem(nullptr));
  EXPECT_EQ(list_.Count(), 3);
}

TEST_F(ReviewItemsListTest, RemoveAtShiftsAndIgnoresBadIndexes) {
  // An index outside the list also returns true; only the unchanged count shows that nothing was
  // removed.
  EXPECT_TRUE(list_.RemoveAt(-1));
  EXPECT_TRUE(list_.RemoveAt(list_.Count()));
  EXPECT_EQ(list_.Count(), 3);

  std::weak_ptr<rs::CReviewItem> watch = b_;
  // Leaves the list as the sole owner of b, so the weak pointer expires only if RemoveAt really
  // lets go.
  b_.reset();
  EXPECT_TRUE(list_.RemoveAt(1));
  EXPECT_EQ(Pointers(list_), (std::vector<rs::CReviewItem*>{a_.get(), c_.get()}));
  EXPECT_TRUE(watch.expired()) << "the removed pointer must be released";
}

TEST_F(ReviewItemsListTest, CopiesShareItemsButNotTheVector) {
  rs::CReviewItemsList copy(list_);
  rs::CReviewItemsList assigned;
  assigned = list_;
  copy.GetAt(0)->SetReviewDetails(L"changed through the copy");
  EXPECT_EQ(list_.GetAt(0)->GetReviewDetails(), L"changed through the copy");
  EXPECT_EQ(assigned.GetAt(0)->GetReviewDetails(), L"changed through the copy");

  copy.RemoveAt(0);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(list_.Count(), 3);
  EXPECT_EQ(assigned.Count(), 3);
}

TEST_F(ReviewItemsListTest, ItemsListIsTheListItself) {
  // The item is pushed through the returned reference; a returned copy would leave Count at 3.
  list_.GetItemsList().push_back(MakeItem(L"d"));
  EXPECT_EQ(list_.Count(), 4);
  EXPECT_EQ(list_.GetAt(3)->GetReviewID(), L"d");
}

}  // namespace
