// Failures are results: a run of the sample host whose store cannot be read,
// whose project folder cannot be written, whose suggestion cannot be applied
// or whose service answers malformed data says so and exits with its own
// code, and leaves the author's work as it was. Every case runs in a copy of
// one project made elsewhere, so the documents' stored paths lie outside it
// (a moved project), and a moved project still works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/canned_server.h"
#include "local_service.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"
#include "sample_host/run_support.h"
#include "support/temp_dir.h"

namespace vz_test {
namespace {

namespace fs = std::filesystem;
using web::json::value;

constexpr char kToken[] = "tok-sample-host-failures-3a9";
// Relative to the project folder. The cases also look for this name in the messages, so that the
// user learns which file is meant.
constexpr char kStoreName[] = "vuvuzaZedod.json";

// Makes a folder read-only for this process: by its mode, or, for root
// (whom modes do not stop), with the immutable attribute. Undone when it
// goes. ok() is false when neither works here.
class ReadOnlyFolder {
 public:
  // Tries the mode first and the attribute second, and after each tests by really creating a file,
  // because for root chmod succeeds without stopping anything.
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    ::chmod(folder.c_str(), 0555);
    // Leaves immutable_ false, so the destructor only has to restore the mode.
    if (Refuses()) {
      ok_ = true;
      return;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      int flags = 0;
      // The flags are read first and written back with one bit added, so the folder's other
      // attributes are kept.
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      ::close(fd);
    }
    // Probes again instead of relying on the ioctl's result: what counts is that a new file is
    // refused.
    ok_ = Refuses();
  }
  // The attribute has to go before the mode is restored, since an immutable folder refuses chmod
  // as well.
  ~ReadOnlyFolder() {
    if (immutable_) {
      const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      // The flags are written back only if they could be read; otherwise the zero in flags would
      // wipe the other attributes.
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
    ::chmod(folder_.c_str(), 0755);
  }
  bool ok() const { return ok_; }

 private:
  // Tries to create a file and takes any failure as a refusal. With O_EXCL an existing .probe
  // would count as one too, so the folder must not hold a file of that name; a probe that does get
  // created is removed again.
  bool Refuses() const {
    const fs::path probe = folder_ / ".probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }
  fs::path folder_;
  bool ok_ = false;
  // True only if this object set the attribute itself, which is what tells the destructor to clear
  // it.
  bool immutable_ = false;
};

// What is done to a case's copy of the project before the run. kNone and kMovedOnly both leave the
// copy alone and differ in the checks afterwards: kNone expects the suggestion in the page and a
// changed store, kMovedOnly an unchanged page. kReadOnly is applied after the switch, not in it.
enum class Setup {
  kNone,
  kTruncated,
  kEmpty,
  kNotJson,
  kTopLevelArray,
  kItemsNotList,
  kReviewsNotList,
  kFolder,
  kLinkOutside,
  kReadOnly,
  kAnchorGone,
  kMalformed,
  kEmptyStore,
  kMovedOnly,
};

// One run and what it must leave behind. The name is used for the test and for the case's folder,
// so two cases must not share one.
struct FailureCase {
  const char* name;
  Setup setup;
  std::vector<std::string> args;  // after --project; ANNOTATION / SUGGESTION / REVIEW stand in
  int exitCode;
  // Every one of these has to occur in the output, in any order.
  std::vector<std::string> messages;
  // False means that the store is not compared, not that it must have changed; only kNone demands
  // a change.
  bool storeUnchanged;  // the store's bytes (or folder) are as before
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name with it,
// where it would otherwise dump the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Set-up makes one project with a review, a comment and a suggestion. Each test then works on its
// own copy, so damage done for one case cannot reach another, while the service and the ids are
// shared.
class FailuresTest : public ::testing::TestWithParam<FailureCase> {
 protected:
  // The order carries the data: start creates the review item, the annotations are added to it in
  // the service, and the refresh brings them into the project. Only then is the original ready to
  // be copied, with both annotations in its store and the suggestion's anchor in its page.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    vz::service::ServiceOptions options;
    options.token = kToken;
    service_ = new vz::service::LocalService(options);
    ASSERT_TRUE(service_->Start());
    fs::copy(fs::path(VZ_EXAMPLES_DIR) / "handbook", Original(), fs::copy_options::recursive);
    HostRun run = RunHost({"--project", Original().string(), "start", "index.html"}, Env());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The ids come from the service itself, so nothing here depends on how the program words its
    // output. Exactly one item is expected, because one document was started.
    const value items = service_->review_items();
    ASSERT_EQ(items.size(), 1u);
    const value& item = items.at(0);
    reviewId_ = item.at("review_id").as_string();
    const std::string itemId = item.at("id").as_string();
    const std::string subject = item.at("subject_id").as_string();
    // The last arguments, 0 and 1, pick two different words, so the comment and the suggestion do
    // not cover the same text.
    comment_ = Annotate(itemId, subject, "comment", "Please check this.", 0);
    suggestion_ = Annotate(itemId, subject, "replace", "REPLACED", 1);
    // Annotate reports each of its failures as an empty id.
    ASSERT_FALSE(comment_.empty());
    ASSERT_FALSE(suggestion_.empty());
    run = RunHost({"--project", Original().string(), "refresh"}, Env());
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  static void TearDownTestSuite() {
    service_->Stop();
    delete service_;
    delete dir_;
  }

  // An annotation on the nth word of five letters or more of the document.
  static std::string Annotate(const std::string& itemId, const std::string& subject,
                              const std::string& type, const std::string& text, int nth) {
    const std::optional<std::string> bytes = service_->file_bytes(subject, 1);
    ZUREDID::CDocumentText document;
    if (!bytes || !document.Load(*bytes)) return std::string();
    const std::wstring& words = document.Text();
    std::size_t start = 0;
    // Starts at -1 so that the first fitting word counts as 0. In "The review handbook" with nth
    // 1, "The" is too short, "review" makes it 0, and "handbook" makes it 1 and is taken.
    int seen = -1;
    // Goes from one run of letters to the next: j stops at the first character that is not a
    // letter, and the loop's ++i then steps over that character. In "to check", i goes from 0 to 2
    // and on to 3, where "check" begins.
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::size_t j = i;
      while (j < words.size() && std::iswalpha(words[j])) ++j;
      // The count goes up only for words that are long enough, because && skips ++seen for the
      // others.
      if (j - i >= 5 && ++seen == nth) {
        start = i;
        quotes_.push_back(fw::ToUtf8(words.substr(i, j - i)));
        // The two ends of the word: i is its first letter and j is one past its last, so a word of
        // six letters at 10 gives 10 and 16.
        ZUREDID::Bookmark from;
        ZUREDID::Bookmark to;
        if (!document.BookmarkAt(start, ZUREDID::BoundarySide::kStart, &from) ||
            !document.BookmarkAt(j, ZUREDID::BoundarySide::kEnd, &to)) {
          return std::string();
        }
        vz::service::Bookmark bookmark{from.data, from.offset, to.data, to.offset};
        return service_->AddAnnotation(itemId, type, text, quotes_.back(), bookmark).id();
      }
      i = j;
    }
    return std::string();
  }

  static fs::path Root() { return fs::path(dir_->path()); }
  static fs::path Original() { return Root() / "original"; }

  // An empty url means the local service; the malformed cases pass the address of their canned
  // server. Each call gets its own numbered folder beside the projects, so settings and home files
  // never land in a folder whose contents are checked.
  static std::map<std::string, std::optional<std::string>> Env(const std::string& url = "") {
    static int count = 0;
    const fs::path folder = Root() / ("env-" + std::to_string(++count));
    fs::create_directories(folder / "home");
    // The stream is a temporary, so the file is complete and closed when this statement ends.
    std::ofstream(folder / "settings.ini")
        << "[Common]\nWendrelPath=" << (url.empty() ? service_->base_url() : url)
        << "\nEnableWendrelServices=1\n";
    return {{"HOME", (folder / "home").string()},
            {"TMPDIR", folder.string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"VUVUZA_SETTINGS", (folder / "settings.ini").string()},
            {"VUVUZA_TOKEN", std::string(kToken)}};
  }

  static TempDir* dir_;
  static vz::service::LocalService* service_;
  // This and the two ids below are filled once by set-up and put in place of REVIEW, ANNOTATION
  // and SUGGESTION in a case's arguments.
  static std::string reviewId_;
  static std::string comment_;
  static std::string suggestion_;
  // The annotated words as UTF-8, in the order in which Annotate found them.
  static std::vector<std::string> quotes_;
};

TempDir* FailuresTest::dir_ = nullptr;
vz::service::LocalService* FailuresTest::service_ = nullptr;
std::string FailuresTest::reviewId_;
std::string FailuresTest::comment_;
std::string FailuresTest::suggestion_;
std::vector<std::string> FailuresTest::quotes_;

// The canned server's answer both to the sign-in and to the question who the user is.
const char kUser[] = R"({"id":"u-1","first_name":"Ada","last_name":"Lovelace"})";

// Copies the original project, brings the copy into the state the case asks for, runs one command
// in it, and then compares the store and the page with what they held before the run.
TEST_P(FailuresTest, ExitCodeMessageAndWhatIsLeft) {
  const FailureCase& c = GetParam();
  // The extra level gives each case a parent folder of its own, so a file placed beside the
  // project is outside it and still not shared with other cases.
  const fs::path project = Root() / (std::string("case-") + c.name) / "moved";
  fs::create_directories(project.parent_path());
  fs::copy(Original(), project, fs::copy_options::recursive);
  const fs::path store = project / kStoreName;
  // The store and the page as copied, taken before the switch changes either of them.
  const std::string healthy = ReadBytes(store.string());
  const std::string page = ReadBytes((project / "index.html").string());

  // Declared outside the switch so that the server lives until the run is over. Where url stays
  // empty, Env falls back to the local service.
  std::unique_ptr<CannedServer> peer;
  std::string url;
  switch (c.setup) {
    case Setup::kTruncated:
      // Without its second half the object is never closed, so it cannot parse: a store of 1001
      // bytes is cut to 500.
      WriteBytes(store.string(), healthy.substr(0, healthy.size() / 2));
      break;
    case Setup::kEmpty:
      // The file still exists but has no bytes, which the table expects to be reported as empty
      // and not as damaged.
      WriteBytes(store.string(), "");
      break;
    case Setup::kNotJson:
      WriteBytes(store.string(), "review store, version 1\n");
      break;
    case Setup::kTopLevelArray:
      // Still valid JSON, with an array around the object, so it is the check of the top-level
      // type that has to refuse it.
      WriteBytes(store.string(), "[" + healthy + "]");
      break;
    case Setup::kItemsNotList:
      // In the store's own form (compact, members in order).
      WriteBytes(store.string(), R"({"review_items":{"id":"ri-1"},"reviews":[]})");
      break;
    case Setup::kReviewsNotList:
      // Not in the store's own form: read by parsing.
      WriteBytes(store.string(), "{ \"review_items\": [],\n  \"reviews\": \"none\" }\n");
      break;
    case Setup::kFolder:
      // The file has to go first, because a folder cannot be created under a name that is taken.
      fs::remove(store);
      fs::create_directory(store);
      break;
    case Setup::kLinkOutside:
      // The link leads to a perfectly good store, so the link itself is the only reason for the
      // program to refuse it.
      WriteBytes((project.parent_path() / "elsewhere.json").string(), healthy);
      fs::remove(store);
      fs::create_symlink(project.parent_path() / "elsewhere.json", store);
      break;
    case Setup::kEmptyStore:
      // A valid store that simply lists nothing: here list must succeed with exit code 0.
      WriteBytes(store.string(), R"({"review_items":[],"reviews":[]})");
      break;
    case Setup::kAnchorGone: {
      // The author deleted the anchor (the document still lists it as
      // placed, so it is not placed again).
      std::string source = page;
      // Erases just the two markers and keeps the words between them. The assertion also proves
      // that the refresh in set-up did place the suggestion's anchor in the page.
      for (const std::string& mark : {"<?vz-annotation-start " + suggestion_ + "?>",
                                      "<?vz-annotation-end " + suggestion_ + "?>"}) {
        const std::size_t at = source.find(mark);
        ASSERT_NE(at, std::string::npos) << mark;
        source.erase(at, mark.size());
      }
      WriteBytes((project / "index.html").string(), source);
      break;
    }
    case Setup::kMalformed:
      // Signs in, then answers the review list and the review's items with
      // text the JSON reader cannot take.
      peer = std::make_unique<CannedServer>([](const std::string& request) {
        // rfind with position 0 matches only at the start of the request. The user and
        // organization requests get proper answers, so that the run comes as far as the review
        // data before it meets the bad text.
        if (request.rfind("POST /api/v1/session", 0) == 0) return CannedResponse{200, kUser};
        if (request.rfind("GET /api/v1/users/me", 0) == 0) return CannedResponse{200, kUser};
        if (request.rfind("GET /api/v1/orgs/default", 0) == 0) {
          return CannedResponse{200, R"({"id":"org-1"})"};
        }
        return CannedResponse{200, R"("\ud800\ud800")"};
      });
      url = peer->url();
      break;
    default:
      break;
  }
  // Has to come after the copy above, which could not create its files in a read-only folder.
  std::unique_ptr<ReadOnlyFolder> readOnly;
  if (c.setup == Setup::kReadOnly) {
    readOnly = std::make_unique<ReadOnlyFolder>(project);
    if (!readOnly->ok()) GTEST_SKIP() << "no way to make a folder read-only here";
  }
  // Taken after the damage, so a truncated store must still be the same truncated store after the
  // run. is_regular_file follows links; for a folder the text stays empty and is not compared.
  const std::string before = fs::is_regular_file(store) ? ReadBytes(store.string()) : "";

  std::vector<std::string> args = {"--project", project.string()};
  for (const std::string& arg : c.args) {
    args.push_back(arg == "ANNOTATION"   ? comment_
                   : arg == "SUGGESTION" ? suggestion_
                   : arg == "REVIEW"     ? reviewId_
                                         : arg);
  }
  const HostRun run = RunHost(args, Env(url));
  // Makes the folder writable again as soon as the run is over, whatever the checks below find.
  readOnly.reset();
  ASSERT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  for (const std::string& message : c.messages) {
    EXPECT_NE(run.output.find(message), std::string::npos) << message << "\n" << run.output;
  }
  // Paths are shown as the user writes them.
  EXPECT_EQ(run.output.find('\\'), std::string::npos) << run.output;
  if (c.storeUnchanged) {
    if (c.setup == Setup::kFolder) {
      EXPECT_TRUE(fs::is_directory(store));
    } else if (c.setup == Setup::kLinkOutside) {
      // Writing a new file over the name would replace the link with a regular file, and writing
      // through it would change the target, so both are checked.
      EXPECT_TRUE(fs::is_symlink(store));
      EXPECT_EQ(ReadBytes((project.parent_path() / "elsewhere.json").string()), healthy);
    } else {
      EXPECT_EQ(ReadBytes(store.string()), before);
    }
  }
  if (c.setup == Setup::kNone) {
    // Accepted in the moved project: the suggestion is in the document.
    EXPECT_NE(ReadBytes((project / "index.html").string()).find("REPLACED"), std::string::npos);
    // Accepting has to be recorded in the store as well as in the page.
    EXPECT_NE(ReadBytes(store.string()), before);
  } else if (c.setup != Setup::kAnchorGone) {
    // kAnchorGone is left out because its set-up edited the page itself. In all the other cases
    // the page must still be byte for byte the copied one, including after a forced push.
    EXPECT_EQ(ReadBytes((project / "index.html").string()), page);
  }
}

// Common to all cases with an unusable store: the refusal, the file's name and the assurance. With
// adds the part that names the particular reason.
const std::vector<std::string> kUnreadable = {"cannot be used", kStoreName, "Nothing was changed"};

// Takes base by value, so the shared list is not changed by adding to it.
std::vector<std::string> With(std::vector<std::string> base, const std::string& more) {
  base.push_back(more);
  return base;
}

// Code 6 is for a store that cannot be used, 7 for a folder that cannot be written, 8 for
// malformed answers and 1 for a suggestion that cannot be applied. The unusable stores are tried
// with reading and changing commands alike, as none of them may overwrite what it could not read.
INSTANTIATE_TEST_SUITE_P(
    Runs, FailuresTest,
    ::testing::Values(
        FailureCase{
            "Truncated", Setup::kTruncated, {"list"}, 6, With(kUnreadable, "damaged"), true},
        FailureCase{"Empty", Setup::kEmpty, {"refresh"}, 6, With(kUnreadable, "empty"), true},
        FailureCase{"NotJson",
                    Setup::kNotJson,
                    {"reply", "ANNOTATION", "Thanks"},
                    6,
                    With(kUnreadable, "damaged"),
                    true},
        FailureCase{"TopLevelArray",
                    Setup::kTopLevelArray,
                    {"resolve", "ANNOTATION"},
                    6,
                    With(kUnreadable, "not an object"),
                    true},
        FailureCase{"ItemsNotList",
                    Setup::kItemsNotList,
                    {"list"},
                    6,
                    With(kUnreadable, "not a list"),
                    true},
        FailureCase{"ReviewsNotList",
                    Setup::kReviewsNotList,
                    {"reply", "ANNOTATION", "Thanks"},
                    6,
                    With(kUnreadable, "not a list"),
                    true},
        FailureCase{"Folder",
                    Setup::kFolder,
                    {"start", "chapters/setup.html"},
                    6,
                    With(kUnreadable, "is a directory"),
                    true},
        FailureCase{"LinkOutside",
                    Setup::kLinkOutside,
                    {"reply", "ANNOTATION", "Thanks"},
                    6,
                    With(kUnreadable, "symbolic link"),
                    true},
        FailureCase{"ReadOnlyReply",
                    Setup::kReadOnly,
                    {"reply", "ANNOTATION", "Thanks"},
                    7,
                    {"was not stored", kStoreName},
                    true},
        FailureCase{"ReadOnlyResolve",
                    Setup::kReadOnly,
                    {"resolve", "ANNOTATION"},
                    7,
                    {"was not stored", kStoreName},
                    true},
        FailureCase{"ReadOnlyRefresh",
                    Setup::kReadOnly,
                    {"refresh"},
                    7,
                    {"was not stored", kStoreName},
                    true},
        FailureCase{"ReadOnlyStart",
                    Setup::kReadOnly,
                    {"start", "chapters/setup.html"},
                    7,
                    {"cannot be written"},
                    true},
        FailureCase{"AcceptWithoutAnchor",
                    Setup::kAnchorGone,
                    {"accept", "SUGGESTION"},
                    1,
                    {"cannot accept", "anchor is no longer in the document", "left as it was"},
                    true},
        FailureCase{"AcceptInAMovedProject",
                    Setup::kNone,
                    {"accept", "SUGGESTION"},
                    0,
                    {"Accepted", "In index.html"},
                    false},
        FailureCase{"MalformedReviewList", Setup::kMalformed, {"refresh"}, 8, {"malformed"}, true},
        FailureCase{
            "MalformedItems", Setup::kMalformed, {"refresh", "REVIEW"}, 8, {"malformed"}, true},
        FailureCase{"PushInAMovedProject",
                    Setup::kMovedOnly,
                    // The text is unchanged: only --force makes a version of it.
                    {"push", "--force", "index.html"},
                    0,
                    {"Pushed index.html: the service now holds version 2"},
                    false},
        FailureCase{"NothingThere",
                    Setup::kEmptyStore,
                    {"list"},
                    0,
                    {"No reviews in this project's store."},
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vz_test
