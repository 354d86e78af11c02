/*
 * Checks the plain data records: what they hold after construction, and what copying and moving do
 * to them. Nothing is converted here; each test builds a record and looks at its fields directly.
 * The defaults matter because other code fills only some fields and leaves the rest as
 * constructed.
 */
#include <gtest/gtest.h>

#include <utility>

#include "model/annotation.h"
#include "model/editor_annotation.h"
#include "platform/utility/review_records.h"

namespace {

using wn::api::data::Annotation;
using wn::api::data::Comment;

// Replies differ only in their id, so the checks after copying can tell whether order and content
// survived.
Comment MakeReply(const wchar_t* id) {
  Comment reply;
  reply.id = id;
  reply.text = L"reply text";
  reply.createdBy.firstName = L"Ada";
  return reply;
}

TEST(ServiceAnnotation, DefaultIsEmpty) {
  const Annotation record;
  EXPECT_TRUE(record.id.empty());
  EXPECT_TRUE(record.createdBy.firstName.empty());
  EXPECT_TRUE(record.bookmark.startData.empty());
  EXPECT_EQ(record.bookmark.startOffset, 0);
  EXPECT_EQ(record.bookmark.endOffset, 0);
  EXPECT_EQ(record.auxValue1, 0);
  EXPECT_EQ(record.auxValue2, 0);
  EXPECT_FALSE(record.resolved);
  EXPECT_TRUE(record.comments.empty());
  EXPECT_TRUE(record.reviewItemId.empty());
}

TEST(ServiceAnnotation, CopyIsDeepAndMoveEmptiesTheSource) {
  Annotation source;
  source.id = L"a1";
  source.type = L"insert";
  source.resolved = true;
  source.auxText = L"aux";
  source.auxValue1 = 4;
  source.bookmark.startData = {1, 2, 3};
  source.comments = {MakeReply(L"c1"), MakeReply(L"c2"), MakeReply(L"c3")};

  // Changes the copy in three ways: a reply's text, the number of replies and a bookmark entry. If
  // the two records shared any of this, the source would show 2 replies or a 9 in place of the 1.
  Annotation copy = source;
  copy.comments[0].text = L"changed";
  copy.comments.pop_back();
  copy.bookmark.startData[0] = 9;
  ASSERT_EQ(source.comments.size(), 3u);
  EXPECT_EQ(source.comments[0].id, L"c1");
  EXPECT_EQ(source.comments[1].id, L"c2");
  EXPECT_EQ(source.comments[2].id, L"c3");
  EXPECT_EQ(source.comments[0].text, L"reply text");
  EXPECT_EQ(source.bookmark.startData[0], 1);
  EXPECT_EQ(copy.auxText, L"aux");
  EXPECT_EQ(copy.auxValue1, 4);

  // The standard leaves a moved-from string valid but with unspecified content. The record
  // promises more: its texts and lists are empty afterwards.
  Annotation moved = std::move(source);
  EXPECT_EQ(moved.id, L"a1");
  EXPECT_EQ(moved.comments.size(), 3u);
  EXPECT_TRUE(moved.resolved);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is the contract.
  EXPECT_TRUE(source.id.empty());
  EXPECT_TRUE(source.type.empty());
  EXPECT_TRUE(source.comments.empty());
  EXPECT_TRUE(source.bookmark.startData.empty());
}

TEST(EditorAnnotation, ValueConstructorLeavesEditorFieldsEmpty) {
  // The start list and offset come before the end list and offset. The offsets 4 and 6 differ, so
  // swapping them would be noticed.
  const rs::Annotation record(L"id", L"text", L"20240101120000-0000", L"Ada Lovelace", {1, 2, 3}, 4,
                              {5}, 6);
  EXPECT_EQ(record.editorValue, 0);
  EXPECT_TRUE(record.editorText1.empty());
  EXPECT_TRUE(record.editorText2.empty());
  EXPECT_EQ(record.created, L"20240101120000-0000");
  EXPECT_EQ(record.startOffset, 4);
  EXPECT_EQ(record.endOffset, 6);

  rs::Annotation copy = record;
  copy.startData[0] = 9;
  EXPECT_EQ(record.startData, (std::vector<std::int32_t>{1, 2, 3}));
}

// Two defaults of an upload are not empty or zero: the content type is "text/html" and flag is
// true. A caller that wants something else must set them.
TEST(RequestRecords, ConstructionDefaults) {
  const wn::UploadData upload;
  EXPECT_TRUE(upload.files.empty());
  EXPECT_TRUE(upload.baseFolder.empty());
  EXPECT_EQ(upload.contentType, "text/html");
  EXPECT_TRUE(upload.name.empty());
  EXPECT_TRUE(upload.flag);
  EXPECT_TRUE(upload.extraText.empty());

  const wn::ProjectFile file;
  EXPECT_FALSE(file.inReview);
  EXPECT_TRUE(file.localPath.empty());

  const wn::ReviewData review;
  EXPECT_EQ(review.time, 0);
  EXPECT_TRUE(review.uploadedFiles.empty());

  const wn::api::data::RevieweCart cart;
  EXPECT_TRUE(cart.items.empty());
  EXPECT_TRUE(cart.reviewers.empty());
}

}  // namespace
