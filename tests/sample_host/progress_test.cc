// Counts on long work: on a terminal a slow refresh shows which change it is
// sending, a push which document, and a large upload its bytes; written to a
// file or a pipe, the same commands show none of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "local_service.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"
#include "sample_host/run_support.h"
#include "utility/temp_dir.h"

namespace vz_test {
namespace {

namespace fs = std::filesystem;
using web::json::value;

constexpr char kToken[] = "tok-sample-host-progress-5d2";

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vz::service::ServiceOptions options;
    options.token = kToken;
    service_ = std::make_unique<vz::service::LocalService>(options);
    ASSERT_TRUE(service_->Start());
    fs::copy(fs::path(VZ_EXAMPLES_DIR) / "handbook", Project(), fs::copy_options::recursive);
    fs::create_directories(Root() / "home");
    std::ofstream(Root() / "settings.ini")
        << "[Common]\nWendrelPath=" << service_->base_url() << "\nEnableWendrelServices=1\n";
  }
  void TearDown() override { service_->Stop(); }

  fs::path Root() const { return fs::path(dir_.path()); }
  fs::path Project() const { return Root() / "project"; }

  std::map<std::string, std::optional<std::string>> Environment() const {
    return {{"HOME", (Root() / "home").string()},
            {"TMPDIR", Root().string()},
            {"VUVUZA_SETTINGS", (Root() / "settings.ini").string()},
            {"VUVUZA_TOKEN", std::string(kToken)},
            {"NO_COLOR", std::nullopt},
            {"TERM", std::string("xterm")}};
  }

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
        if (!bytes || !text.Load(*bytes)) continue;
        ZUREDID::Bookmark from;
        ZUREDID::Bookmark to;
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
  ASSERT_EQ(Run({"refresh"}, false).exitCode, 0);

  // Every reply held back: each count stays up long enough to be drawn (the
  // spinner draws a new count at once, not at its next frame).
  vz::service::Faults slow;
  slow.delay_ms = 100;

  ReplyToEach(ids, "Seen.");
  service_->SetFaults(slow);
  const HostRun piped = Run({"refresh"}, false);
  service_->ClearFaults();
  ASSERT_EQ(piped.exitCode, 0) << piped.output;
  EXPECT_EQ(piped.output.find(" of 4 changes"), std::string::npos) << piped.output;
  EXPECT_EQ(piped.output.find('\r'), std::string::npos) << piped.output;

  ReplyToEach(ids, "Seen again.");
  service_->SetFaults(slow);
  const HostRun shown = Run({"refresh"}, true);
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  for (const char* count : {"sending 1 of 4 changes", "sending 2 of 4 changes",
                            "sending 4 of 4 changes", "fetching annotations and replies"}) {
    EXPECT_NE(shown.output.find(count), std::string::npos) << count << "\n" << shown.output;
  }
  EXPECT_NE(shown.output.find("refreshing rv-"), std::string::npos) << shown.output;

  const HostRun pushed = Run({"push", "--all", "--force"}, true);
  ASSERT_EQ(pushed.exitCode, 0) << pushed.output;
  EXPECT_NE(pushed.output.find("pushing 1 of 2 documents"), std::string::npos) << pushed.output;
  EXPECT_NE(pushed.output.find("pushing 2 of 2 documents"), std::string::npos) << pushed.output;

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
  big.close();
  vz::service::Faults slow;
  slow.delay_ms = 100;
  service_->SetFaults(slow);
  const HostRun shown = Run({"start", "big.html"}, true);
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_NE(shown.output.find("starting the review, uploading "), std::string::npos)
      << shown.output.substr(0, 2000);
  EXPECT_NE(shown.output.find(" MB..."), std::string::npos) << shown.output.substr(0, 2000);
}

}  // namespace
}  // namespace vz_test
