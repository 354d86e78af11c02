// Review creation against the local review service: referenced files, ids,
// in-review marks, reviewers, the upload, the cart and the messages.
#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "component/monitor.h"
#include "component_creation/creation_fixture.h"
#include "platform/client/client.h"
#include "platform/framework/clock.h"
#include "platform/utility/send_for_review.h"
#include "store/cache.h"

namespace vz_test {
namespace {

using web::json::value;

// ch1 references a stylesheet twice, an image, an image by an escaped name
// with a query and fragment, and another through a backslash path; and
// things that are no local file of the project: remote, network and data
// URLs, a file URL, references leaving the project (one plainly, one after a
// detour), a missing image, an icon, a script, a link and an SVG image.
const char kChapter1[] =
    "<!DOCTYPE html>\n<html><head><title>One</title>\n"
    "<link rel=\"stylesheet\" href=\"../css/book.css\">\n"
    "<link REL=\"StyleSheet\" href=\"../css/book.css\">\n"
    "<link rel=\"icon\" href=\"../img/icon.png\">\n"
    "<link rel=\"stylesheet\" href=\"http://example.org/remote.css\">\n"
    "<link rel=\"stylesheet\" href=\"//cdn.example.org/cdn.css\">\n"
    "<script src=\"../js/app.js\"></script>\n"
    "</head><body>\n"
    "<p>Hello <b>big</b> world <img src=\"../img/a.png\"></p>\n"
    "<p><IMG SRC=\" ../img/sp%20ace.png?v=3#top \"></p>\n"
    "<img src=\"data:image/png;base64,iVBORw0KGgo=\">\n"
    "<img src=\"file:///etc/passwd\">\n"
    "<img src=\"../../outside.png\">\n"
    "<img src=\"../img/../../outside.png\">\n"
    "<img src=\"../img/missing.png\">\n"
    "<img src=\"\">\n"
    "<img src=\"..\\img\\b.png\">\n"
    "<a href=\"ch2.html\">next</a>\n"
    "<svg><image href=\"../img/a.png\"></image></svg>\n"
    "</body></html>\n";

// ch2 shares the stylesheet and references one image of its own.
const char kChapter2[] =
    "<html><head><link rel=\"stylesheet\" href=\"../css/book.css\"></head>"
    "<body><h1>Two</h1><img src=\"../img/c.png\"></body></html>";

// In document order, relative to the project folder and with forward slashes. The stylesheet named
// twice stands once. " ../img/sp%20ace.png?v=3#top " loses its blanks, query and fragment and is
// unescaped to "img/sp ace.png"; the backslash path becomes "img/b.png".
const std::vector<std::wstring> kChapter1References = {L"css/book.css", L"img/a.png",
                                                       L"img/sp ace.png", L"img/b.png"};

// WriteProject puts the files on disk, Request describes the review to create from them, and
// BodyOf reads back what reached the service. Tests call Start first, since BodyOf needs the
// running service.
class ReviewCreationTest : public CreationTest {
 protected:
  void WriteProject() {
    WriteProjectFile("chapters/ch1.html", kChapter1);
    WriteProjectFile("chapters/ch2.html", kChapter2);
    WriteProjectFile("css/book.css", "body { color: black; }\n");
    WriteProjectFile("img/a.png", "PNG-a");
    WriteProjectFile("img/b.png", "PNG-b");
    WriteProjectFile("img/c.png", "PNG-c");
    WriteProjectFile("img/sp ace.png", "PNG-space");
    // The icon and the script exist on disk, so their absence from the references is due to their
    // kind and not to a missing file.
    WriteProjectFile("img/icon.png", "PNG-icon");
    WriteProjectFile("js/app.js", "void 0;\n");
    // Exists one level above the project. References to it are left out for where it lies, not
    // because it cannot be read.
    WriteFile(Outside() / "outside.png", "PNG-outside");
    // Files where a URL joined to the document's folder would point: a URL
    // is never taken for a local file, whatever the folder holds.
    WriteProjectFile("chapters/http:/example.org/remote.css", "remote");
    WriteProjectFile("chapters/cdn.example.org/cdn.css", "cdn");
    WriteProjectFile("chapters/file:/etc/passwd", "file");
  }

  wn::ProjectFile File(const std::wstring& label, const std::wstring& relative) {
    wn::ProjectFile file;
    file.fileLabel = label;
    file.relativePath = relative;
    // The relative path keeps its spelling while the local path gets forward slashes:
    // "chapters\ch2.html" stays as it is in the one and ends in "/chapters/ch2.html" in the other.
    std::wstring forward = relative;
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    file.localPath = ProjectFolder() + L"/" + forward;
    return file;
  }

  std::shared_ptr<wn::ReviewData> Request(std::int64_t time = 0) {
    auto review = std::make_shared<wn::ReviewData>();
    review->baseFolder = ProjectFolder();
    // The second document is written with a backslash; the upload and the cart are expected to
    // name it "chapters/ch2.html" all the same.
    review->files = {File(L"Chapter 1", L"chapters/ch1.html"),
                     File(L"Chapter 2", L"chapters\\ch2.html")};
    wn::api::data::User byId;
    byId.userId = L"u-2";
    byId.altId = L"grace@example.org";
    wn::api::data::User byAltId;
    byAltId.altId = L"u-3";
    wn::api::data::User nobody;
    nobody.firstName = L"No id";
    // Covers the choice of a reviewer's id: the user id goes before the alternative one, the
    // alternative one is used when it stands alone, and a user with neither is left out. The cart
    // then lists "u-2" and "u-3".
    review->reviewers = {byId, byAltId, nobody};
    review->cartText = L"Manual, first pass";
    review->cartId = L"cart-1";
    review->time = time;
    return review;
  }

  // The one request with that route, parsed; null when there is none.
  value BodyOf(const std::string& route) {
    std::optional<value> found;
    for (const auto& request : service().requests()) {
      if (RequestRoute(request) != route) continue;
      // A second match fails the test but does not stop the loop, so the last body is the one
      // returned.
      EXPECT_FALSE(found) << "more than one " << route;
      found = value::parse(request.body);
    }
    return found ? *found : value::null();
  }

  // Keeps the order of the upload, which the tests compare as well as the names.
  static std::vector<std::string> UploadedPaths(const value& upload) {
    std::vector<std::string> paths;
    for (const value& file : upload.at("files").as_array()) {
      paths.push_back(file.at("path").as_string());
    }
    return paths;
  }

  static std::string UploadName(const value& upload) { return upload.at("name").as_string(); }
};

// ---- Referenced files and ids ---------------------------------------------------

TEST_F(ReviewCreationTest, ReferencedFilesAreTheLocalStylesheetsAndImagesInsideTheProject) {
  Start();
  WriteProject();
  // The list already holds the document; references are appended to it and the existing entries
  // stay in front.
  std::vector<std::wstring> files = {L"chapters/ch1.html"};
  ASSERT_TRUE(RSComponentTestPeer::GetReferencedFiles(component(), ProjectFolder(),
                                                      L"chapters/ch1.html", files));
  std::vector<std::wstring> expected = {L"chapters/ch1.html"};
  expected.insert(expected.end(), kChapter1References.begin(), kChapter1References.end());
  EXPECT_EQ(files, expected);

  // A stylesheet another document added already is not added again; the
  // document is found by its absolute path just as well.
  ASSERT_TRUE(RSComponentTestPeer::GetReferencedFiles(
      component(), ProjectFolder(), ProjectFolder() + L"/chapters/ch2.html", files));
  // One new entry, since css/book.css is in the list from the first document.
  expected.push_back(L"img/c.png");
  EXPECT_EQ(files, expected);
}

TEST_F(ReviewCreationTest, UnreadableDocumentReferencesNothing) {
  Start();
  WriteProject();
  // A placeholder entry shows that the failing calls neither clear the list nor add to it.
  std::vector<std::wstring> files = {L"x"};
  EXPECT_FALSE(RSComponentTestPeer::GetReferencedFiles(component(), ProjectFolder(),
                                                       L"chapters/none.html", files));
  EXPECT_FALSE(RSComponentTestPeer::GetReferencedFiles(component(), ProjectFolder(), L"", files));
  EXPECT_FALSE(
      RSComponentTestPeer::GetReferencedFiles(component(), ProjectFolder(), L"chapters", files));
  // A missing document, an empty name and a folder in place of a document have all left the list
  // as it was.
  EXPECT_EQ(files, std::vector<std::wstring>{L"x"});
}

TEST_F(ReviewCreationTest, AssignIdsWritesIdsIntoTheDocumentOfTheBaseFolder) {
  Start();
  WriteProject();
  EXPECT_TRUE(
      RSComponentTestPeer::AssignIDsforReview(component(), ProjectFolder(), L"chapters/ch2.html"));
  // The id goes into the file on disk, not into a copy, so later steps of the creation read the
  // document with its ids.
  EXPECT_NE(ReadBytes(Project() / "chapters/ch2.html").find("<h1 id=\"vz-"), std::string::npos);
  EXPECT_FALSE(RSComponentTestPeer::AssignIDsforReview(component(), ProjectFolder(), L""));
  EXPECT_FALSE(
      RSComponentTestPeer::AssignIDsforReview(component(), ProjectFolder(), L"chapters/none.html"));
}

// ---- Reviewers and in-review marks ------------------------------------------------

TEST_F(ReviewCreationTest, ReviewersAreReplacedByTheServicesList) {
  Start();
  wn::ProjectData project;
  // An entry the service does not know; it must be gone after the call instead of standing beside
  // the new ones.
  project.reviewers.resize(1);
  project.reviewers[0].userId = L"stale";
  ASSERT_TRUE(RSComponentTestPeer::GetReviewers(component(), &project));
  ASSERT_EQ(project.reviewers.size(), 2u);
  EXPECT_EQ(project.reviewers[0].userId, L"u-2");
  EXPECT_EQ(project.reviewers[0].altId, L"grace@example.org");
  EXPECT_EQ(project.reviewers[1].userId, L"u-3");

  vz::service::Faults faults;
  faults.fail_nth = 1;
  service().SetFaults(faults);
  EXPECT_FALSE(RSComponentTestPeer::GetReviewers(component(), &project));
  // A failed request leaves an empty list and not the reviewers of the earlier call.
  EXPECT_TRUE(project.reviewers.empty());
}

TEST_F(ReviewCreationTest, DocumentsOfOpenReviewsAreMarkedInReview) {
  Start();
  vz::service::SeedReview seed;
  seed.description = "Earlier pass";
  seed.project_path = Narrow(kProjectPath);
  vz::service::SeedItem item;
  item.subject_id = "review_upload_old/chapters/ch1.html";
  // The same document written with other separators and letter case.
  item.local_path = Narrow(ProjectFolder()) + "\\Chapters\\CH1.html";
  seed.items.push_back(item);
  ASSERT_TRUE(service().SeedReviewWithItems(seed).ok());

  wn::ProjectData project;
  project.files = {File(L"Chapter 1", L"chapters/ch1.html"),
                   File(L"Chapter 2", L"chapters/ch2.html")};
  project.files[1].inReview = true;  // stale mark, cleared
  ASSERT_TRUE(RSComponentTestPeer::FilterFilesAlreadyInReview(component(), &project));
  ASSERT_EQ(project.files.size(), 2u);
  // Matched by local path, with separators and letter case ignored: "\Chapters\CH1.html" and
  // "/chapters/ch1.html" below the project folder are the same document.
  EXPECT_TRUE(project.files[0].inReview);
  EXPECT_FALSE(project.files[1].inReview);
}

TEST_F(ReviewCreationTest, InReviewMarksNeedTheServiceSignedIn) {
  Start(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, /*enabled=*/false);
  wn::ProjectData project;
  project.files = {File(L"Chapter 1", L"chapters/ch1.html")};
  // Set beforehand to show that a failed call leaves the marks alone, whereas a successful one
  // rewrites them and clears stale ones.
  project.files[0].inReview = true;
  EXPECT_FALSE(RSComponentTestPeer::FilterFilesAlreadyInReview(component(), &project));
  EXPECT_TRUE(project.files[0].inReview);
  EXPECT_TRUE(service().requests().empty());
}

// ---- The whole creation -----------------------------------------------------------

TEST_F(ReviewCreationTest, StartReviewUploadsDocumentsWithWhatTheyReferenceAndSendsTheCart) {
  Start();
  WriteProject();
  // Read before the creation runs, so that the later comparison also shows that the stylesheet got
  // no ids or other changes.
  const std::string css = ReadBytes(Project() / "css/book.css");

  std::optional<wn::ProjectData> offered;
  // The handler stands in for the dialog: it receives the project after the in-review marks are
  // set and returns the request that the rest of the creation works from.
  wn::ScopedSendForReviewHandler handler([&](const wn::ProjectData& project) {
    offered = project;
    return Request(0);
  });
  wn::ProjectData project;
  project.files = {File(L"Chapter 1", L"chapters/ch1.html")};
  component().StartReview(&project);
  ASSERT_TRUE(offered);
  // The service holds no review yet, so the document is offered unmarked.
  EXPECT_FALSE(offered->files.at(0).inReview);

  // The upload: each document followed by what it references, each
  // referenced file once.
  const value upload = BodyOf("POST /api/v1/carts/cart-1/uploads");
  ASSERT_TRUE(upload.is_object());
  const std::vector<std::string> paths = UploadedPaths(upload);
  // Chapter 2 also uses css/book.css, but the file is already in the list from chapter 1, so just
  // its own image follows it.
  EXPECT_EQ(paths, (std::vector<std::string>{"chapters/ch1.html", "css/book.css", "img/a.png",
                                             "img/sp ace.png", "img/b.png", "chapters/ch2.html",
                                             "img/c.png"}));
  const std::string name = UploadName(upload);
  EXPECT_EQ(name.rfind("review_upload_", 0), 0u);
  EXPECT_EQ(name.size(), std::string("review_upload_").size() + 36);

  // The service holds exactly those files, the documents with their new ids.
  EXPECT_EQ(service().counts().files, paths.size());
  for (const std::string& path : paths) {
    // A file's subject id is the upload name, a slash and its path. Version 1 for each shows that
    // no file was sent twice.
    EXPECT_EQ(service().version_count(name + "/" + path), 1u) << path;
  }
  EXPECT_EQ(service().file_bytes(name + "/css/book.css", 1), css);
  EXPECT_EQ(service().file_bytes(name + "/img/sp ace.png", 1), "PNG-space");
  // The uploaded bytes equal the file as it stands after the run, so the ids were written before
  // the document was read for the upload.
  EXPECT_EQ(service().file_bytes(name + "/chapters/ch1.html", 1),
            ReadBytes(Project() / "chapters/ch1.html"));
  EXPECT_NE(ReadBytes(Project() / "chapters/ch1.html").find("<p id=\"vz-"), std::string::npos);
  EXPECT_NE(ReadBytes(Project() / "chapters/ch2.html").find("<h1 id=\"vz-"), std::string::npos);

  // The cart: one item per HTML upload key, with the records' values.
  const value cart = BodyOf("POST /api/v1/carts/cart-1/send");
  ASSERT_TRUE(cart.is_object());
  EXPECT_EQ(cart.at("text").as_string(), "Manual, first pass");
  EXPECT_EQ(cart.at("reviewers"), value::parse(R"(["u-2","u-3"])"));
  EXPECT_EQ(cart.at("project_path").as_string(), Narrow(kProjectPath));
  // The request's time 0 is the start of the epoch and is sent as such; it is not replaced by the
  // current time.
  EXPECT_EQ(cart.at("created_time").as_string(), "1970-01-01T00:00:00.000Z");
  const std::string folder = Narrow(ProjectFolder());
  value expectedItems = value::array();
  const std::pair<std::string, std::string> documents[] = {{"chapters/ch1.html", "Chapter 1"},
                                                           {"chapters/ch2.html", "Chapter 2"}};
  for (std::size_t i = 0; i < 2; ++i) {
    value item =
        value::parse(R"({"subject_type":"document","count":"1","text1":"","text2":"","text3":"",)"
                     R"("text4":"","list":[],"meta_data":{"text":""}})");
    item["subject_key"] = value::string(name + "/" + documents[i].first);
    item["meta_data"]["local_path"] = value::string(folder + "/" + documents[i].first);
    item["meta_data"]["file_label"] = value::string(documents[i].second);
    expectedItems[i] = item;
  }
  // Comparing the whole array also proves that the stylesheet and the images, though uploaded,
  // have no cart items.
  EXPECT_EQ(cart.at("items"), expectedItems);

  // The review exists on the service, the author was told once, and the
  // store's reviews were refreshed.
  const value reviews = service().reviews();
  ASSERT_EQ(reviews.size(), 1u);
  const std::string reviewId = reviews.at(0).at("id").as_string();
  EXPECT_EQ(reviews.at(0).at("created_time").as_string(), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(service().review_items().size(), 2u);
  EXPECT_EQ(MessageBoxes(),
            std::vector<std::string>{"MessageBox 'The review is successfully created.' '' 64"});
  value stored;
  // Reads the file on disk rather than component state, so the refresh must have been written out.
  ASSERT_TRUE(
      rs::cache::ReadJSONFile(component().RSJsonPath(), rs::cache::Element::Reviews, &stored));
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.at(0).at("id").as_string(), reviewId);
}

TEST_F(ReviewCreationTest, OtherClientSourcesLeaveTheDocumentsUnchanged) {
  Start(L"sv", RSComponent::CLIENT_SOURCE_EXTERNAL);
  WriteProject();
  wn::ScopedSendForReviewHandler handler([&](const wn::ProjectData&) { return Request(); });
  // Left empty: which documents go up is decided by the request the handler returns, not by the
  // project passed in.
  wn::ProjectData project;
  component().StartReview(&project);

  // Compared byte for byte, because even a single added id would change the document.
  EXPECT_EQ(ReadBytes(Project() / "chapters/ch1.html"), kChapter1);
  EXPECT_EQ(ReadBytes(Project() / "chapters/ch2.html"), kChapter2);
  const std::string name = UploadName(BodyOf("POST /api/v1/carts/cart-1/uploads"));
  EXPECT_EQ(service().file_bytes(name + "/chapters/ch1.html", 1), kChapter1);
  EXPECT_EQ(MessageBoxes().size(), 1u);
}

TEST_F(ReviewCreationTest, NoRequestMeansNothingIsSent) {
  Start();
  WriteProject();
  bool asked = false;
  wn::ScopedSendForReviewHandler handler([&](const wn::ProjectData&) {
    asked = true;
    // An empty pointer means that no request was made; the creation has to end there.
    return std::shared_ptr<wn::ReviewData>();
  });
  wn::ProjectData project;
  component().StartReview(&project);
  EXPECT_TRUE(asked);
  // Requests made to prepare the offer, such as those for reviews and reviewers, are allowed here.
  // None may concern a cart.
  for (const std::string& line : RequestLines()) {
    EXPECT_EQ(line.find("/api/v1/carts/"), std::string::npos) << line;
  }
  EXPECT_TRUE(MessageBoxes().empty());
  // No ids have been added, so the documents are not touched until there is a request.
  EXPECT_EQ(ReadBytes(Project() / "chapters/ch1.html"), kChapter1);
}

TEST_F(ReviewCreationTest, DeclinedConfirmationEndsQuietly) {
  UseConfirmationAnswer(-1);
  Start(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, /*enabled=*/false);
  WriteProject();
  bool asked = false;
  wn::ScopedSendForReviewHandler handler([&](const wn::ProjectData&) {
    asked = true;
    return Request();
  });
  wn::ProjectData project;
  component().StartReview(&project);
  // The confirmation comes before the handler, so declining it means that no request is ever asked
  // for.
  EXPECT_FALSE(asked);
  EXPECT_TRUE(service().requests().empty());
  EXPECT_EQ(ui().Calls(), std::vector<std::string>{"ShowConfirmation (none)"});
}

// Each request of the creation failing in turn: nothing after it is asked
// and nothing is shown.
TEST_F(ReviewCreationTest, FailedStepEndsTheCreationWithoutMessage) {
  Start();
  WriteProject();
  // The creation makes three requests in a fixed order: upload, cart lookup, send. Each case lists
  // the log up to and including the failing one.
  const struct {
    int failing;
    std::vector<std::string> routes;
  } cases[] = {
      {1, {"POST /api/v1/carts/cart-1/uploads"}},
      {2, {"POST /api/v1/carts/cart-1/uploads", "GET /api/v1/carts/cart-1"}},
      {3,
       {"POST /api/v1/carts/cart-1/uploads", "GET /api/v1/carts/cart-1",
        "POST /api/v1/carts/cart-1/send"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    service().ClearRequests();
    vz::service::Faults faults;
    faults.fail_nth = c.failing;
    service().SetFaults(faults);
    // Each round starts from a new request object, as the creation writes its uploaded files into
    // the one it is given.
    const fw::Status status = RSComponentTestPeer::SendReviewDataStatus(component(), Request());
    // The failing request's own answer, not a later or vaguer one.
    EXPECT_EQ(status.code(), fw::Status::Code::kServiceError) << status.ToString();
    // The number is the HTTP status the service was told to fail with, handed through unchanged.
    EXPECT_EQ(status.number(), static_cast<int>(faults.fail_status));
    EXPECT_FALSE(status.message().empty());
    EXPECT_EQ(RequestLines(), c.routes);
    EXPECT_TRUE(MessageBoxes().empty());
  }
  // The third round fails in the send itself, and that must not leave a review behind either.
  EXPECT_EQ(service().reviews().size(), 0u);

  service().ClearFaults();
  // Succeeds although earlier rounds already wrote ids and uploaded files; a creation can be
  // repeated after a failure.
  EXPECT_TRUE(RSComponentTestPeer::SendReviewData(component(), Request()));
  EXPECT_EQ(MessageBoxes().size(), 1u);
}

// Counts the monitor's cycles and the status its own last request left,
// and lets the host thread wait for cycles.
struct MonitorCycles {
  // Guards cycles and lastStatus, which the monitor's thread writes and the host thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  unsigned cycles = 0;
  std::uint16_t lastStatus = 0;

  void Cycle() {
    // Runs on the monitor's thread, from the clock's pause hook, so this is the status as that
    // thread sees it. The test expects 404 here and 200 on the host thread.
    const std::uint16_t status = wn::Client::instance().lastStatus;
    std::lock_guard<std::mutex> lock(mutex);
    ++cycles;
    lastStatus = status;
    changed.notify_all();
  }
  bool WaitFor(unsigned more) {
    std::unique_lock<std::mutex> lock(mutex);
    // Counts from the moment of the call and not from zero: with 5 cycles made and 2 more wanted,
    // it waits for 7.
    const unsigned target = cycles + more;
    // The mutex is released while waiting, so Cycle can go on counting. The predicate covers
    // wakeups that come too early, and after ten seconds the result is false instead of a hanging
    // test.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return cycles >= target; });
  }
};

// A host UI whose success message waits until the monitor has made its
// failing request twice: between the creation's last request and its look
// at the status.
class WaitingForTheMonitorUi : public RecordingHostUi {
 public:
  explicit WaitingForTheMonitorUi(std::shared_ptr<MonitorCycles> cycles)
      : cycles_(std::move(cycles)) {}
  int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) override {
    // Holds up the host thread inside the creation. Two further cycles give the monitor time to
    // make a whole failing check after the creation's last request. The result is false when the
    // time limit is reached.
    waited_ = cycles_->WaitFor(2);
    return RecordingHostUi::MessageBox(text, caption, type);
  }
  bool waited() const { return waited_; }

 private:
  std::shared_ptr<MonitorCycles> cycles_;
  std::atomic<bool> waited_{false};
};

TEST_F(ReviewCreationTest, TheCreationReadsTheStatusOfItsOwnRequestNotTheMonitors) {
  auto cycles = std::make_shared<MonitorCycles>();
  auto clock = std::make_shared<fw::SimulatedClock>(std::chrono::milliseconds(5));
  // The hook holds its own reference to the counter, so a cycle that comes late still finds it
  // alive.
  clock->OnPause([cycles](unsigned) { cycles->Cycle(); });
  // Installed before Start so that the monitor pauses by this clock with its 5 ms, not by the
  // quiet one from SetUp.
  const fw::ScopedClock busyMonitor(clock);
  Start();
  WriteProject();
  // The monitor watches a review the service does not know: each of its
  // checks fails with 404 while the review is being created.
  component().SetFilteredReviewData(L"rv-unknown", L"");
  // Start set the flag to 1 to keep the monitor quiet; 0 lets it check. The unknown review is
  // chosen first, so that checks from here on concern it.
  component().SetNotifyFlag(0);
  auto ui = std::make_shared<WaitingForTheMonitorUi>(cycles);
  const fw::ScopedHostUi installed(ui);

  EXPECT_TRUE(RSComponentTestPeer::SendReviewData(component(), Request()));
  component().SetNotifyFlag(1);
  // Without this check a wait that ran out of time would let the test pass without the two threads
  // having overlapped.
  EXPECT_TRUE(ui->waited());
  {
    // The monitor's thread may still be in a cycle, so the status is read under the lock.
    std::lock_guard<std::mutex> lock(cycles->mutex);
    EXPECT_EQ(cycles->lastStatus, 404);
  }
  EXPECT_EQ(service().reviews().size(), 1u);
  // The creation's last request succeeded, and the monitor's 404s in between must not show through
  // on this thread.
  EXPECT_EQ(wn::Client::instance().lastStatus.load(), 200);
}

TEST_F(ReviewCreationTest, CartTimeIsTheRequestTimeInUtcAndTwiceListedDocumentStandsTwice) {
  Start();
  WriteProject();
  // The time is in seconds: what remains after whole days is 32707, that is 9 hours, 5 minutes and
  // 7 seconds, and it appears as 09:05:07 with no local offset.
  std::shared_ptr<wn::ReviewData> request = Request(1772355907);
  request->files = {File(L"Again", L"chapters/ch2.html"), File(L"Again", L"chapters/ch2.html")};
  ASSERT_TRUE(RSComponentTestPeer::SendReviewData(component(), request));

  const value upload = BodyOf("POST /api/v1/carts/cart-1/uploads");
  // The document is added once for each listing, but its references are checked against the list,
  // so the second pass adds neither the stylesheet nor the image again.
  EXPECT_EQ(UploadedPaths(upload), (std::vector<std::string>{"chapters/ch2.html", "css/book.css",
                                                             "img/c.png", "chapters/ch2.html"}));
  const value cart = BodyOf("POST /api/v1/carts/cart-1/send");
  EXPECT_EQ(cart.at("created_time").as_string(), "2026-03-01T09:05:07.000Z");
  // Both records match the one upload key.
  ASSERT_EQ(request->uploadedFiles.size(), 2u);
  // The records name the document as the service does, with the upload name in front, while the
  // local path still leads to the project file.
  EXPECT_EQ(Narrow(request->uploadedFiles[0].relativePath),
            UploadName(upload) + "/chapters/ch2.html");
  EXPECT_EQ(request->uploadedFiles[0].localPath, ProjectFolder() + L"/chapters/ch2.html");
  EXPECT_FALSE(request->uploadedFiles[0].inReview);
  // One item for each record, so a document listed twice is also reviewed as two items.
  EXPECT_EQ(cart.at("items").size(), 2u);
}

}  // namespace
}  // namespace vz_test
