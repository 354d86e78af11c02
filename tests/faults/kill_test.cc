// The component is killed in the middle of its own store writes. A worker
// process signs in to a local service, then loops over AddComment,
// ResolveAnnotation and RefreshReview until it is sent SIGKILL at a random
// moment. After each kill the store must parse and be exactly the document
// the last finished write left, or the one the write under way was putting
// in place: never a truncated or a mixed one.
//
// Knowing every state: the worker installs a fault-injecting file system
// that only watches renames, so each replacement of the store made by the
// component's file layer is reported to the parent with a hash of the bytes
// it puts in place, once before the rename and once after it.
//
// Threads and fork: the parent runs under the test framework and may have
// threads of earlier tests; it therefore forks and execs this same test
// binary as a "zygote", which has no threads and forks one worker per kill.
// Each worker starts the local service and the component (and with them
// every thread) after its fork.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/test_env.h"
#include "component/rs_component.h"
#include "local_service.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/framework/file_system.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"

extern "C" char** environ;

namespace {

namespace params = wn::api::params;
namespace svc = vz::service;
using web::json::value;

constexpr int kKills = 100;
// The store and the service's data file start afresh this often, so that
// the replies the workers add do not grow the store without end.
constexpr int kFreshStart = 30;
constexpr char kZygoteVariable[] = "VZ_FAULTS_KILL_ZYGOTE";
constexpr char kStoreName[] = "vuvuzaZedod.json";
constexpr char kToken[] = "tok-kill-5c1e-secret";
// Far beyond what any step takes; only a fault makes a wait run this long.
constexpr int kSafetyBoundMs = 30000;

// What the zygote and the workers tell the parent; each message is written
// whole in one write (well below PIPE_BUF), so messages never interleave.
struct Message {
  std::int32_t kind;
  std::int32_t pid;
  std::uint64_t value;
};

enum Kind : std::int32_t {
  kWorker = 1,   // zygote: a worker was forked; value = its pid
  kExited,       // zygote: the worker ended; value = its wait status
  kReady,        // worker: signed in, the loop begins
  kPending,      // worker: the store is about to be replaced; value = hash of the new bytes
  kReplaced,     // worker: the replacement announced last happened
  kNotReplaced,  // worker: it did not
  kOperation,    // worker: a component operation returned
  kBroken,       // worker or zygote cannot go on; value = why (see the callers)
};

// The parent's end for worker reports; set only in a worker.
std::atomic<int> g_reportFd{-1};

void Send(int fd, Kind kind, std::uint64_t value) {
  const Message message{kind, static_cast<std::int32_t>(::getpid()), value};
  if (::write(fd, &message, sizeof message) != static_cast<ssize_t>(sizeof message)) ::_exit(90);
}

std::uint64_t Hash(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsStore(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : path, kStoreName) == 0;
}

}  // namespace

namespace {

// Reports every replacement of the store to the parent: a hash of the new
// bytes before the rename, and whether it happened after it.
std::shared_ptr<fw::FaultInjectingFileSystem> StoreWatch() {
  auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
  fw::FaultInjectingFileSystem::RenameObserver observer;
  observer.before = [](const std::string& from, const std::string& to) {
    const int fd = g_reportFd.load();
    if (fd >= 0 && IsStore(to.c_str())) Send(fd, kPending, Hash(ReadAll(from)));
  };
  observer.after = [](const std::string& to, int result) {
    const int fd = g_reportFd.load();
    if (fd >= 0 && IsStore(to.c_str())) Send(fd, result == 0 ? kReplaced : kNotReplaced, 0);
  };
  fs->OnRename(std::move(observer));
  return fs;
}

}  // namespace

namespace {

std::wstring W(const std::string& text) { return fw::FromUtf8(text); }

// The review the workers act on: its id and its annotations' ids.
struct Review {
  std::string id;
  std::vector<std::string> annotations;
};

// A review of two documents with two annotations each, made on a fresh
// service; the existing one when the data file brought it.
Review EnsureReview(svc::LocalService& service) {
  if (service.reviews().size() == 0) {
    svc::SeedReview seed;
    seed.description = "Chapter review";
    seed.project_path = "C:\\Projects\\Manual\\";
    for (int n = 1; n <= 2; ++n) {
      svc::SeedItem item;
      item.subject_id = "review_upload_k/doc" + std::to_string(n) + ".html";
      item.local_path = "C:/Projects/Manual/doc" + std::to_string(n) + ".html";
      item.file_label = "Doc " + std::to_string(n);
      item.content = "<p>document " + std::to_string(n) + "</p>";
      seed.items.push_back(item);
    }
    const svc::Reply seeded = service.SeedReviewWithItems(seed);
    if (seeded.status != 200) ::_exit(11);
    for (const value& item : seeded.body.at("items").as_array()) {
      for (const char* text : {"Please rephrase.", "colour"}) {
        if (!service
                 .AddAnnotation(item.at(params::ID).as_string(), "comment", text, "quoted",
                                svc::Bookmark{{0, 1}, 2, {0, 1}, 5})
                 .ok()) {
          ::_exit(12);
        }
      }
    }
  }
  Review review;
  review.id = service.reviews().at(0).at(params::ID).as_string();
  const value items = service.review_items();
  for (const value& item : items.as_array()) {
    for (const value& annotation : item.at(params::ANNOTATIONS).as_array()) {
      review.annotations.push_back(annotation.at(params::ID).as_string());
    }
  }
  if (review.annotations.size() != 4) ::_exit(13);
  return review;
}

// A worker: the service and the component, then operations until killed.
// Exit codes name the step that failed.
[[noreturn]] void RunWorker(const std::string& folder, int reportFd) {
  ::setenv("HOME", (folder + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  ::setenv("VUVUZA_SETTINGS", (folder + "/settings.ini").c_str(), 1);
  ::setenv("VUVUZA_TOKEN", kToken, 1);

  svc::ServiceOptions options;
  options.token = kToken;
  options.data_file = folder + "/service.json";
  svc::LocalService service(options);
  if (!service.Start()) ::_exit(10);
  const Review review = EnsureReview(service);
  vz_test::WriteFile(folder + "/settings.ini",
                     "[Common]\nWendrelPath=" + service.base_url() + "\nEnableWendrelServices=1\n");

  // The worker never returns: the watch stays installed until it is killed.
  static const fw::ScopedFileSystem watched(StoreWatch());
  g_reportFd = reportFd;
  RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, L"C:/Projects/Manual/",
                    W(folder + "/store"));
  RSComponent* component = RSComponent::Instance();
  if (component == nullptr || wn::Client::instance().signedIn != 1) ::_exit(20);
  Send(reportFd, kReady, 0);

  std::mt19937 random(static_cast<std::mt19937::result_type>(::getpid()));
  for (std::uint64_t k = 0;; ++k) {
    const std::wstring annotation = W(review.annotations[random() % review.annotations.size()]);
    switch (random() % 5) {
      case 0:
      case 1:
        component->AddComment(annotation,
                              L"reply " + std::to_wstring(::getpid()) + L"-" + std::to_wstring(k));
        break;
      case 2:
        component->ResolveAnnotation(annotation);
        break;
      default:
        component->RefreshReview(W(review.id));
        break;
    }
    Send(reportFd, kOperation, k);
  }
}

std::size_t ThreadCount() {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// The zygote: on each 'W' from the parent forks a worker and reports its
// pid, then its end. Ends when the parent closes its pipe.
[[noreturn]] void RunZygote(const char* arguments) {
  int commandFd = -1;
  int reportFd = -1;
  int consumed = 0;
  if (std::sscanf(arguments, "%d,%d,%n", &commandFd, &reportFd, &consumed) != 2) ::_exit(80);
  const std::string folder = arguments + consumed;
  for (;;) {
    char command = 0;
    const ssize_t got = ::read(commandFd, &command, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || command != 'W') ::_exit(0);
    // A worker forked from a process with threads could inherit locks held
    // by threads that do not exist in it.
    if (ThreadCount() != 1) {
      Send(reportFd, kBroken, ThreadCount());
      ::_exit(81);
    }
    const pid_t worker = ::fork();
    if (worker < 0) ::_exit(82);
    if (worker == 0) {
      ::close(commandFd);
      RunWorker(folder, reportFd);
    }
    Send(reportFd, kWorker, static_cast<std::uint64_t>(worker));
    int status = 0;
    while (::waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    Send(reportFd, kExited, static_cast<std::uint64_t>(status));
  }
}

// The parent's side of the pipes and the zygote.
class Zygote {
 public:
  // Forks and execs this binary running only the current test, as the
  // zygote for folder.
  bool Start(const std::string& folder) {
    int commands[2];
    int reports[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(reports, O_CLOEXEC) != 0) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Everything the child needs is made before the fork: between fork and
    // exec a child of a process with threads may only make plain system
    // calls.
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string self = "/proc/self/exe";
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, kZygoteVariable, std::strlen(kZygoteVariable)) != 0) {
        env.emplace_back(*entry);
      }
    }
    env.push_back(std::string(kZygoteVariable) + "=" + std::to_string(commands[0]) + "," +
                  std::to_string(reports[1]) + "," + folder);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argv0 = self;
    std::string argv1 = filter;
    char* argv[] = {argv0.data(), argv1.data(), nullptr};
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::fcntl(commands[0], F_SETFD, 0);
      ::fcntl(reports[1], F_SETFD, 0);
      if (devnull >= 0) ::dup2(devnull, STDOUT_FILENO);
      ::execve(self.c_str(), argv, envp.data());
      ::_exit(127);
    }
    if (devnull >= 0) ::close(devnull);
    ::close(commands[0]);
    ::close(reports[1]);
    commandFd_ = commands[1];
    reportFd_ = reports[0];
    return true;
  }

  // A test that stops early leaves no worker behind: the zygote waits for
  // its worker before it reads the closed pipe and ends.
  ~Zygote() {
    if (worker_ > 0) ::kill(worker_, SIGKILL);
    if (commandFd_ >= 0) ::close(commandFd_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (reportFd_ >= 0) ::close(reportFd_);
  }

  bool Fork() { return ::write(commandFd_, "W", 1) == 1; }
  // The worker alive now (0: none), killed if the test stops early.
  void SetWorker(pid_t worker) { worker_ = worker; }

  // The next message; false when none came within the safety bound or the
  // pipe closed.
  bool Next(Message* message) {
    pollfd waiting{reportFd_, POLLIN, 0};
    if (::poll(&waiting, 1, kSafetyBoundMs) <= 0) return false;
    return ::read(reportFd_, message, sizeof *message) == static_cast<ssize_t>(sizeof *message);
  }

 private:
  pid_t pid_ = -1;
  pid_t worker_ = 0;
  int commandFd_ = -1;
  int reportFd_ = -1;
};

// A wait status in words: the worker's exit code names the step that failed.
std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Whether bytes are a whole store document: an object with the two arrays.
bool WholeStore(const std::string& bytes) {
  std::error_code error;
  const value doc = value::parse(bytes, error);
  return !error && doc.is_object() && doc.has_field("review_items") &&
         doc.at("review_items").is_array() && doc.has_field("reviews") &&
         doc.at("reviews").is_array();
}

TEST(ComponentKillTest, StoreIsAlwaysTheOldOrTheNewOne) {
  if (const char* arguments = std::getenv(kZygoteVariable)) RunZygote(arguments);

  vz_test::TempDir dir;
  const std::string folder = (dir.path() / "project").string();
  const std::string store = folder + "/store/" + kStoreName;
  std::filesystem::create_directories(folder + "/store");
  std::filesystem::create_directories(folder + "/home");
  auto freshStart = [&] {
    std::filesystem::remove(folder + "/service.json");
    rs::cache::SkeletonFile(W(store));
  };
  freshStart();

  Zygote zygote;
  ASSERT_TRUE(zygote.Start(folder));

  std::mt19937 random(std::random_device{}());
  // The kill comes at most this long after the worker is ready: at first
  // long enough to see how fast operations go, then a few operations' time.
  long maxDelayUs = 300000;
  std::uint64_t onDisk = Hash(ReadAll(store));
  int replacements = 0;
  int operations = 0;
  int killsAfterProgress = 0;
  int killsInRename = 0;
  long long startUs = 0;  // from asking for a worker to its being ready, summed

  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    if (kill > 0 && kill % kFreshStart == 0) {
      freshStart();
      onDisk = Hash(ReadAll(store));
    }
    const auto forkedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(zygote.Fork());
    Message message{};
    ASSERT_TRUE(zygote.Next(&message));
    ASSERT_NE(message.kind, kBroken) << "the zygote has " << message.value << " threads";
    ASSERT_EQ(message.kind, kWorker);
    const pid_t worker = static_cast<pid_t>(message.value);
    zygote.SetWorker(worker);

    // The state the store holds when the worker dies: the last one replaced,
    // or, between a pending report and its outcome, possibly the new one.
    std::uint64_t last = onDisk;
    bool pending = false;
    std::uint64_t pendingHash = 0;
    int workerOperations = 0;
    bool ready = false;
    bool exited = false;
    int status = 0;
    auto handle = [&](const Message& m) {
      switch (m.kind) {
        case kReady:
          ready = true;
          break;
        case kPending:
          pending = true;
          pendingHash = m.value;
          break;
        case kReplaced:
          last = pendingHash;
          pending = false;
          ++replacements;
          break;
        case kNotReplaced:
          pending = false;
          break;
        case kOperation:
          ++workerOperations;
          break;
        case kExited:
          exited = true;
          status = static_cast<int>(m.value);
          zygote.SetWorker(0);
          break;
        default:
          ADD_FAILURE() << "unexpected message " << m.kind;
      }
    };
    while (!ready && !exited) {
      ASSERT_TRUE(zygote.Next(&message)) << "no word from the worker";
      handle(message);
    }
    ASSERT_FALSE(exited) << "worker ended before it was ready: " << Describe(status);

    const auto readyAt = std::chrono::steady_clock::now();
    startUs += std::chrono::duration_cast<std::chrono::microseconds>(readyAt - forkedAt).count();
    if (kill == 0) {
      // The first worker runs a while undisturbed to time its operations.
      while (workerOperations < 20 &&
             std::chrono::steady_clock::now() - readyAt < std::chrono::seconds(5)) {
        ASSERT_TRUE(zygote.Next(&message));
        handle(message);
        ASSERT_FALSE(exited) << "worker ended by itself: " << Describe(status);
      }
      const auto perOperation =
          (std::chrono::steady_clock::now() - readyAt) / std::max(workerOperations, 1);
      maxDelayUs = std::clamp<long>(
          static_cast<long>(
              std::chrono::duration_cast<std::chrono::microseconds>(perOperation).count() * 4),
          1000, 100000);
    } else {
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<long>(0, maxDelayUs)(random)));
    }
    ASSERT_EQ(::kill(worker, SIGKILL), 0);
    while (!exited) {
      ASSERT_TRUE(zygote.Next(&message)) << "no word of the worker's end";
      handle(message);
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "worker ended by itself: " << Describe(status);

    const std::string bytes = ReadAll(store);
    ASSERT_TRUE(WholeStore(bytes)) << "the store is not a whole document: " << bytes.size()
                                   << " bytes: " << bytes.substr(0, 200);
    const std::uint64_t now = Hash(bytes);
    ASSERT_TRUE(now == last || (pending && now == pendingHash))
        << "the store is neither the last state written nor the one being written";
    if (pending && now == pendingHash && now != last) ++killsInRename;
    if (now != onDisk) ++killsAfterProgress;
    onDisk = now;
    operations += workerOperations;
  }
  RecordProperty("replacements", replacements);
  RecordProperty("operations", operations);
  RecordProperty("kills_after_progress", killsAfterProgress);
  RecordProperty("kills_between_rename_and_report", killsInRename);
  RecordProperty("max_delay_us", static_cast<int>(maxDelayUs));
  RecordProperty("mean_worker_start_us", static_cast<int>(startUs / kKills));
  // Many kills came after the store had changed, or the replacement itself
  // went untested.
  EXPECT_GE(killsAfterProgress, kKills / 4);

  // However many writers were killed in the middle of writing, at most one
  // temporary file is left beside the store, besides the writers' lock file.
  int temporaryFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/store")) {
    const std::string name = entry.path().filename().string();
    if (name == kStoreName || name == std::string(".") + kStoreName + ".lock") continue;
    ++temporaryFiles;
    EXPECT_EQ(name, std::string(".") + kStoreName + ".tmp");
  }
  EXPECT_LE(temporaryFiles, 1);
  RecordProperty("temporary_files_left", temporaryFiles);
}

}  // namespace
