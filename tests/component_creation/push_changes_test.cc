// Pushing local changes against the local review service, with a test
// editor on the bus: new versions for the client codes, annotation
// positions, moved documents, failures and refused subject ids.
#include <cpprest/json.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "component_creation/creation_fixture.h"
#include "platform/client/client.h"
#include "platform/utility/zuredid.h"

namespace vz_test {
namespace {

using web::json::value;
namespace fs = std::filesystem;

// The version the reviewers saw, and the author's edit of it: a paragraph
// added before the annotated word and the editor's anchor left in the file
// as a processing instruction.
const char kVersion1[] =
    "<html><head><title>T</title></head><body><p>Hello <b>big</b> world</p></body></html>";
// The added paragraph moves the annotated one from body child 0 to body child 1, so a position
// taken in version 1 no longer leads to "big" here.
const char kEdited[] =
    "<html><head><title>T</title></head><body><p>Some text added before it all.</p>"
    "<p>Hello <?anchor an?><b>big</b> world</p></body></html>";
// What the "sv" editor saves: the edit without anchors, and one word more.
const char kSaved[] =
    "<html><head><title>T</title></head><body><p>Saved intro.</p>"
    "<p>Hello there <b>big</b> world</p></body></html>";

// Belongs with Seed's default localName: the part after the slash is the name of the file written
// into the project folder.
const char kSubject[] = "review_upload_seed/ch3.html";
const char kMessageUpdated[] = "MessageBox 'The review item is updated at server.' '' 64";

// Tests call Start, then Seed, then Push. Seed stores the ids the service gave out, and Push,
// PushRoutes and ServiceBookmark build on them, so they mean nothing before Seed has succeeded.
class PushTest : public CreationTest {
 protected:
  // Seeds a review with one item showing version 1 of the document, a
  // reviewer's annotation on "big", the store's document as edited, and the
  // panel's choice of that item. The editor reports the annotation at its
  // version 1 position with its quote and context.
  void Seed(const std::string& subject = kSubject, const std::string& localName = "ch3.html") {
    // Needs Start to have run, since service() and component() have nothing to return before it.
    // The seeded content becomes version 1 of the subject, which is why the tests look for a first
    // push at version 2.
    vz::service::SeedReview seed;
    seed.description = "Manual, first pass";
    seed.project_path = Narrow(kProjectPath);
    vz::service::SeedItem item;
    item.subject_id = subject;
    item.local_path = Narrow(ProjectFolder()) + "/" + localName;
    item.file_label = "Chapter 3";
    item.content = kVersion1;
    seed.items.push_back(item);
    const vz::service::Reply seeded = service().SeedReviewWithItems(seed);
    ASSERT_TRUE(seeded.ok());
    reviewId_ = seeded.body.at("review").at("id").as_string();
    itemId_ = seeded.body.at("items").at(0).at("id").as_string();
    subject_ = subject;
    localPath_ = Wide(item.local_path);

    // Version 1 has no child 9 at the top level, so this position is unlike the ones the tests
    // expect. When a test later finds the right position on the service, the push must have
    // written it.
    vz::service::Bookmark nowhere;
    nowhere.start_data = {9};
    nowhere.end_data = {9};
    const vz::service::Reply added =
        service().AddAnnotation(itemId_, "comment", "Too strong?", "big", nowhere);
    ASSERT_TRUE(added.ok());
    annotationId_ = added.id();

    WriteProjectFile(localName, kEdited);
    // Pushing the active document or all documents works on the review chosen here; Push itself
    // names its item directly.
    component().SetFilteredReviewData(Wide(reviewId_), Wide(itemId_));

    rs::Annotation reported;
    reported.id = Wide(annotationId_);
    reported.text = L"Too strong?";
    // Child indexes counted from zero below html in version 1: body is 1, its paragraph 0, the b
    // element 1 and its text 0. Offsets 0 to 3 then cover "big".
    reported.startData = {1, 0, 1, 0};
    reported.startOffset = 0;
    reported.endData = {1, 0, 1, 0};
    reported.endOffset = 3;
    // Prefix, quote and suffix together spell "Hello big world", the whole annotated paragraph of
    // version 1. They are what is left to find the word by once the indexes above are out of date.
    ZUREDID::AnchorTexts texts;
    texts.quote = L"big";
    texts.prefix = L"Hello ";
    texts.suffix = L" world";
    ZUREDID::WriteEditorTexts(texts, &reported);
    editor_.annotations = {reported};
    // Lies outside the project folder and holds bytes that differ from the store's document, so an
    // upload equal to kSaved can have come from nowhere but this folder.
    editor_.saveFolder = Outside() / "saved";
    editor_.saveRelative = "ch3.html";
    editor_.saveContent = kSaved;
    // Empties the log so that RequestLines starts with the first request of the push.
    service().ClearRequests();
  }

  // The path, item and subject are those of the last Seed; tests that need another subject call
  // the component directly.
  bool Push(const std::wstring& message = L"Content Updated") {
    return component().SyncReviewItemToServer(message, localPath_, Wide(itemId_), Wide(subject_));
  }

  // The bookmark the service holds for the annotation.
  value ServiceBookmark() { return service().annotation(annotationId_).at("data").at("bookmark"); }

  // Where "big" stands in the HTML text, as computed bookmarks.
  static value BookmarkOfBig(const std::string& html) {
    ZUREDID::CDocumentText document;
    EXPECT_TRUE(document.Load(html));
    // Takes the first match, which is enough because "big" stands once in each of the test
    // documents.
    const std::size_t start = document.Text().find(L"big");
    EXPECT_NE(start, std::wstring::npos);
    ZUREDID::Bookmark from, to;
    // A place between two text nodes can be written as the end of one or the start of the next.
    // Asking for the start side here and the end side below keeps both ends inside the node of
    // "big", the form the comparison needs.
    EXPECT_TRUE(document.BookmarkAt(start, ZUREDID::BoundarySide::kStart, &from));
    EXPECT_TRUE(document.BookmarkAt(start + 3, ZUREDID::BoundarySide::kEnd, &to));
    value bookmark = value::object();
    bookmark["start_data"] = value::array();
    // Writing to index i makes the JSON array grow, so elements are filled in order without
    // setting a size first.
    for (std::size_t i = 0; i < from.data.size(); ++i) bookmark["start_data"][i] = from.data[i];
    bookmark["start_offset"] = from.offset;
    bookmark["end_data"] = value::array();
    for (std::size_t i = 0; i < to.data.size(); ++i) bookmark["end_data"][i] = to.data[i];
    bookmark["end_offset"] = to.offset;
    return bookmark;
  }

  // The requests of a full push in the order they are sent: five, or six when the document has
  // moved and its new path is sent right after the checkout. The failure tests cut this list by
  // position, so the order matters to them as well.
  std::vector<std::string> PushRoutes(bool withLocalPath = false) const {
    const std::string item = "/api/v1/review-items/" + itemId_;
    std::vector<std::string> routes = {"POST " + item + "/checkout"};
    if (withLocalPath) routes.push_back("PATCH " + item);
    routes.insert(routes.end(),
                  {"POST " + item + "/checkin", "GET /api/v1/files/latest", "PATCH " + item,
                   "PUT /api/v1/annotations/" + annotationId_ + "/bookmark"});
    return routes;
  }

  value RequestBody(const std::string& route, std::size_t nth = 0) {
    for (const auto& request : service().requests()) {
      // The counter goes down on matching routes alone, because && skips it for the others. With
      // nth 1 the first match lowers it to 0 and the second match is returned; with too few
      // matches the result is null.
      if (RequestRoute(request) == route && nth-- == 0) return value::parse(request.body);
    }
    return value::null();
  }

  // Lies below the HOME folder of the whole run and so outlives a single test. The tests that look
  // at it remove it first.
  fs::path KdFolder() const { return HomeFolder() / "Appdata/Local/Temp/KDReview"; }

  // The editor answers these two commands: saving a document as HTML and listing the annotations
  // of a file.
  TestEditor editor_{{ed::command_names::SAVE_AS_HTML, ed::command_names::GET_COMMENTS_IN_FILE}};
  std::string reviewId_;
  std::string itemId_;
  std::string annotationId_;
  std::string subject_;
  std::wstring localPath_;
};

// ---- The three ways of preparing the document -----------------------------------

TEST_F(PushTest, KdUploadsACopyWithoutInstructionsAndMovesTheAnnotation) {
  Start(L"kd");
  Seed();
  fs::remove_all(KdFolder());
  // A leftover in the folder; its absence after the push shows that the folder was emptied before
  // the new copy was written.
  WriteFile(KdFolder() / "stale.html", "from an earlier sync");

  ASSERT_TRUE(Push());
  EXPECT_EQ(RequestLines(), PushRoutes());
  EXPECT_EQ(RequestBody("POST /api/v1/review-items/" + itemId_ + "/checkin").at("message"),
            value::string("Content Updated"));

  // The store's document got its ids and keeps its anchor; the uploaded
  // copy has the ids and no processing instruction.
  const std::string stored = ReadBytes(Project() / "ch3.html");
  // The ids are written into the store's document, but its processing instruction has to survive
  // there; it is dropped from the uploaded copy alone.
  EXPECT_NE(stored.find("<?anchor an?>"), std::string::npos);
  EXPECT_NE(stored.find(" id=\"vz-"), std::string::npos);
  ASSERT_EQ(service().version_count(subject_), 2u);
  const std::string uploaded = *service().file_bytes(subject_, 2);
  EXPECT_EQ(uploaded.find("<?"), std::string::npos);
  EXPECT_NE(uploaded.find(" id=\"vz-"), std::string::npos);
  // The service received the temporary copy byte for byte, so the file left in the folder can
  // stand for the upload.
  EXPECT_EQ(uploaded, ReadBytes(KdFolder() / "ch3.html"));
  EXPECT_FALSE(fs::exists(KdFolder() / "stale.html"));

  EXPECT_EQ(service().review_item(itemId_).at("data").at("version").as_string(), "2");
  EXPECT_EQ(ServiceBookmark(), BookmarkOfBig(uploaded));
  // Guards against the check above passing by accident: the new position must differ from the one
  // the editor reported, as the added paragraph shifted the indexes.
  EXPECT_NE(ServiceBookmark().at("start_data"), value::parse("[1,0,1,0]"));
  EXPECT_EQ(editor_.commentPaths(), std::vector<std::wstring>{localPath_});
  // For "kd" the editor is asked for annotations but not for a saved document.
  EXPECT_TRUE(editor_.savePaths().empty());
  EXPECT_EQ(MessageBoxes(), std::vector<std::string>{kMessageUpdated});
}

TEST_F(PushTest, KdTemporaryFolderThatIsALinkIsRemovedNotItsTarget) {
  Start(L"kd");
  Seed();
  fs::remove_all(KdFolder());
  // Creating the link fails when its parent folder is missing, and an earlier test may not have
  // made it.
  fs::create_directories(KdFolder().parent_path());
  const fs::path target = Outside() / "elsewhere";
  WriteFile(target / "keep.txt", "keep me");
  fs::create_directory_symlink(target, KdFolder());

  ASSERT_TRUE(Push());
  // The link has been replaced by a real folder. Emptying through the link would have deleted
  // keep.txt, and writing through it would have left ch3.html in the target.
  EXPECT_FALSE(fs::is_symlink(KdFolder()));
  EXPECT_TRUE(fs::is_directory(KdFolder()));
  EXPECT_EQ(ReadBytes(target / "keep.txt"), "keep me");
  EXPECT_FALSE(fs::exists(target / "ch3.html"));
}

TEST_F(PushTest, SvUploadsWhatTheEditorSavedAndReportsAMovedDocument) {
  // The moved case stands last because it changes the path held by the service, which the other
  // two cases expect to find unchanged.
  const struct {
    const char* name;
    std::optional<std::wstring> reported;  // after the project folder
    bool moved;
  } cases[] = {
      {"same path", std::nullopt, false},
      {"letter case only", L"/CH3.HTML", false},
      {"moved", L"/moved/ch3.html", true},
  };
  Start(L"sv");
  Seed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor_.reportedPath.reset();
    if (c.reported) editor_.reportedPath = ProjectFolder() + *c.reported;
    service().ClearRequests();
    // All cases push the same seeded item, so versions add up over the loop: 1 before the first
    // case, 4 after the last. The checks therefore count from the value read here.
    const std::size_t before = service().version_count(subject_);
    ASSERT_TRUE(Push());
    // A path that differs in letter case alone is no move and sends no extra request.
    EXPECT_EQ(RequestLines(), PushRoutes(c.moved));
    EXPECT_EQ(editor_.savePaths().back(), localPath_);

    // The saved file was uploaded from the folder the editor saved into.
    ASSERT_EQ(service().version_count(subject_), before + 1);
    const std::string uploaded = *service().file_bytes(subject_, before + 1);
    EXPECT_EQ(uploaded, kSaved);
    EXPECT_EQ(ServiceBookmark(), BookmarkOfBig(uploaded));
    const std::string onService =
        service().review_item(itemId_).at("data").at("local_path").as_string();
    EXPECT_EQ(onService,
              c.moved ? Narrow(ProjectFolder()) + "/moved/ch3.html" : Narrow(localPath_));
  }
  // Unlike "kd", this way writes no ids into the store's document.
  EXPECT_EQ(ReadBytes(Project() / "ch3.html"), kEdited);
  EXPECT_EQ(MessageBoxes().size(), 3u);
}

// Any other client code, "KD" and "kd" with more letters among them,
// prepares nothing: the store's document goes up as it is, and the
// annotations go up where the editor put them.
class OtherClientCodeTest : public PushTest,
                            public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(OtherClientCodeTest, UploadsTheStoreDocumentAsItIs) {
  // The codes are compared exactly: "KD" and "Sv" differ from the known ones in case, "kdx" in
  // length, and the empty code matches neither.
  Start(GetParam());
  Seed();
  fs::remove_all(KdFolder());
  ASSERT_TRUE(Push());
  EXPECT_EQ(RequestLines(), PushRoutes());
  // Compares the optional itself, so a version that does not exist fails the check instead of
  // being dereferenced.
  EXPECT_EQ(service().file_bytes(subject_, 2), kEdited);
  EXPECT_TRUE(editor_.savePaths().empty());
  EXPECT_FALSE(fs::exists(KdFolder()));
  // Still the version 1 position, although the uploaded document has the added paragraph: without
  // preparation nothing is recomputed.
  EXPECT_EQ(ServiceBookmark(), value::parse(R"({"start_data":[1,0,1,0],"start_offset":0,)"
                                            R"("end_data":[1,0,1,0],"end_offset":3})"));
  EXPECT_EQ(MessageBoxes(), std::vector<std::string>{kMessageUpdated});
}

INSTANTIATE_TEST_SUITE_P(Codes, OtherClientCodeTest,
                         ::testing::Values(L"KD", L"kdx", L"Sv", L"word", L""));

TEST_F(PushTest, SubjectIdWithoutSlashIsPrefixAndPathAtOnce) {
  Start(L"other");
  Seed("ch3.html");
  ASSERT_TRUE(Push());
  const value checkout = RequestBody("POST /api/v1/review-items/" + itemId_ + "/checkout");
  EXPECT_EQ(checkout.at("name").as_string(), "ch3.html");
  EXPECT_EQ(checkout.at("files"), value::parse(R"(["ch3.html"])"));
  // The upload name and the file path are joined again on the service. Both are "ch3.html" here,
  // so the push creates a new file at version 1 rather than version 2 of the seeded one.
  EXPECT_EQ(service().version_count("ch3.html/ch3.html"), 1u);
}

// ---- Failures ----------------------------------------------------------------------

TEST_F(PushTest, EachFailingServiceStepEndsThePushWithFalse) {
  Start(L"kd");
  Seed();
  const std::vector<std::string> all = PushRoutes();
  // Each round fails one request further on. With failing at 3, checkout and checkin pass, the
  // request for the latest file fails, and the log holds exactly these three routes. No request
  // after a failure gives the item back, so later rounds also show that it can be checked out
  // again.
  for (int failing = 1; failing <= 5; ++failing) {
    SCOPED_TRACE(failing);
    service().ClearRequests();
    vz::service::Faults faults;
    faults.fail_nth = failing;
    service().SetFaults(faults);
    const std::size_t boxes = MessageBoxes().size();
    const bool pushed = Push();
    // The annotation positions' statuses are not looked at.
    EXPECT_EQ(pushed, failing == 5);
    // The failing request is logged too, so the expected list includes it and ends there.
    const std::vector<std::string> expected(all.begin(), all.begin() + failing);
    EXPECT_EQ(RequestLines(), expected);
    EXPECT_EQ(MessageBoxes().size(), boxes + (pushed ? 1 : 0));
  }
}

TEST_F(PushTest, EditorAnswersDecideTheEnd) {
  Start(L"sv");
  Seed();
  // No annotations from the editor: the push is done, nothing is moved.
  editor_.commentsResult = 0;
  ASSERT_TRUE(Push());
  std::vector<std::string> routes = PushRoutes();
  // Takes off the bookmark request, the last of the five, as there is no annotation to place.
  routes.pop_back();
  EXPECT_EQ(RequestLines(), routes);
  EXPECT_EQ(MessageBoxes(), std::vector<std::string>{kMessageUpdated});

  // The document could not be saved: the item stays checked out.
  service().ClearRequests();
  // Saving comes after the checkout, so the checkout is the one request already sent when the
  // editor fails.
  editor_.saveResult = 0;
  EXPECT_FALSE(Push());
  EXPECT_EQ(RequestLines(), std::vector<std::string>{PushRoutes().front()});
  EXPECT_TRUE(service().checked_out(itemId_));
  // The one box is from the first push; the failed one adds none.
  EXPECT_EQ(MessageBoxes().size(), 1u);
}

TEST_F(PushTest, SubjectIdLeavingTheStoreFolderIsRefused) {
  Start(L"kd");
  Seed();
  // The file exists, so the pushes below cannot fail merely because there is nothing to read.
  WriteFile(Outside() / "outside.html", "<p>not part of the project</p>");
  fs::remove_all(KdFolder());
  // The part after the prefix must be a non-empty relative path that stays below the store folder.
  // For "p/sub/../../outside.html" that part goes one level down and two up, ending outside. The
  // others use backslashes, start at a root or a drive, or leave no file name.
  for (const wchar_t* subject :
       {L"p/../outside.html", L"p/sub/../../outside.html", L"p/..\\outside.html", L"p//etc/passwd",
        L"p/\\etc\\passwd", L"p/C:\\outside.html", L"p/", L"p/..", L""}) {
    SCOPED_TRACE(Narrow(subject));
    EXPECT_FALSE(
        component().SyncReviewItemToServer(L"Content Updated", localPath_, Wide(itemId_), subject));
  }
  EXPECT_TRUE(service().requests().empty());
  // Refused before the client was asked (it would refuse such a path too).
  EXPECT_EQ(wn::Client::instance().lastError(), L"");
  // Even the temporary folder of the "kd" way is not made, so the refusal comes before any
  // preparation.
  EXPECT_FALSE(fs::exists(KdFolder()));
  EXPECT_TRUE(editor_.commentPaths().empty());
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(PushTest, SignedOutPushAsksFirstAndEndsWhenDeclined) {
  // Set before Start so that a question asked while the component is made gets the same answer.
  UseConfirmationAnswer(-1);
  Start(L"kd", RSComponent::CLIENT_SOURCE_DEFAULT, /*enabled=*/false);
  Seed();
  EXPECT_FALSE(Push());
  EXPECT_FALSE(component().SyncActiveDocChanges(L"Content Updated"));
  EXPECT_FALSE(component().SyncAllDocsChanges(L"Content Updated"));
  EXPECT_TRUE(service().requests().empty());
  // Each of the three calls asks once and then gives up. The answer is not remembered between
  // calls.
  EXPECT_EQ(ui().Calls(), std::vector<std::string>(3, "ShowConfirmation (none)"));
}

// ---- Choosing what to push from the store --------------------------------------------

class StorePushTest : public PushTest {
 protected:
  // Builds one review item in the shape of the store file. The annotations are an empty array
  // unless a test fills them in.
  static value StoreItem(const std::string& id, const std::string& review,
                         const std::string& subject, const std::string& localPath) {
    value item = value::object();
    item["id"] = value::string(id);
    item["review_id"] = value::string(review);
    item["subject_id"] = value::string(subject);
    item["data"] = value::object();
    item["data"]["local_path"] = value::string(localPath);
    item["annotations"] = value::array();
    return item;
  }

  // Replaces the whole store file, so a later call in the same test must pass the full list again.
  void WriteStore(const value& items) {
    value store = value::object();
    store["review_items"] = items;
    store["reviews"] = value::array();
    WriteFile(Project() / "vuvuzaZedod.json", store.serialize());
  }
};

TEST_F(StorePushTest, ActiveDocumentFindsItsItemWhateverTheSpelling) {
  Start(L"other");
  Seed();
  const std::string folder = Narrow(ProjectFolder());
  value items = value::array();
  // Same document in another review, then the item of the shown review,
  // written absolute with other letter case and separators.
  items[0] = StoreItem("ri-other", "rv-other", "x/ch3.html", folder + "/ch3.html");
  // Differs from the active document's name in letter case and separator, yet has to be found; the
  // entry above matches by path but belongs to a review that is not shown.
  items[1] = StoreItem(itemId_, reviewId_, subject_, folder + "\\CH3.HTML");
  WriteStore(items);

  component().SetActiveDoc(L"ch3.html");
  ASSERT_TRUE(component().SyncActiveDocChanges(L"Content Updated"));
  EXPECT_EQ(RequestLines(), PushRoutes());
  // The editor gets the path as the store spells it, not the name given to SetActiveDoc.
  EXPECT_EQ(editor_.commentPaths(), std::vector<std::wstring>{Wide(folder + "\\CH3.HTML")});

  service().ClearRequests();
  // No store entry has this name, so there is nothing to push.
  component().SetActiveDoc(L"other.html");
  EXPECT_FALSE(component().SyncActiveDocChanges(L"Content Updated"));
  component().SetActiveDoc(L"ch3.html");
  // With no shown review the lookup finds nothing, even though an item id is still set.
  component().SetFilteredReviewData(L"", Wide(itemId_));
  EXPECT_FALSE(component().SyncActiveDocChanges(L"Content Updated"));
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(StorePushTest, AllDocumentsOfTheShownReviewArePushedInStoreOrder) {
  Start(L"other");
  Seed();
  const std::string folder = Narrow(ProjectFolder());
  const std::string subject4 = "review_upload_seed/ch4.html";
  WriteProjectFile("ch4.html", "<p>four</p>");
  vz::service::SeedReview seed;
  seed.description = "Another";
  vz::service::SeedItem seeded;
  seeded.subject_id = subject4;
  seeded.local_path = folder + "/ch4.html";
  // Differs from the file in the project, so the check on version 2 below shows which of the two
  // was uploaded.
  seeded.content = "<p>4</p>";
  seed.items.push_back(seeded);
  const vz::service::Reply reply = service().SeedReviewWithItems(seed);
  ASSERT_TRUE(reply.ok());
  const std::string item4 = reply.body.at("items").at(0).at("id").as_string();
  service().ClearRequests();

  value items = value::array();
  // Entries 0 and 2 are pushed. Entry 1 names the same document under a review that is not shown,
  // and entry 3 has a subject path leading out of the store folder.
  items[0] = StoreItem(itemId_, reviewId_, subject_, folder + "/ch3.html");
  items[1] = StoreItem(item4, "rv-other", subject4, folder + "/ch4.html");
  items[2] = StoreItem(item4, reviewId_, subject4, folder + "/ch4.html");
  items[3] =
      StoreItem(item4, reviewId_, "review_upload_seed/../../escape.html", folder + "/ch5.html");
  WriteStore(items);

  // The refused entry does not change the result: true says that the documents were gone through,
  // not that each one was pushed.
  EXPECT_TRUE(component().SyncAllDocsChanges(L"Content Updated"));
  EXPECT_EQ(service().file_bytes(subject_, 2), kEdited);
  EXPECT_EQ(service().file_bytes(subject4, 2), "<p>four</p>");
  // Two versions, the seeded one and one push, although three store entries name this item.
  EXPECT_EQ(service().version_count(subject4), 2u);
  EXPECT_EQ(service().review_item(item4).at("data").at("version").as_string(), "2");
  EXPECT_EQ(editor_.commentPaths(),
            (std::vector<std::wstring>{Wide(folder + "/ch3.html"), Wide(folder + "/ch4.html")}));
  EXPECT_EQ(MessageBoxes().size(), 2u);

  // Every item failing still reports true once signed in.
  service().ClearRequests();
  // Entry 1 is skipped as before and entry 3 is refused as before, so now no entry of the shown
  // review can be pushed.
  items[0] = StoreItem(itemId_, reviewId_, "p/../../x.html", folder + "/ch3.html");
  items[2] = StoreItem(item4, reviewId_, "p/../../y.html", folder + "/ch4.html");
  WriteStore(items);
  EXPECT_TRUE(component().SyncAllDocsChanges(L"Content Updated"));
  EXPECT_TRUE(service().requests().empty());
}

// ---- Local paths and file contents ----------------------------------------------------

TEST_F(StorePushTest, UpdateLocalPathNamesTheReviewItemByItsOwnIdOrItsAnnotation) {
  Start(L"sv");
  Seed();
  value items = value::array();
  items[0] = StoreItem(itemId_, reviewId_, subject_, Narrow(localPath_));
  value annotation = value::object();
  annotation["id"] = value::string(annotationId_);
  annotation["text"] = value::string("Too strong?");
  annotation["review_item_id"] = value::string(itemId_);
  annotation["comments"] = value::array();
  // The store links the annotation to its item through review_item_id; the call with
  // ITEM_ANNOTATION below can reach the item no other way.
  items[0]["annotations"][0] = annotation;
  WriteStore(items);
  const std::string patch = "PATCH /api/v1/review-items/" + itemId_;

  EXPECT_TRUE(component().UpdateLocalPath(wn::api::consts::ITEM_REVIEW_ITEM, Wide(itemId_),
                                          L"/moved/a.html"));
  EXPECT_TRUE(component().UpdateLocalPath(wn::api::consts::ITEM_ANNOTATION, Wide(annotationId_),
                                          L"/moved/b.html"));
  EXPECT_EQ(RequestLines(), (std::vector<std::string>{patch, patch}));
  // Index 1 is the second PATCH, the one made through the annotation. It carries the new path and
  // nothing else.
  EXPECT_EQ(RequestBody(patch, 1), value::parse(R"({"local_path":"/moved/b.html"})"));
  EXPECT_EQ(service().review_item(itemId_).at("data").at("local_path").as_string(),
            "/moved/b.html");

  service().ClearRequests();
  // A review has no local path of its own, the annotation is not in the store, and the last path
  // is empty; each call ends before a request is made.
  EXPECT_FALSE(component().UpdateLocalPath(wn::api::consts::ITEM_REVIEW, Wide(reviewId_), L"/x"));
  EXPECT_FALSE(component().UpdateLocalPath(wn::api::consts::ITEM_ANNOTATION, L"an-unknown", L"/x"));
  EXPECT_FALSE(component().UpdateLocalPath(wn::api::consts::ITEM_REVIEW_ITEM, Wide(itemId_), L""));
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(PushTest, FileContentAtAVersionOrTheLatest) {
  Start(L"sv");
  Seed();
  // Adds version 2, so that the latest content and version 1 can be told apart.
  ASSERT_TRUE(service().SeedFile(subject_, "<p>second</p>").ok());
  std::wstring content;
  ASSERT_TRUE(component().GetFileContent(Wide(subject_), &content, 0));
  EXPECT_EQ(content, L"<p>second</p>");
  // Version 0 stands for the latest and takes two requests, the first asking which version that
  // is. A given version takes one.
  ASSERT_EQ(service().requests().size(), 2u);
  EXPECT_EQ(RequestRoute(service().requests()[0]), "GET /api/v1/files/latest");

  service().ClearRequests();
  ASSERT_TRUE(component().GetFileContent(Wide(subject_), &content, 1));
  EXPECT_EQ(content, Wide(kVersion1));
  ASSERT_EQ(service().requests().size(), 1u);
  // The version goes into the query as a decimal number with six places.
  EXPECT_NE(service().requests()[0].target.find("version=1.000000"), std::string::npos);

  // Just two versions exist, so 7 is unknown to the service.
  EXPECT_FALSE(component().GetFileContent(Wide(subject_), &content, 7));
  EXPECT_FALSE(component().GetFileContent(L"review_upload_seed/none.html", &content, 0));
  EXPECT_FALSE(component().GetFileContent(Wide(subject_), nullptr, 1));
  // Changes the shared client directly; TearDown resets it for the next test. The log is cleared
  // afterwards because the calls above did reach the service.
  wn::Client::instance().signedIn = 0;
  service().ClearRequests();
  EXPECT_FALSE(component().GetFileContent(Wide(subject_), &content, 1));
  EXPECT_FALSE(component().UpdateLocalPath(wn::api::consts::ITEM_REVIEW_ITEM, Wide(itemId_),
                                           L"/moved.html"));
  EXPECT_TRUE(service().requests().empty());
}

}  // namespace
}  // namespace vz_test
