// What a person meets when something is wrong: each mistake or failure
// gives its own exit code and a message that says what to do, from a real
// run of the program against the local review service.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "local_service.h"
#include "sample_host/run_support.h"
#include "support/temp_dir.h"

namespace vz_test {
namespace {

namespace fs = std::filesystem;

// Given to the service as its token and, for Token::kRight, to the program in VUVUZA_TOKEN. The
// test also searches every run's output for it, so it has to stay a text that no ordinary message
// contains.
constexpr char kToken[] = "tok-sample-host-errors-7e1";

// A loopback port that nobody listens on: bound once, then let go.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed sin_port asks bind for any free port, so the number is known only once getsockname
  // has written it back into this same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // The port comes back in network byte order and the URL needs the plain number: the bytes 0x1F
  // 0x90, for instance, become 8080.
  const int port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// Selects the lines Environment writes to settings.ini. kEnabled gives the service's address and
// the enabling line, kNotEnabled the address alone, kNoAddress the enabling line alone, and
// kClosedPort the enabling line with an address where nothing listens.
enum class Settings { kEnabled, kNotEnabled, kNoAddress, kClosedPort };
// Selects what VUVUZA_TOKEN is set to: the service's own token, some other text, or an empty
// optional in place of a value.
enum class Token { kRight, kWrong, kNone };

// One run of the program and what it must give. The name becomes the last part of the test's name,
// so it must be unique in the table and hold only letters, digits or underscores, as GoogleTest
// demands.
struct ErrorCase {
  const char* name;
  Settings settings;
  Token token;
  // MISSING is replaced as well, by a path below the temporary folder that is never created. Only
  // an argument that is exactly one of these words is replaced, not one that contains it.
  std::vector<std::string> args;  // PROJECT stands for the project folder
  int exitCode;
  // Searched for as a part of the output, so a case can give just the words that tell its mistake
  // from the others.
  const char* message;
};

// One project with a review started in it, and the service that holds it,
// shared by all cases (none of them changes anything).
class ErrorsTest : public ::testing::TestWithParam<ErrorCase> {
 protected:
  // Runs once, before the first case, and its order matters: Project() needs dir_, Environment
  // needs the service's address, and the start command needs the copied folder.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    vz::service::ServiceOptions options;
    options.token = kToken;
    service_ = new vz::service::LocalService(options);
    ASSERT_TRUE(service_->Start());
    // The target does not exist yet, so the copy creates it and puts the contents of handbook
    // straight into it: the page ends up as project/index.html, with no handbook folder between.
    fs::copy(fs::path(VZ_EXAMPLES_DIR) / "handbook", Project(), fs::copy_options::recursive);
    // This run creates the review that later cases count on: refresh has to print a review id, and
    // list has to show index.html. It also proves that the settings and token used by the other
    // cases work when nothing is wrong.
    const HostRun started = RunHost({"--project", Project().string(), "start", "index.html"},
                                    Environment(Settings::kEnabled, Token::kRight));
    ASSERT_EQ(started.exitCode, 0) << started.output;
  }
  // Undoes the set-up in reverse: the service is stopped before it is deleted, and the folder
  // object goes last.
  static void TearDownTestSuite() {
    service_->Stop();
    delete service_;
    delete dir_;
  }

  // Reads dir_, so this and everything built on it (Project, Environment) can be called only
  // between set-up and tear-down.
  static fs::path Root() { return fs::path(dir_->path()); }
  static fs::path Project() { return Root() / "project"; }

  // A settings file of the kind asked for, and an isolated home.
  static std::map<std::string, std::optional<std::string>> Environment(Settings settings,
                                                                       Token token) {
    // Numbers the folders, so that no run finds settings or home files left by another. The set-up
    // run gets env-1 and the first case env-2.
    static int count = 0;
    const fs::path folder = Root() / ("env-" + std::to_string(++count));
    fs::create_directories(folder / "home");
    std::string text = "[Common]\n";
    // kNoAddress matches neither branch, so its file has no WendrelPath line at all, which is
    // different from an address that does not work.
    if (settings == Settings::kEnabled || settings == Settings::kNotEnabled) {
      text += "WendrelPath=" + service_->base_url() + "\n";
    } else if (settings == Settings::kClosedPort) {
      text += "WendrelPath=http://127.0.0.1:" + std::to_string(ClosedPort()) + "/\n";
    }
    // For kNoAddress the whole file is therefore "[Common]" followed by "EnableWendrelServices=1".
    if (settings != Settings::kNotEnabled) text += "EnableWendrelServices=1\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program is started.
    std::ofstream(folder / "settings.ini") << text;
    // HOME, TMPDIR and XDG_CONFIG_HOME all point below this run's own folder. The inner choices
    // for the token are spelled out as std::optional so that the whole conditional has one type,
    // to which std::nullopt can convert.
    return {{"HOME", (folder / "home").string()},
            {"TMPDIR", folder.string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"VUVUZA_SETTINGS", (folder / "settings.ini").string()},
            {"VUVUZA_TOKEN", token == Token::kNone    ? std::nullopt
                             : token == Token::kWrong ? std::optional<std::string>("not-it")
                                                      : std::optional<std::string>(kToken)}};
  }

  // Pointers, so that the objects are made and destroyed in set-up and tear-down instead of at
  // program start and exit.
  static TempDir* dir_;
  static vz::service::LocalService* service_;
};

TempDir* ErrorsTest::dir_ = nullptr;
vz::service::LocalService* ErrorsTest::service_ = nullptr;

// Turns the case's placeholder words into real paths, runs the program in a fresh environment,
// then checks the exit code, the message and that the token stays out of the output.
TEST_P(ErrorsTest, SaysWhatIsWrongWithItsOwnExitCode) {
  const ErrorCase& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& arg : c.args) {
    args.push_back(arg == "PROJECT"   ? Project().string()
                   : arg == "MISSING" ? (Root() / "no-such-folder").string()
                                      : arg);
  }
  const HostRun run = RunHost(args, Environment(c.settings, c.token));
  // Stops here on a timeout, because the exit code and output of a run that was cut off would say
  // nothing about the case.
  ASSERT_FALSE(run.timedOut) << run.output;
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  // Holds for the successful runs too. The failure text leaves out run.output, since that would
  // print the token again.
  EXPECT_EQ(run.output.find(kToken), std::string::npos) << "the token was printed";
}

// Code 3 is for ids, documents and folders that cannot be used, 4 for an unreachable service, 10
// for no address, 5 for a refused, missing or unconfirmed sign-in, and 2 for a bad command line.
// Some cases end in 0 to mark the limits: ConfirmedWithYes differs from NotConfirmed only by
// --yes, and ListNeedsNoService has a closed port and no token. BadServiceAddress uses list as
// well, so the address is checked even for a command that needs no service.
INSTANTIATE_TEST_SUITE_P(
    Runs, ErrorsTest,
    ::testing::Values(ErrorCase{"UnknownAnnotation",
                                Settings::kEnabled,
                                Token::kRight,
                                {"--project", "PROJECT", "resolve", "an-999"},
                                3,
                                "error: unknown annotation id 'an-999'"},
                      ErrorCase{"UnknownReview",
                                Settings::kEnabled,
                                Token::kRight,
                                {"--project", "PROJECT", "refresh", "rv-404"},
                                3,
                                "error: unknown review id 'rv-404'"},
                      ErrorCase{"UnknownDocument",
                                Settings::kEnabled,
                                Token::kRight,
                                {"--project", "PROJECT", "start", "chapters/nope.html"},
                                3,
                                "error: there is no document 'chapters/nope.html'"},
                      ErrorCase{"DocumentOutsideTheProject",
                                Settings::kEnabled,
                                Token::kRight,
                                {"--project", "PROJECT", "push", "../elsewhere.html"},
                                3,
                                "is not inside the project folder"},
                      ErrorCase{"StoreFolderMissing",
                                Settings::kEnabled,
                                Token::kRight,
                                {"--project", "MISSING", "list"},
                                3,
                                "does not exist or is not a folder"},
                      ErrorCase{"ServiceUnreachable",
                                Settings::kClosedPort,
                                Token::kRight,
                                {"--project", "PROJECT", "refresh"},
                                4,
                                "cannot be reached"},
                      ErrorCase{"NoServiceAddress",
                                Settings::kNoAddress,
                                Token::kRight,
                                {"--project", "PROJECT", "refresh"},
                                10,
                                "no review service address is set"},
                      ErrorCase{"SignInRefused",
                                Settings::kEnabled,
                                Token::kWrong,
                                {"--project", "PROJECT", "refresh"},
                                5,
                                "refused the sign-in"},
                      ErrorCase{"NoToken",
                                Settings::kEnabled,
                                Token::kNone,
                                {"--project", "PROJECT", "refresh"},
                                5,
                                "VUVUZA_TOKEN"},
                      ErrorCase{"NotConfirmed",
                                Settings::kNotEnabled,
                                Token::kRight,
                                {"--project", "PROJECT", "refresh"},
                                5,
                                "was not confirmed"},
                      ErrorCase{"ConfirmedWithYes",
                                Settings::kNotEnabled,
                                Token::kRight,
                                {"--project", "PROJECT", "--yes", "refresh"},
                                0,
                                "Review rv-"},
                      ErrorCase{"WatchOfAnUntouchedReviewGivesUp",
                                Settings::kEnabled,
                                Token::kRight,
                                {"--project", "PROJECT", "watch", "--count", "1", "--timeout", "1"},
                                0,
                                "No change for 1 s; stopping."},
                      ErrorCase{"ListNeedsNoService",
                                Settings::kClosedPort,
                                Token::kNone,
                                {"--project", "PROJECT", "list"},
                                0,
                                "index.html  (document ri-"},
                      ErrorCase{"BadServiceAddress",
                                Settings::kEnabled,
                                Token::kRight,
                                {"--project", "PROJECT", "--service", "ftp://example.org/", "list"},
                                2,
                                "is not an http:// or https:// address"},
                      ErrorCase{"BadCommandLine",
                                Settings::kEnabled,
                                Token::kRight,
                                {"--project", "PROJECT", "resolve"},
                                2,
                                "'resolve' needs ANNOTATION_ID"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vz_test
