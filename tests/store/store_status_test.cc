// The store's internal steps answer with the failure of the step that failed,
// its kind the same as the one recorded for the thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/file_system.h"
#include "platform/framework/status.h"
#include "platform/utility/text_file.h"
#include "store/store_io.h"
#include "store/store_lock.h"
#include "store/store_test_util.h"

namespace {

using Code = fw::Status::Code;
using Kind = rs::cache::StoreFailure::Kind;
using web::json::value;

class StoreStatusTest : public vz_test::StoreFixture {};

// Where a step works: the store's path, its file's name, and a folder
// outside the store's.
struct Place {
  std::wstring path;
  std::string file;
  std::string outside;
};

TEST_F(StoreStatusTest, EachFailedStepAnswersItsOwnFailure) {
  struct Case {
    const char* name;
    Code code;
    Kind kind;
    int number;
    std::function<fw::Status(const Place& at)> step;
  };
  const std::vector<Case> cases = {
      {"missing store", Code::kReadError, Kind::kRead, ENOENT,
       [](const Place& t) {
         std::string text;
         return rs::cache::internal::LoadText(t.path, kStoreReadLoadFlags, &text);
       }},
      {"value that cannot be read back", Code::kInvalidArgument, Kind::kUnwritable, 0,
       [](const Place& t) {
         value doc = value::object();
         doc["reviews"] = value::number(std::nan(""));
         return rs::cache::internal::WriteDocument(t.path, kStoreRewriteOpenFlags, doc);
       }},
      {"link out of the folder", Code::kRefused, Kind::kLinkOutside, 0,
       [](const Place& t) {
         const std::string outside = t.outside + "/elsewhere.json";
         vz_test::WriteBytes(outside, "{}");
         std::filesystem::create_symlink(outside, t.file);
         return rs::cache::internal::WriteStoreText(t.path, kStoreRewriteOpenFlags, "{}");
       }},
      {"failed rename", Code::kWriteError, Kind::kWrite, EIO,
       [](const Place& t) {
         auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
         fs->FailNth(fw::FaultInjectingFileSystem::Op::kRename, 1, EIO);
         const fw::ScopedFileSystem installed(fs);
         return rs::cache::internal::WriteStoreText(t.path, kStoreRewriteOpenFlags, "{}");
       }},
      {"lock file that cannot be made", Code::kBusy, Kind::kLock, EIO,
       [](const Place& t) {
         auto fs = std::make_shared<fw::FaultInjectingFileSystem>();
         fs->FailNth(fw::FaultInjectingFileSystem::Op::kOpenLock, 1, EIO);
         const fw::ScopedFileSystem installed(fs);
         // The lock fails first: nothing after it runs or replaces its failure.
         return rs::cache::internal::WriteStoreText(t.path, kStoreRewriteOpenFlags, "{}");
       }},
  };
  const vz_test::TempDir outside;
  const Place place{path(), file(), outside.str()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    rs::cache::ClearStoreFailure();
    const fw::Status status = c.step(place);
    EXPECT_EQ(status.code(), c.code) << status.ToString();
    EXPECT_EQ(status.number(), c.number);
    EXPECT_NE(status.message().find("vuvuzaZedod.json"), std::string::npos) << status.message();
    EXPECT_EQ(rs::cache::LastStoreFailure().kind, c.kind);
  }

  // A step that succeeds answers success and leaves the record alone.
  std::filesystem::remove(file());
  rs::cache::ClearStoreFailure();
  EXPECT_TRUE(
      rs::cache::internal::WriteStoreText(path(), kStoreRewriteOpenFlags, R"({"reviews":[]})")
          .ok());
  std::string text;
  EXPECT_TRUE(rs::cache::internal::LoadText(path(), kStoreReadLoadFlags, &text).ok());
  EXPECT_EQ(text, R"({"reviews":[]})");
  EXPECT_EQ(rs::cache::LastStoreFailure().kind, Kind::kNone);
}

}  // namespace
