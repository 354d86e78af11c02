// The demo, run the way the README's first command runs it: to its end,
// without input, agreeing with itself, and writing only into its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sample_host/run_support.h"
#include "support/temp_dir.h"

namespace vz_test {
namespace {

namespace fs = std::filesystem;

// Generous: the demo takes a few seconds, longer under the sanitizers.
constexpr std::chrono::seconds kDemoLimit(280);

class DemoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(dir_.path());
    home_ = root_ / "home";
    tmp_ = root_ / "tmp";
    fs::create_directories(home_);
    fs::create_directories(tmp_);
  }

  // The environment of someone who runs the demo: their own home and
  // temporary folder, which the demo must leave alone.
  std::map<std::string, std::optional<std::string>> Environment() const {
    return {{"HOME", home_.string()},
            {"TMPDIR", tmp_.string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"VUVUZA_SETTINGS", std::nullopt},
            {"VUVUZA_TOKEN", std::nullopt}};
  }

  TempDir dir_;
  fs::path root_;
  fs::path home_;
  fs::path tmp_;
};

TEST_F(DemoRunTest, PlaysTheRoundToAgreementAndWritesOnlyInItsFolder) {
  const fs::path run = root_ / "demo-run";
  // Strict: a step that had no effect counts as a failure.
  const HostRun result =
      RunHost({"demo", "--dir", run.string(), "--strict"}, Environment(), kDemoLimit);
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("[ok] the service and the store agree"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Result: the service and the store agree."), std::string::npos);
  EXPECT_NE(result.output.find(" 0 failed."), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("[FAILED]"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("[component]"), std::string::npos) << result.output;
  // Every step was narrated.
  EXPECT_NE(result.output.find(". What the service and the store hold"), std::string::npos);

  EXPECT_TRUE(fs::is_empty(home_)) << "the demo wrote into the user's home";
  EXPECT_TRUE(fs::is_empty(tmp_)) << "the demo wrote into the user's temporary folder";
  EXPECT_TRUE(fs::is_regular_file(run / "project" / "vuvuzaZedod.json"));
  EXPECT_TRUE(fs::is_regular_file(run / "service" / "state.json"));
}

TEST_F(DemoRunTest, RefusesAFolderItDidNotMakeAndLeavesItAlone) {
  const fs::path mine = root_ / "mine";
  fs::create_directories(mine);
  std::ofstream(mine / "notes.txt") << "keep me";
  const HostRun result = RunHost({"demo", "--dir", mine.string()}, Environment());
  EXPECT_EQ(result.exitCode, 3) << result.output;
  EXPECT_NE(result.output.find("refusing to use"), std::string::npos) << result.output;
  std::ifstream notes(mine / "notes.txt");
  const std::string kept((std::istreambuf_iterator<char>(notes)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(mine), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vz_test
