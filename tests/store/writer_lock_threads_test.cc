// One writer at a time: writers in other threads and processes never lose
// each other's changes, a writer that cannot have the lock in time fails
// like any failed write and changes nothing, and a store function called
// inside an operation that holds the lock does not wait for itself.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/store_lock.h"
#include "store/store_test_util.h"

namespace {

using rs::cache::Element;
using rs::cache::StoreFailure;
using vz_test::J;
using web::json::value;

constexpr char kStore[] =
    R"({"review_items":[{"id":"ri-1","data":{"local_path":"doc.html"},"annotations":[)"
    R"({"id":"an-1","text":"Fix","comments":[]}]}],"reviews":[{"id":"rv-1"}]})";

value Reply(const std::string& id) {
  return J(R"({"id":")" + id + R"(","text":"reply )" + id + R"(","dirty":true})");
}

// The reply ids stored under an-1, in order.
std::vector<std::string> ReplyIds(const value& doc) {
  std::vector<std::string> ids;
  for (const value& reply :
       doc.at("review_items").at(0).at("annotations").at(0).at("comments").as_array()) {
    ids.push_back(reply.at("id").as_string());
  }
  return ids;
}

class WriterLockTest : public vz_test::StoreFixture {
 protected:
  void SetUp() override { Put(std::string(kStore)); }
};

TEST_F(WriterLockTest, RepliesFromManyThreadsAreAllStoredOnce) {
  constexpr int kThreads = 8;
  constexpr int kEach = 15;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = "c-" + std::to_string(t) + "-" + std::to_string(i);
        if (!rs::cache::AddComment(path(), L"an-1", Reply(id))) ++refused;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
  const std::vector<std::string> ids = ReplyIds(Doc());
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  ExpectOnlyTheStore();
}

TEST_F(WriterLockTest, StoreFunctionsInsideAHeldLockDoNotWaitForIt) {
  // Were the lock not taken again by its holder, each call would wait out
  // the (short) wait and fail.
  const rs::cache::testing::ScopedLockWait wait(std::chrono::milliseconds(200));
  const rs::cache::StoreWriteLock operation(path());
  ASSERT_TRUE(operation.Held());
  EXPECT_TRUE(rs::cache::AddComment(path(), L"an-1", Reply("c-1")));
  EXPECT_TRUE(rs::cache::WriteParam(path(), Element::Annotations, {L"an-1", L"resolved"},
                                    value::boolean(true)));
  EXPECT_TRUE(rs::cache::AddItem(path(), Element::Reviews, L"id", J(R"({"id":"rv-2"})")));
  EXPECT_TRUE(rs::cache::DumpJSONFile(path(), Element::Reviews, J(R"([{"id":"rv-3"}])")));
  EXPECT_EQ(ReplyIds(Doc()), std::vector<std::string>{"c-1"});
  EXPECT_EQ(Doc().at("reviews"), J(R"([{"id":"rv-3"}])"));
}

// Every writing store function, as a call that reports success.
const std::vector<std::pair<const char*, std::function<bool(const std::wstring&)>>>& Writers() {
  static const std::vector<std::pair<const char*, std::function<bool(const std::wstring&)>>>
      writers = {
          {"DumpJSONFile",
           [](const std::wstring& p) {
             return rs::cache::DumpJSONFile(p, Element::Reviews, value::array());
           }},
          {"AddItem",
           [](const std::wstring& p) {
             return rs::cache::AddItem(p, Element::Reviews, L"id", J(R"({"id":"rv-9"})"));
           }},
          {"AddComment",
           [](const std::wstring& p) {
             // AddComment reports only a store it could not read (or lock).
             return rs::cache::AddComment(p, L"an-1", Reply("c-9"));
           }},
          {"WriteParam",
           [](const std::wstring& p) {
             return rs::cache::WriteParam(p, Element::Annotations, {L"an-1", L"resolved"},
                                          value::boolean(true));
           }},
      };
  return writers;
}

TEST_F(WriterLockTest, AWriterThatCannotHaveTheLockFailsAndChangesNothing) {
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rs::cache::StoreWriteLock lock(path());
    const char ok = lock.Held() ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(3);
    char go = 0;
    if (::read(release[0], &go, 1) != 1) ::_exit(3);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  {
    const rs::cache::testing::ScopedLockWait wait(std::chrono::milliseconds(100));
    for (const auto& [name, write] : Writers()) {
      SCOPED_TRACE(name);
      rs::cache::ClearStoreFailure();
      EXPECT_FALSE(write(path()));
      const StoreFailure failure = rs::cache::LastStoreFailure();
      EXPECT_EQ(failure.kind, StoreFailure::Kind::kLock);
      EXPECT_EQ(failure.osError, ETIMEDOUT);
      EXPECT_TRUE(failure.IsWriteFailure());
      EXPECT_EQ(Bytes(), kStore);
    }
    rs::cache::SkeletonFile(path());
    EXPECT_EQ(Bytes(), kStore);
    // Readers never wait.
    value items;
    EXPECT_TRUE(rs::cache::ReadJSONFile(path(), Element::ReviewItems, &items));
  }

  const char go = 'g';
  ASSERT_EQ(::write(release[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  for (const auto& [name, write] : Writers()) EXPECT_TRUE(write(path())) << name;
}

}  // namespace
