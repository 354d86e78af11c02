/*
 * Checks which fields a command argument keeps when it is cloned, and how a receiver's answer
 * travels back to the sender. CloneAs copies an argument through its base class and returns the
 * typed clone, whose fields the tests compare. The wn arguments carry over what they were given,
 * while the ed arguments copy the sender's input and reset the output fields. The last test
 * registers a receiver with the global command manager, sends a command and reads the changed
 * argument from the context.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/arguments.h"
#include "host/command_ids.h"
#include "host/editor_arguments.h"

namespace {

// Clones through the base class, as the bus does, and checks the type.
template <class T>
std::unique_ptr<T> CloneAs(const T& original) {
  const hsk::CCommandArgument& base = original;
  std::unique_ptr<hsk::CCommandArgument> copy(base.Clone());
  // These checks cannot be ASSERTs, which need a function returning void. The code runs on after a
  // failure: dynamic_cast of null gives null, and the caller's ASSERT_TRUE then stops the test.
  EXPECT_NE(copy.get(), nullptr);
  EXPECT_NE(copy.get(), &base);
  T* typed = dynamic_cast<T*>(copy.get());
  EXPECT_NE(typed, nullptr);
  // Ownership passes to the typed pointer only when the cast succeeded; without the release both
  // pointers would delete the same object. On a wrong type, copy keeps the clone and frees it on
  // return.
  if (typed != nullptr) copy.release();
  return std::unique_ptr<T>(typed);
}

rs::Annotation SampleAnnotation(const wchar_t* id) {
  return rs::Annotation(id, L"text", L"20240101120000+0100", L"Ann Reviewer", {1, 2}, 3, {4}, 5);
}

TEST(ReviewArgumentClone, DataChangeCopiesTheValueDeeply) {
  web::json::value items = web::json::value::array();
  items[0] = web::json::value::string("item-1");
  wn::CVuvuzaZedodDataChangeArgument original(items);
  auto copy = CloneAs(original);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->data, items);
  // Writing index 1 grows the original's array from one element to two, so a clone sharing that
  // array would report size 2 below.
  original.data[1] = web::json::value::number(2);  // the clone does not share the value
  EXPECT_EQ(copy->data.size(), 1u);

  wn::CVuvuzaZedodDataChangeArgument empty;
  EXPECT_TRUE(empty.data.is_null());
}

TEST(ReviewArgumentClone, ReviewItemChangeCopiesTheItem) {
  web::json::value item = web::json::value::object();
  item["id"] = web::json::value::string("ri-7");
  wn::CReviewItemChangeArgument original(item);
  auto copy = CloneAs(original);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->reviewItem, item);
}

TEST(ReviewArgumentClone, HostMadeArgumentsCopyEveryField) {
  {
    // The flags differ so that a Clone which swapped them would fail. The original is a temporary,
    // gone after this statement, so the clone has to stand on its own.
    auto copy = CloneAs(wn::CNotifyReviewChangeArgument(false, true));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->notifyReviews);
    EXPECT_TRUE(copy->notifyReviewItems);
  }
  {
    auto copy = CloneAs(wn::CUpdateReviewArgument(L"r-1", L"ri-2"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->reviewId, L"r-1");
    EXPECT_EQ(copy->reviewItemId, L"ri-2");
  }
  {
    // The third argument can be left out, so a value is passed here to show that Clone carries it
    // along.
    auto copy = CloneAs(wn::CAnnotationArgument(L"a-3", L"docs\\a.html", 9));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->hostValue, 9);
    EXPECT_EQ(copy->annotationId, L"a-3");
    EXPECT_EQ(copy->documentPath, L"docs\\a.html");
  }
  {
    auto copy = CloneAs(wn::CAddCommentToAnnotationArgument(L"a-4", L"Agreed."));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->annotationId, L"a-4");
    EXPECT_EQ(copy->text, L"Agreed.");
  }
}

TEST(EditorArgumentClone, AnnotationCommandStartsTheEditorsFieldsAfresh) {
  ed::CAnnotationCommandArgument original(L"C:\\docs\\a.html", L"a-1");
  EXPECT_FALSE(original.editorFlag);
  EXPECT_TRUE(original.editorText.empty());
  // The output fields get non-default values first; otherwise a Clone that copied them would look
  // the same as one that resets them. The path is changed as well, to show that the clone takes
  // its current value and not the constructor's.
  original.editorFlag = true;
  original.editorText = L"filled by the editor";
  original.documentPath = L"C:\\docs\\moved.html";

  auto copy = CloneAs(original);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->documentPath, L"C:\\docs\\moved.html");
  EXPECT_EQ(copy->annotationId, L"a-1");
  EXPECT_FALSE(copy->editorFlag);
  EXPECT_TRUE(copy->editorText.empty());
}

TEST(EditorArgumentClone, AnnotationsCommandCopiesFolderAndRecords) {
  // The second record has no content and no annotations, and must still arrive as a record of its
  // own.
  std::vector<ed::FileAnnotations> records = {
      {L"a.html", L"<p>a</p>", {SampleAnnotation(L"x"), SampleAnnotation(L"y")}},
      {L"b.html", L"", {}},
  };
  ed::CAnnotationsCommandArgument original(L"/store", records);
  records.clear();  // the argument made its own copy
  ASSERT_EQ(original.files.size(), 2u);
  original.editorFlag = true;

  auto copy = CloneAs(original);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->storeFolder, L"/store");
  ASSERT_EQ(copy->files.size(), 2u);
  EXPECT_EQ(copy->files[0].documentPath, L"a.html");
  EXPECT_EQ(copy->files[0].content, L"<p>a</p>");
  ASSERT_EQ(copy->files[0].annotations.size(), 2u);
  EXPECT_EQ(copy->files[0].annotations[1].id, L"y");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(copy->files[0].annotations[0].startData, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(copy->files[1].documentPath, L"b.html");
  EXPECT_FALSE(copy->editorFlag);
}

TEST(EditorArgumentClone, DocumentAndGetCommentsCopyThePathOnly) {
  ed::CDocumentCommandArgument document(L"a.html");
  EXPECT_TRUE(document.outputText.empty());
  EXPECT_FALSE(document.editorFlag);
  document.outputText = L"<html></html>";
  document.editorFlag = true;
  auto document_copy = CloneAs(document);
  ASSERT_TRUE(document_copy);
  EXPECT_EQ(document_copy->documentPath, L"a.html");
  EXPECT_TRUE(document_copy->outputText.empty());
  EXPECT_FALSE(document_copy->editorFlag);

  ed::CGetCommentsCommandArgument comments(L"b.html");
  EXPECT_TRUE(comments.annotations.empty());
  EXPECT_TRUE(comments.text.empty());
  EXPECT_FALSE(comments.flag);
  EXPECT_EQ(comments.editorByte, 0);
  comments.annotations.push_back(SampleAnnotation(L"z"));
  comments.text = L"html";
  comments.flag = true;
  comments.editorByte = 7;
  auto comments_copy = CloneAs(comments);
  ASSERT_TRUE(comments_copy);
  EXPECT_EQ(comments_copy->documentPath, L"b.html");
  EXPECT_TRUE(comments_copy->annotations.empty());
  EXPECT_TRUE(comments_copy->text.empty());
  EXPECT_FALSE(comments_copy->flag);
  EXPECT_EQ(comments_copy->editorByte, 0);
}

// The editor's answer reaches the sender through the argument the context
// owns; a receiver fills it the way the host's editor does.
TEST(EditorArgument, SenderReadsWhatTheEditorWrote) {
  class FakeEditor : public hsk::ICommandReceiver {
   public:
    int DoCommand(hsk::CCommandContext& context) override {
      auto* argument = dynamic_cast<ed::CDocumentCommandArgument*>(context.GetArgument());
      if (argument == nullptr) return 0;
      argument->outputText = L"<html>saved</html>";
      argument->documentPath = L"renamed.html";
      return 1;
    }
    int CanDoCommand(hsk::CCommandContext&) override { return 1; }
  } editor;
  hsk::CCommandManager& manager = *hsk::CCommandManager::m_pGlobalInstance;
  // The id is looked up from the same name the context is built with below, which is how the
  // command finds this receiver.
  const hsk::CCommandId id = manager.GetCommandID(ed::command_names::SAVE_AS_HTML);
  manager.Register(id, &editor);

  hsk::CCommandContext context(ed::command_names::SAVE_AS_HTML);
  context.SetArgument(new ed::CDocumentCommandArgument(L"a.html"));
  ASSERT_EQ(manager.DoCommand(context), 1);
  // The argument is fetched from the context again, so these checks hold only if the receiver
  // worked on that very object and not on a clone. The static_cast relies on the type set above.
  auto* answer = static_cast<ed::CDocumentCommandArgument*>(context.GetArgument());
  EXPECT_EQ(answer->outputText, L"<html>saved</html>");
  EXPECT_EQ(answer->documentPath, L"renamed.html");

  // The receiver is a local object registered by address, while the manager is global, so it is
  // taken out before the scope ends.
  manager.UnRegister(id, &editor);
}

}  // namespace
