// Runs on a fresh project and service each: counts on long work (on a
// terminal a slow refresh shows which change it is sending, a push which
// document, a large upload its bytes; into a file or a pipe none of it),
// colour on a terminal unless NO_COLOR, and a push of an unchanged document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "local_service.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"
#include "sample_host/run_support.h"
#include "support/temp_dir.h"

namespace vz_test {
namespace {

namespace fs = std::filesystem;
using web::json::value;

// Runs the host program as a child process against a LocalService and searches its captured
// output, with the service's own stored state as the second witness. SetUp starts the service,
// copies the handbook example and writes the settings that point the program at it; Run then adds
// the project and the environment and picks a pipe or a pseudo-terminal. Annotate puts annotations
// straight into the service, so a start must come before it and a refresh before the replies that
// name the new ids. SetFaults slows the service's answers where progress text has to stay up long
// enough to be seen.
constexpr char kToken[] = "tok-sample-host-progress-5d2";

// GoogleTest builds a new fixture object for each test, so the folder, the project copy and the
// service's versions never carry over from one test to the next.
class ProgressTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body but TearDown still runs; service_ is set before the
  // first ASSERT, so Stop has an object to work on.
  void SetUp() override {
    vz::service::ServiceOptions options;
    options.token = kToken;
    service_ = std::make_unique<vz::service::LocalService>(options);
    ASSERT_TRUE(service_->Start());
    // The tests append to and add documents, so they work on a copy and leave the examples folder
    // as it was.
    fs::copy(fs::path(VZ_EXAMPLES_DIR) / "handbook", Project(), fs::copy_options::recursive);
    fs::create_directories(Root() / "home");
    // Written after Start, because it needs the running service's address. The unnamed stream
    // closes at the end of the statement, so the settings are on disk before a child reads them.
    std::ofstream(Root() / "settings.ini")
        << "[Common]\nWendrelPath=" << service_->base_url() << "\nEnableWendrelServices=1\n";
  }
  void TearDown() override { service_->Stop(); }

  fs::path Root() const { return fs::path(dir_.path()); }
  fs::path Project() const { return Root() / "project"; }

  // Overrides laid over the inherited environment. HOME, TMPDIR and the settings lie in the test's
  // own folder, the token equals the one the service was given, and nullopt takes away a NO_COLOR
  // set by whoever runs the tests.
  std::map<std::string, std::optional<std::string>> Environment() const {
    return {{"HOME", (Root() / "home").string()},
            {"TMPDIR", Root().string()},
            {"VUVUZA_SETTINGS", (Root() / "settings.ini").string()},
            {"VUVUZA_TOKEN", std::string(kToken)},
            {"NO_COLOR", std::nullopt},
            {"TERM", std::string("xterm")}};
  }

  // The project option goes in front of the caller's arguments, so {"-q", "push"} becomes
  // --project, the folder, -q, push. The list is taken by value, so the caller's copy stays
  // unchanged.
  HostRun Run(std::vector<std::string> args, bool terminal) const {
    args.insert(args.begin(), {"--project", Project().string()});
    return terminal ? RunHostOnTerminal(args, Environment()) : RunHost(args, Environment());
  }

  // Every annotation of the store's items, by a reviewer's comment on the
  // first words of each document.
  std::vector<std::string> Annotate(int perDocument) {
    std::vector<std::string> ids;
    const value items = service_->review_items();
    for (const value& item : items.as_array()) {
      for (int i = 0; i < perDocument; ++i) {
        vz::service::Bookmark bookmark;
        const auto bytes = service_->file_bytes(item.at("subject_id").as_string(), 1);
        ZUREDID::CDocumentText text;
        // A document that cannot be read is passed over without a failure here; the caller notices
        // it by the number of ids returned.
        if (!bytes || !text.Load(*bytes)) continue;
        ZUREDID::Bookmark from;
        ZUREDID::Bookmark to;
        // The range runs from character 10 up to, not including, 14: the same four characters that
        // substr(10, 4) quotes below. Change the two together. A text shorter than 10 characters
        // would make substr throw.
        text.BookmarkAt(10, ZUREDID::BoundarySide::kStart, &from);
        text.BookmarkAt(14, ZUREDID::BoundarySide::kEnd, &to);
        bookmark.start_data = from.data;
        bookmark.start_offset = from.offset;
        bookmark.end_data = to.data;
        bookmark.end_offset = to.offset;
        const auto reply =
            service_->AddAnnotation(item.at("id").as_string(), "comment", "Look here.",
                                    fw::ToUtf8(text.Text().substr(10, 4)), bookmark);
        if (reply.ok()) ids.push_back(reply.id());
      }
    }
    return ids;
  }

  // Each reply is a program run of its own and leaves a change for the next refresh to send, so
  // one call with four ids queues four changes.
  void ReplyToEach(const std::vector<std::string>& ids, const std::string& text) {
    for (const std::string& id : ids) {
      const HostRun run = Run({"reply", id, text}, false);
      ASSERT_EQ(run.exitCode, 0) << run.output;
    }
  }

  TempDir dir_;
  std::unique_ptr<vz::service::LocalService> service_;
};

TEST_F(ProgressTest, CountsShowOnATerminalOnly) {
  ASSERT_EQ(Run({"start", "index.html", "chapters/setup.html"}, false).exitCode, 0);
  const std::vector<std::string> ids = Annotate(2);
  ASSERT_EQ(ids.size(), 4u);
  // The ids came from the service directly, so the project is refreshed before any reply names
  // them.
  ASSERT_EQ(Run({"refresh"}, false).exitCode, 0);

  // Every reply held back: each count stays up long enough to be drawn (the
  // spinner draws a new count at once, not at its next frame).
  vz::service::Faults slow;
  slow.delay_ms = 100;

  ReplyToEach(ids, "Seen.");
  // Set after the replies are queued and cleared right after the run, so that only the refresh
  // works under the delay.
  service_->SetFaults(slow);
  const HostRun piped = Run({"refresh"}, false);
  service_->ClearFaults();
  ASSERT_EQ(piped.exitCode, 0) << piped.output;
  // Four annotations with one reply each make 4 changes. Leaving out the leading number catches a
  // progress line at any count; the carriage return below would betray a line being redrawn.
  EXPECT_EQ(piped.output.find(" of 4 changes"), std::string::npos) << piped.output;
  EXPECT_EQ(piped.output.find('\r'), std::string::npos) << piped.output;

  // Two replies to each annotation: the four annotations' go at the same
  // time, each one's two one after the other. The first four answers come
  // together (the counts between may be passed over) and the count then
  // stays at the fifth until the next four.
  ReplyToEach(ids, "Seen again.");
  ReplyToEach(ids, "And once more.");
  service_->SetFaults(slow);
  const HostRun shown = Run({"refresh"}, true);
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  for (const char* count :
       {"sending 1 of 8 changes", "sending 5 of 8 changes", "fetching annotations and replies"}) {
    EXPECT_NE(shown.output.find(count), std::string::npos) << count << "\n" << shown.output;
  }
  // The counts shown only rise, and never past the total.
  int shownCount = 0;
  // Walks through every drawn count in output order. The same count may be drawn again, so equal
  // neighbours pass and only a fall fails.
  for (std::size_t at = shown.output.find("sending "); at != std::string::npos;
       at = shown.output.find("sending ", at + 1)) {
    // "sending " is 8 characters long, and atoi stops at the first non-digit: "sending 5 of 8
    // changes" gives 5.
    const int count = std::atoi(shown.output.c_str() + at + 8);
    EXPECT_GE(count, shownCount) << shown.output;
    EXPECT_LE(count, 8) << shown.output;
    shownCount = count;
  }
  EXPECT_NE(shown.output.find("refreshing rv-"), std::string::npos) << shown.output;

  // The documents have not changed since the start, so --force is needed to have both pushed. The
  // delay set for the refresh is still in force.
  const HostRun pushed = Run({"push", "--all", "--force"}, true);
  ASSERT_EQ(pushed.exitCode, 0) << pushed.output;
  EXPECT_NE(pushed.output.find("pushing 1 of 2 documents"), std::string::npos) << pushed.output;
  EXPECT_NE(pushed.output.find("pushing 2 of 2 documents"), std::string::npos) << pushed.output;

  // Again on a terminal, so the missing progress text is the work of -q and not of a pipe.
  const HostRun quiet = Run({"-q", "push", "--all", "--force"}, true);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
  EXPECT_EQ(quiet.output.find("pushing"), std::string::npos) << quiet.output;
}

TEST_F(ProgressTest, ALargeUploadShowsItsBytesOnATerminal) {
  // A document of about 1.5 MB of text.
  std::ofstream big(Project() / "big.html");
  big << "<!DOCTYPE html><html><head><title>Big</title></head><body>";
  for (int i = 0; i < 30000; ++i) big << "<p>Line " << i << " of a long manual page.</p>\n";
  big << "</body></html>\n";
  // Closed before the run, or the tail of the text could still sit in the stream's buffer when the
  // child reads the file.
  big.close();
  vz::service::Faults slow;
  slow.delay_ms = 100;
  service_->SetFaults(slow);
  const HostRun shown = Run({"start", "big.html"}, true);
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  // The failure message is cut to 2000 characters, as repeated progress text can make the output
  // very long.
  EXPECT_NE(shown.output.find("starting the review, uploading "), std::string::npos)
      << shown.output.substr(0, 2000);
  EXPECT_NE(shown.output.find(" MB..."), std::string::npos) << shown.output.substr(0, 2000);
}

TEST_F(ProgressTest, ColourOnATerminalUnlessNoColor) {
  ASSERT_EQ(Run({"start", "index.html"}, false).exitCode, 0);
  const HostRun coloured = Run({"list"}, true);
  ASSERT_EQ(coloured.exitCode, 0) << coloured.output;
  // The escape sequence ESC[1m switches bold on, and must stand directly before the heading.
  EXPECT_NE(coloured.output.find("\033[1mReview rv-"), std::string::npos) << coloured.output;

  auto environment = Environment();
  environment["NO_COLOR"] = "1";
  // Calls RunHostOnTerminal itself because Run always passes the default environment. The output
  // is still a terminal, so NO_COLOR alone makes the difference.
  const HostRun plain = RunHostOnTerminal({"--project", Project().string(), "list"}, environment);
  ASSERT_EQ(plain.exitCode, 0) << plain.output;
  EXPECT_NE(plain.output.find("Review rv-"), std::string::npos) << plain.output;
  EXPECT_EQ(plain.output.find("\033["), std::string::npos) << plain.output;
}

// Follows one document's versions: 1 after the start, still 1 after an unchanged push, 2 after an
// edit, 2 after push --all, 3 after a forced push, and still 3 after a refresh.
TEST_F(ProgressTest, PushMakesNoVersionOfAnUnchangedDocumentAndListShowsWhatItStored) {
  const HostRun started = Run({"--json", "start", "index.html", "chapters/setup.html"}, false);
  ASSERT_EQ(started.exitCode, 0) << started.output;
  value start;
  ASSERT_TRUE(fw::ParseJson(started.output, &start)) << started.output;
  const std::string review = start.at("review").as_string();
  ASSERT_EQ(start.at("documents").size(), 2u);
  std::string key;
  for (const value& document : start.at("documents").as_array()) {
    EXPECT_EQ(document.at("version").as_string(), "1");
  }
  const value items = service_->review_items();
  for (const value& item : items.as_array()) {
    if (item.at("data").at("local_path").as_string().find("index.html") != std::string::npos) {
      // The subject id is the key under which the service counts a document's versions.
      key = item.at("subject_id").as_string();
    }
  }
  ASSERT_FALSE(key.empty());

  // The version a push leaves in the store, as list tells it.
  auto listed = [&]() {
    const HostRun run = Run({"list", "--json", "--document", "index.html"}, false);
    value list;
    EXPECT_TRUE(fw::ParseJson(run.output, &list)) << run.output;
    return list.at("reviews").at(0).at("documents").at(0).at("version").as_string();
  };

  const HostRun unchanged = Run({"push", "index.html"}, false);
  ASSERT_EQ(unchanged.exitCode, 0) << unchanged.output;
  EXPECT_NE(unchanged.output.find("index.html is unchanged since version 1"), std::string::npos)
      << unchanged.output;
  EXPECT_EQ(service_->version_count(key), 1u);

  // The edit makes the content differ from version 1. The unnamed stream closes at the end of the
  // statement, before the push reads the file.
  std::ofstream(Project() / "index.html", std::ios::app) << "<p>One more line.</p>\n";
  const HostRun changed = Run({"--json", "push", "index.html"}, false);
  ASSERT_EQ(changed.exitCode, 0) << changed.output;
  value push;
  ASSERT_TRUE(fw::ParseJson(changed.output, &push)) << changed.output;
  ASSERT_EQ(push.at("documents").size(), 1u);
  EXPECT_TRUE(push.at("documents").at(0).at("pushed").as_bool());
  EXPECT_EQ(push.at("documents").at(0).at("version").as_string(), "2");
  EXPECT_EQ(service_->version_count(key), 2u);
  EXPECT_EQ(listed(), "2");

  const HostRun all = Run({"push", "--all"}, false);  // nothing changed since
  ASSERT_EQ(all.exitCode, 0) << all.output;
  EXPECT_EQ(service_->version_count(key), 2u) << all.output;

  // The content still equals version 2, so the third version comes from --force alone.
  const HostRun forced = Run({"push", "--force", "index.html"}, false);
  ASSERT_EQ(forced.exitCode, 0) << forced.output;
  EXPECT_EQ(service_->version_count(key), 3u);
  EXPECT_EQ(listed(), "3");

  const HostRun refreshed = Run({"--json", "refresh", review}, false);
  ASSERT_EQ(refreshed.exitCode, 0) << refreshed.output;
  value refresh;
  ASSERT_TRUE(fw::ParseJson(refreshed.output, &refresh)) << refreshed.output;
  EXPECT_EQ(refresh.at("reviews").at(0).at("id").as_string(), review);
  // Here "documents" is a number, while the answers of start and push hold an array under that
  // name.
  EXPECT_EQ(refresh.at("reviews").at(0).at("documents").as_integer(), 2);
  EXPECT_EQ(listed(), "3");
}

}  // namespace
}  // namespace vz_test
