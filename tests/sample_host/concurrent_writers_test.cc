// Many sample host processes writing one project's store at once: twenty
// replies and a refresh started together, round after round. Every reply
// that said it was stored is in the store exactly once, and after a final
// refresh exactly once on the service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "local_service.h"
#include "sample_host/run_support.h"
#include "support/temp_dir.h"

namespace vz_test {
namespace {

namespace fs = std::filesystem;
using web::json::value;

// The same token goes to the service's options and to the host's environment, so both sides must
// keep using this one constant.
constexpr char kToken[] = "tok-sample-host-writers-5d2";
constexpr int kRounds = 20;
// With the refresh, each round starts 21 processes; 20 rounds of 20 replies leave 400 distinct
// texts to check at the end.
constexpr int kReplies = 20;

// Starts the host without waiting; its output goes to a file.
pid_t SpawnHost(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& output) {
  // The first entry serves both as the path to execute and as argv[0]. The char pointers collected
  // below point into these strings, so the vector must not grow or change once they are taken.
  std::vector<std::string> argvText = {VZ_HOST_EXE};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // posix_spawn takes non-const char pointers, hence a mutable copy of the const list. Like the
  // arguments, it has to outlive the spawn call.
  std::vector<std::string> envText = env;
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // O_TRUNC matters because the output names repeat every round: a file then holds only the latest
  // process's text.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so stdout must already be the file when stderr is
  // duplicated from it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t child = -1;
  if (posix_spawn(&child, argvText[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    // After a failed spawn the pid is unspecified; -1 gives the caller a definite value to test
    // for.
    child = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Retries when a signal interrupts the wait. A child ended by a signal has no exit code and yields
// -1, which can't be mistaken for success.
int Wait(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How often each text stands among the replies of the annotation.
std::map<std::string, int> ReplyTexts(const value& items, const std::string& annotationId) {
  // Counts instead of a set, so that a reply stored twice shows up as 2.
  std::map<std::string, int> texts;
  if (!items.is_array()) return texts;
  for (const value& item : items.as_array()) {
    if (!item.has_field("annotations")) continue;
    for (const value& annotation : item.at("annotations").as_array()) {
      if (annotation.at("id").as_string() != annotationId) continue;
      for (const value& reply : annotation.at("comments").as_array()) {
        ++texts[reply.at("text").as_string()];
      }
    }
  }
  return texts;
}

TEST(ConcurrentWritersTest, TwentyRepliesAndARefreshAtOnceAreEachStoredOnce) {
  TempDir dir;
  vz::service::ServiceOptions options;
  options.token = kToken;
  vz::service::LocalService service(options);
  ASSERT_TRUE(service.Start());
  const fs::path project = fs::path(dir.path()) / "project";
  fs::copy(fs::path(VZ_EXAMPLES_DIR) / "handbook", project, fs::copy_options::recursive);
  fs::create_directories(fs::path(dir.path()) / "home");
  std::ofstream(fs::path(dir.path()) / "settings.ini")
      << "[Common]\nWendrelPath=" << service.base_url() << "\nEnableWendrelServices=1\n";
  // One map feeds both RunHost and, through ChildEnvironment, the spawned processes, so all of
  // them use the same settings file and token.
  const std::map<std::string, std::optional<std::string>> overrides = {
      {"HOME", dir.str() + "/home"},
      {"TMPDIR", dir.str()},
      {"XDG_CONFIG_HOME", dir.str() + "/config"},
      {"VUVUZA_SETTINGS", dir.str() + "/settings.ini"},
      {"VUVUZA_TOKEN", std::string(kToken)}};
  const std::vector<std::string> env = ChildEnvironment(overrides);

  HostRun run = RunHost({"--project", project.string(), "start", "index.html"}, overrides);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const value items = service.review_items();
  ASSERT_EQ(items.size(), 1u);
  const std::string itemId = items.at(0).at("id").as_string();
  // The annotation is created on the service, so the host refreshes once before any reply names
  // it.
  const std::string annotationId =
      service.AddAnnotation(itemId, "comment", "Say more.", "", vz::service::Bookmark{}).id();
  ASSERT_FALSE(annotationId.empty());
  run = RunHost({"--project", project.string(), "refresh"}, overrides);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::string storePath = (project / "vuvuzaZedod.json").string();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> children;
    std::vector<std::string> outputs;
    std::vector<std::string> texts;
    // Appends to outputs and children together, keeping a child and its output file at the same
    // index for the wait loop.
    auto spawn = [&](const std::vector<std::string>& command, const std::string& output) {
      outputs.push_back(dir.str() + "/" + output + ".out");
      std::vector<std::string> args = {"--project", project.string()};
      args.insert(args.end(), command.begin(), command.end());
      children.push_back(SpawnHost(args, env, outputs.back()));
    };
    for (int i = 0; i < kReplies; ++i) {
      texts.push_back("reply " + std::to_string(round) + "." + std::to_string(i));
      spawn({"reply", annotationId, texts.back()}, "reply-" + std::to_string(i));
      // At i = 10 eleven replies have been started and nine are still to come, which puts the
      // refresh in the middle of the writers.
      if (i == kReplies / 2) spawn({"refresh"}, "refresh");
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      // This check must precede Wait: waitpid with -1 would reap whichever child ends first
      // instead of a particular one.
      ASSERT_GT(children[i], 0);
      EXPECT_EQ(Wait(children[i]), 0) << ReadBytes(outputs[i]);
    }
    // Read only after every child has been waited for, so no writer of this round is still at work
    // on the file.
    const std::map<std::string, int> stored =
        ReplyTexts(value::parse(ReadBytes(storePath)).at("review_items"), annotationId);
    // A missing text counts as 0, since at() would throw for it. Both a lost reply (0) and a
    // doubled one (2) fail the comparison with 1.
    for (const std::string& text : texts)
      EXPECT_EQ(stored.count(text) ? stored.at(text) : 0, 1) << text;
  }

  run = RunHost({"--project", project.string(), "refresh"}, overrides);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The single item is wrapped in an array because ReplyTexts returns an empty map for anything
  // else.
  const std::map<std::string, int> onService =
      ReplyTexts(value::array({service.review_item(itemId)}), annotationId);
  const std::map<std::string, int> inStore =
      ReplyTexts(value::parse(ReadBytes(storePath)).at("review_items"), annotationId);
  // Goes over the texts of all rounds again: the check inside the loop covers just its own round,
  // so a reply dropped or doubled by a later round would show only here.
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kReplies; ++i) {
      const std::string text = "reply " + std::to_string(round) + "." + std::to_string(i);
      EXPECT_EQ(onService.count(text) ? onService.at(text) : 0, 1) << text;
      EXPECT_EQ(inStore.count(text) ? inStore.at(text) : 0, 1) << text;
    }
  }
}

}  // namespace
}  // namespace vz_test
