// The sample host's editor as the component meets it: the seven "ED."
// commands sent over the bus, acting on a project folder on disk.
#include "sample-host/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_ids.h"
#include "host/editor_arguments.h"
#include "platform/bus/event_manager.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "support/temp_dir.h"

namespace vzhost {
namespace {

namespace fs = std::filesystem;
using ZUREDID::CDocumentText;

constexpr char kPage[] =
    "<!DOCTYPE html>\n<html><head><title>Setup</title></head>\n<body>\n"
    "<p>Mount the gauge on a post.</p>\n<p>Check the batteries every month.</p>\n"
    "</body></html>\n";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::wstring Wide(const fs::path& path) { return fw::FromUtf8(path.string()); }

// An annotation record as the component builds it: the bookmarks of a quote
// in the document's text.
rs::Annotation Record(const std::string& source, const std::wstring& id, const std::string& quote) {
  CDocumentText document;
  EXPECT_TRUE(document.Load(source));
  const std::size_t start = document.Text().find(fw::FromUtf8(quote));
  EXPECT_NE(start, std::wstring::npos) << quote;
  ZUREDID::Bookmark from;
  ZUREDID::Bookmark to;
  EXPECT_TRUE(document.BookmarkAt(start, ZUREDID::BoundarySide::kStart, &from));
  EXPECT_TRUE(document.BookmarkAt(start + quote.size(), ZUREDID::BoundarySide::kEnd, &to));
  return rs::Annotation(id, L"text", L"", L"Grace Hopper", from.data, from.offset, to.data,
                        to.offset);
}

// Remembers the documents the active-pane event named.
class PaneListener : public hsk::IEventReceiver {
 public:
  PaneListener() {
    hsk::CEventManager::m_pGlobalInstance->Register(hsk::kEventActivePodChanged, this);
  }
  ~PaneListener() override {
    hsk::CEventManager::m_pGlobalInstance->UnRegister(hsk::kEventActivePodChanged, this);
  }
  hsk::EventResult OnEvent(hsk::CEvent* event) override {
    if (auto* pane = dynamic_cast<hsk::CActivePodChangedEvent*>(event)) {
      shown.push_back(pane->GetPodName() + L":" + pane->GetFileName());
    }
    return hsk::kEventResultHandled;
  }
  bool IsValid() const override { return true; }
  std::vector<std::wstring> shown;
};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = fs::path(dir_.path()) / "project";
    save_ = fs::path(dir_.path()) / "saved";
    fs::create_directories(project_);
    fs::create_directories(save_);
    page_ = project_ / "chapters" / "setup.html";
    Write(page_, kPage);
    Restart();
  }

  // A new editor on the same project and cache file, as the next run of the
  // host makes one.
  void Restart() {
    editor_.reset();
    editor_ =
        std::make_unique<AnchorEditor>(console_, project_, save_, project_ / kAnchorCacheFile);
  }

  std::string LastDetail() const {
    const std::vector<EditorAction> actions = editor_->Actions();
    return actions.empty() ? std::string() : actions.back().detail;
  }

  // Sends an editor command; the editor's result. *argument stays readable
  // while *context lives.
  template <typename Argument>
  int Send(const wchar_t* name, std::unique_ptr<Argument> owned, Argument** argument) {
    *argument = owned.get();
    context_ = std::make_unique<hsk::CCommandContext>(name, owned.release());
    return hsk::CCommandManager::m_pGlobalInstance->DoCommand(*context_);
  }

  int AddAnnotations(const std::wstring& path, const std::string& content,
                     std::vector<rs::Annotation> annotations) {
    ed::CAnnotationsCommandArgument* argument = nullptr;
    return Send(ed::command_names::ADD_COMMENT_TO_ANNOTATION,
                std::make_unique<ed::CAnnotationsCommandArgument>(
                    Wide(project_), std::vector<ed::FileAnnotations>{{path, fw::FromUtf8(content),
                                                                      std::move(annotations)}}),
                &argument);
  }

  int OnAnnotation(const wchar_t* name, const std::wstring& path, const std::wstring& id) {
    ed::CAnnotationCommandArgument* argument = nullptr;
    const int result =
        Send(name, std::make_unique<ed::CAnnotationCommandArgument>(path, id), &argument);
    EXPECT_EQ(argument->documentPath, path);  // the document did not move
    return result;
  }

  std::vector<anchors::Anchor> Anchors() {
    std::vector<anchors::Anchor> found;
    EXPECT_TRUE(editor_->ReadAnchors(page_, &found, nullptr));
    return found;
  }

  std::string Covered(const std::wstring& id) {
    CDocumentText document;
    EXPECT_TRUE(document.LoadFile(Wide(page_)));
    anchors::Anchor anchor;
    if (!anchors::FindAnchor(document, id, &anchor)) return "(none)";
    return fw::ToUtf8(document.Text().substr(anchor.start, anchor.end - anchor.start));
  }

  vz_test::TempDir dir_;
  std::ostringstream out_;
  Console console_{out_, out_, false};
  fs::path project_;
  fs::path save_;
  fs::path page_;
  std::unique_ptr<AnchorEditor> editor_;
  std::unique_ptr<hsk::CCommandContext> context_;
};

TEST_F(EditorTest, PlacesEachAnnotationOnceAndNeverAgainAfterTheAuthorRemovedIt) {
  const std::vector<rs::Annotation> records = {Record(kPage, L"an-1", "on a post"),
                                               Record(kPage, L"an-2", "every month")};
  EXPECT_EQ(AddAnnotations(Wide(page_), kPage, records), 1);
  EXPECT_EQ(Covered(L"an-1"), "on a post");
  EXPECT_EQ(Covered(L"an-2"), "every month");

  // Told again (every refresh does): nothing is added twice.
  const std::string once = Read(page_);
  EXPECT_EQ(AddAnnotations(Wide(page_), kPage, records), 1);
  EXPECT_EQ(Read(page_), once);

  // The author deletes an-1's anchor by hand; the next refresh leaves it out.
  std::string edited = once;
  for (const std::string& mark : {anchors::StartMark(L"an-1"), anchors::EndMark(L"an-1")}) {
    edited.erase(edited.find(mark), mark.size());
  }
  Write(page_, edited);
  EXPECT_EQ(AddAnnotations(Wide(page_), kPage, records), 1);
  EXPECT_EQ(Covered(L"an-1"), "(none)");
  EXPECT_EQ(Anchors().size(), 1u);
}

// A notice of many documents has them read ahead, several at once; a
// document named by two records is read again for the second after the
// first placed its annotation there, so both are placed and neither undoes
// the other. The others are answered in order.
TEST_F(EditorTest, ManyDocumentsAtOnceAndOneOfThemTwice) {
  std::vector<ed::FileAnnotations> files;
  files.push_back({Wide(page_), fw::FromUtf8(kPage), {Record(kPage, L"an-1", "on a post")}});
  for (int i = 0; i < 10; ++i) {
    const fs::path other = project_ / ("other" + std::to_string(i) + ".html");
    Write(other, kPage);
    files.push_back({Wide(other),
                     fw::FromUtf8(kPage),
                     {Record(kPage, L"an-o" + std::to_wstring(i), "every month")}});
  }
  files.push_back({Wide(page_), fw::FromUtf8(kPage), {Record(kPage, L"an-2", "every month")}});
  files.push_back({L"../outside.html", fw::FromUtf8(kPage), {Record(kPage, L"an-3", "on a post")}});
  ed::CAnnotationsCommandArgument* argument = nullptr;
  EXPECT_EQ(
      Send(ed::command_names::ADD_COMMENT_TO_ANNOTATION,
           std::make_unique<ed::CAnnotationsCommandArgument>(Wide(project_), files), &argument),
      0)
      << "the document outside the project is refused";
  EXPECT_EQ(Covered(L"an-1"), "on a post");
  EXPECT_EQ(Covered(L"an-2"), "every month");
  const std::vector<EditorAction> actions = editor_->Actions();
  ASSERT_EQ(actions.size(), files.size());
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(actions[static_cast<std::size_t>(i) + 1].document,
              Wide(project_ / ("other" + std::to_string(i) + ".html")));
    EXPECT_EQ(actions[static_cast<std::size_t>(i) + 1].result, 1);
  }
  EXPECT_EQ(actions.back().result, 0);
  EXPECT_NE(actions.back().detail.find("refused"), std::string::npos) << actions.back().detail;
}

TEST_F(EditorTest, FindsTheQuoteWhereTheLocalDocumentMovedIt) {
  // The service's copy is the original; the author has written more since.
  std::string local = kPage;
  local.insert(local.find("Check"), "The logger runs on two cells. ");
  Write(page_, local);
  rs::Annotation insertion = Record(kPage, L"an-3", "");
  {
    // An insertion point: after "on a post", before the full stop.
    CDocumentText original;
    ASSERT_TRUE(original.Load(kPage));
    const std::size_t at = original.Text().find(L"a post") + 6;
    ZUREDID::Bookmark point;
    ASSERT_TRUE(original.BookmarkAt(at, ZUREDID::BoundarySide::kStart, &point));
    insertion.startData = insertion.endData = point.data;
    insertion.startOffset = insertion.endOffset = point.offset;
  }
  EXPECT_EQ(AddAnnotations(Wide(page_), kPage, {Record(kPage, L"an-2", "every month"), insertion}),
            1);
  EXPECT_EQ(Covered(L"an-2"), "every month");
  const std::string source = Read(page_);
  EXPECT_NE(
      source.find("on a post" + anchors::StartMark(L"an-3") + anchors::EndMark(L"an-3") + "."),
      std::string::npos)
      << source;
}

TEST_F(EditorTest, AnAnnotationAfterAnchoredOnesIsStillPlacedFromTheServicesCopy) {
  // an-1 is anchored already; the author then writes more before it.
  EXPECT_EQ(AddAnnotations(Wide(page_), kPage, {Record(kPage, L"an-1", "on a post")}), 1);
  std::string local = Read(page_);
  local.insert(local.find("Check"), "The logger runs on two cells. ");
  Write(page_, local);
  // The next notice names an-1 first, then a new one whose position is in
  // the service's copy, which no longer matches the local text.
  EXPECT_EQ(
      AddAnnotations(Wide(page_), kPage,
                     {Record(kPage, L"an-1", "on a post"), Record(kPage, L"an-2", "every month")}),
      1);
  EXPECT_EQ(Covered(L"an-1"), "on a post");
  EXPECT_EQ(Covered(L"an-2"), "every month");
  // Everything anchored: a service copy that is no document changes nothing.
  const std::string anchored = Read(page_);
  EXPECT_EQ(
      AddAnnotations(Wide(page_), "",
                     {Record(kPage, L"an-1", "on a post"), Record(kPage, L"an-2", "every month")}),
      1);
  EXPECT_EQ(Read(page_), anchored);
}

TEST_F(EditorTest, AnswersPositionsQuoteAndContextFromTheAnchors) {
  AddAnnotations(Wide(page_), kPage, {Record(kPage, L"an-2", "every month")});
  std::string local = Read(page_);
  local.insert(local.find("Check"), "Twice: ");
  Write(page_, local);

  ed::CGetCommentsCommandArgument* answer = nullptr;
  ASSERT_EQ(Send(ed::command_names::GET_COMMENTS_IN_FILE,
                 std::make_unique<ed::CGetCommentsCommandArgument>(Wide(page_)), &answer),
            1);
  ASSERT_EQ(answer->annotations.size(), 1u);
  const rs::Annotation& reported = answer->annotations[0];
  EXPECT_EQ(reported.id, L"an-2");
  // The positions are those of the edited text, in the document and in its
  // clean copy alike (the copy that is uploaded).
  CDocumentText document;
  ASSERT_TRUE(document.Load(local));
  CDocumentText clean;
  ASSERT_TRUE(clean.Load(anchors::CleanCopy(document)));
  for (const CDocumentText* text : {&document, &clean}) {
    std::size_t start = 0;
    std::size_t end = 0;
    ASSERT_TRUE(text->PositionOf(reported.startData, reported.startOffset, &start));
    ASSERT_TRUE(text->PositionOf(reported.endData, reported.endOffset, &end));
    EXPECT_EQ(text->Text().substr(start, end - start), L"every month");
  }
  const ZUREDID::AnchorTexts texts = ZUREDID::ReadEditorTexts(reported);
  EXPECT_EQ(texts.quote, L"every month");
  EXPECT_NE(texts.prefix.find(L"Twice: Check the batteries "), std::wstring::npos);
  EXPECT_EQ(texts.suffix.rfind(L".", 0), 0u);
  EXPECT_EQ(answer->text, fw::FromUtf8(local));
  EXPECT_TRUE(answer->flag);
}

TEST_F(EditorTest, ListsTheAnchorsOfEveryDocumentOrAnswersNothing) {
  AddAnnotations(Wide(page_), kPage,
                 {Record(kPage, L"an-1", "on a post"), Record(kPage, L"an-2", "every month")});
  const fs::path other = project_ / "index.html";
  Write(other, "<html><body><p>Nothing here.</p></body></html>");
  {
    ed::CAnnotationsCommandArgument* answer = nullptr;
    ASSERT_EQ(
        Send(ed::command_names::GET_COMMENTS_IN_FILES,
             std::make_unique<ed::CAnnotationsCommandArgument>(
                 Wide(project_), std::vector<ed::FileAnnotations>{{L"chapters/setup.html", L"", {}},
                                                                  {Wide(other), L"", {}}}),
             &answer),
        1);
    ASSERT_EQ(answer->files.size(), 2u);
    ASSERT_EQ(answer->files[0].annotations.size(), 2u);
    EXPECT_EQ(answer->files[0].annotations[0].id, L"an-1");
    EXPECT_EQ(answer->files[0].annotations[1].id, L"an-2");
    EXPECT_TRUE(answer->files[1].annotations.empty());
  }
  // A document that cannot be read would make all of its annotations look
  // deleted: no answer at all then.
  for (const std::wstring& path : {std::wstring(L"missing.html"), std::wstring()}) {
    ed::CAnnotationsCommandArgument* answer = nullptr;
    EXPECT_EQ(Send(ed::command_names::GET_COMMENTS_IN_FILES,
                   std::make_unique<ed::CAnnotationsCommandArgument>(
                       Wide(project_),
                       std::vector<ed::FileAnnotations>{{Wide(page_), L"", {}}, {path, L"", {}}}),
                   &answer),
              0);
    EXPECT_TRUE(answer->files[0].annotations.empty());
  }
}

TEST_F(EditorTest, SavesACleanCopyUnderItsProjectPath) {
  AddAnnotations(Wide(page_), kPage, {Record(kPage, L"an-2", "every month")});
  ASSERT_NE(Read(page_), kPage);
  ed::CDocumentCommandArgument* saved = nullptr;
  ASSERT_EQ(Send(ed::command_names::SAVE_AS_HTML,
                 std::make_unique<ed::CDocumentCommandArgument>(Wide(page_)), &saved),
            1);
  const fs::path copy = save_ / "chapters" / "setup.html";
  EXPECT_EQ(saved->outputText, Wide(copy));
  EXPECT_EQ(saved->documentPath, Wide(page_));
  EXPECT_EQ(Read(copy), kPage);
}

TEST_F(EditorTest, DeleteAcceptRejectAndSelectActOnTheAnchors) {
  AddAnnotations(Wide(page_), kPage,
                 {Record(kPage, L"an-1", "on a post"), Record(kPage, L"an-2", "every month"),
                  Record(kPage, L"an-3", "batteries")});
  // Accept (the receiver sends backslashes): the suggestion goes into the text.
  std::wstring backslashed = Wide(page_);
  std::replace(backslashed.begin(), backslashed.end(), L'/', L'\\');
  editor_->ExpectAccept(L"an-2", "replace", L"every week");
  EXPECT_EQ(OnAnnotation(ed::command_names::DELETE_ANNOTATION, backslashed, L"an-2"), 1);
  // Resolve: only the anchor goes.
  EXPECT_EQ(OnAnnotation(ed::command_names::DELETE_ANNOTATION, Wide(page_), L"an-1"), 1);
  CDocumentText document;
  ASSERT_TRUE(document.LoadFile(Wide(page_)));
  EXPECT_NE(document.Text().find(L"Mount the gauge on a post."), std::wstring::npos);
  EXPECT_NE(document.Text().find(L"batteries every week."), std::wstring::npos);

  PaneListener panes;
  EXPECT_EQ(OnAnnotation(ed::command_names::SELECT_ANNOTATION, Wide(page_), L"an-3"), 1);
  EXPECT_EQ(panes.shown, std::vector<std::wstring>{L"editor:" + Wide(page_)});
  EXPECT_NE(out_.str().find("chapters/setup.html, line 5, column"), std::string::npos)
      << out_.str();

  EXPECT_EQ(OnAnnotation(ed::command_names::REJECT_ANNOTATION, Wide(page_), L"an-3"), 1);
  EXPECT_TRUE(Anchors().empty());
  // Gone already: each answers 0 and changes nothing.
  const std::string before = Read(page_);
  for (const wchar_t* name :
       {ed::command_names::DELETE_ANNOTATION, ed::command_names::REJECT_ANNOTATION,
        ed::command_names::SELECT_ANNOTATION}) {
    EXPECT_EQ(OnAnnotation(name, Wide(page_), L"an-3"), 0) << fw::ToUtf8(name);
  }
  EXPECT_EQ(Read(page_), before);
}

TEST_F(EditorTest, ChangesNothingOutsideItsProjectFolder) {
  const fs::path outside = fs::path(dir_.path()) / "outside.html";
  Write(outside, kPage);
  fs::create_symlink(outside, project_ / "link.html");
  for (const std::wstring& path :
       {Wide(outside), std::wstring(L"../outside.html"), Wide(project_ / "link.html")}) {
    EXPECT_EQ(AddAnnotations(path, kPage, {Record(kPage, L"an-1", "on a post")}), 0)
        << fw::ToUtf8(path);
    ed::CDocumentCommandArgument* saved = nullptr;
    EXPECT_EQ(Send(ed::command_names::SAVE_AS_HTML,
                   std::make_unique<ed::CDocumentCommandArgument>(path), &saved),
              0);
    EXPECT_EQ(OnAnnotation(ed::command_names::DELETE_ANNOTATION, path, L"an-1"), 0);
  }
  EXPECT_EQ(Read(outside), kPage);
  EXPECT_TRUE(fs::is_empty(save_));

  // Nor through a link in the cache file's place.
  const fs::path notes = fs::path(dir_.path()) / "notes.txt";
  Write(notes, "keep me");
  fs::create_symlink(notes, project_ / kAnchorCacheFile);
  Restart();
  EXPECT_EQ(AddAnnotations(Wide(page_), kPage, {Record(kPage, L"an-1", "on a post")}), 1);
  EXPECT_EQ(Covered(L"an-1"), "on a post");
  EXPECT_EQ(Read(notes), "keep me");
}

// The next run answers from what the last one found only while the bytes
// are the same; any change to the document, the service's copy or the cache
// file means a fresh parse.
TEST_F(EditorTest, ANewRunNeverAnswersFromWhatNoLongerHolds) {
  const std::vector<rs::Annotation> records = {Record(kPage, L"an-1", "on a post"),
                                               Record(kPage, L"an-2", "every month")};
  const fs::path cache = project_ / kAnchorCacheFile;
  const std::string liar =
      "{\"format\":2,\"program\":\"0.0.0-other\",\"documents\":{\"chapters/setup.html\":"
      "{\"key\":\"" +
      AnchorCache::Fingerprint(kPage) +
      "\",\"anchored\":[\"an-1\",\"an-2\"],\"placed\":[\"an-1\",\"an-2\"],"
      "\"reference\":\"\",\"unplaced\":{}}}}";
  struct Case {
    const char* what;
    std::function<void(const std::string& anchored)> change;
  };
  const std::vector<Case> cases = {
      {"the document went back to its first text",
       [&](const std::string&) { Write(page_, kPage); }},
      {"the cache file is damaged",
       [&](const std::string&) {
         Write(page_, kPage);
         Write(cache, "{\"format\":2,\"documents\":{\"chapters/setup.html\":");
       }},
      {"the cache file was written by another version",
       [&](const std::string&) {
         Write(page_, kPage);
         Write(cache, liar);
       }},
      {"the document was removed and written again",
       [&](const std::string&) {
         fs::remove(page_);
         EXPECT_EQ(AddAnnotations(Wide(page_), kPage, records), 0);
         EXPECT_EQ(LastDetail(), "cannot read the document");
         Restart();
         Write(page_, kPage);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(page_, kPage);
    fs::remove(cache);
    Restart();
    ASSERT_EQ(AddAnnotations(Wide(page_), kPage, records), 1);
    const std::string anchored = Read(page_);
    // Unchanged: the same answer, the document untouched.
    Restart();
    EXPECT_EQ(AddAnnotations(Wide(page_), kPage, records), 1);
    EXPECT_EQ(LastDetail(), "an-1, an-2 already anchored");
    EXPECT_EQ(Read(page_), anchored);

    c.change(anchored);
    Restart();
    EXPECT_EQ(AddAnnotations(Wide(page_), kPage, records), 1);
    EXPECT_EQ(LastDetail(), "placed an-1, an-2");
    EXPECT_EQ(Covered(L"an-1"), "on a post");
    EXPECT_EQ(Covered(L"an-2"), "every month");
    web::json::value written;
    EXPECT_TRUE(fw::ParseJson(Read(cache), &written) && written.is_object()) << Read(cache);
  }

  // The same size with other bytes: an-1's marks gone by hand, the room
  // they took filled with blanks. The ledger still lists it.
  std::string edited = Read(page_);
  std::size_t removed = 0;
  for (const std::string& mark : {anchors::StartMark(L"an-1"), anchors::EndMark(L"an-1")}) {
    edited.erase(edited.find(mark), mark.size());
    removed += mark.size();
  }
  edited.insert(edited.find("</body>"), std::string(removed, ' '));
  ASSERT_EQ(edited.size(), Read(page_).size());
  Write(page_, edited);
  Restart();
  EXPECT_EQ(AddAnnotations(Wide(page_), kPage, records), 1);
  EXPECT_EQ(LastDetail(), "an-2 already anchored; an-1 left out (anchor removed)");
  EXPECT_EQ(Read(page_), edited);
}

TEST_F(EditorTest, AnAnnotationThatCouldNotBePlacedIsTriedAgainWhenTheServicesCopyChanges) {
  // Its bookmarks lead nowhere in a copy of one paragraph.
  const std::string shortCopy = "<html><body><p>Mount it.</p></body></html>";
  const std::vector<rs::Annotation> records = {Record(kPage, L"an-2", "every month")};
  for (int run = 0; run < 2; ++run) {
    Restart();
    EXPECT_EQ(AddAnnotations(Wide(page_), shortCopy, records), 1);
    EXPECT_EQ(LastDetail(), "an-2 not placed (their position is not in the service's copy)");
    EXPECT_EQ(Read(page_), kPage);
  }
  // The full copy: now it is placed.
  Restart();
  EXPECT_EQ(AddAnnotations(Wide(page_), kPage, records), 1);
  EXPECT_EQ(LastDetail(), "placed an-2");
  EXPECT_EQ(Covered(L"an-2"), "every month");
}

}  // namespace
}  // namespace vzhost
