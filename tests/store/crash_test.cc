// A process rewriting the store is killed at random moments. After every
// kill the store must parse and be exactly the document of the last write
// that finished or of the one in progress, never anything in between.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "store/store_test_util.h"

namespace {

using rs::cache::Element;
using web::json::value;

constexpr int kKills = 200;

// Review item `index` of state k; item-0 carries the state number.
value Item(int index, int k) {
  value item =
      vz_test::ServiceReviewItem("item-" + std::to_string(index), "a" + std::to_string(index));
  item["counter"] = value::number(index == 0 ? k : 0);
  item["notes"] = value::string(std::string(500 + 37 * index, static_cast<char>('a' + index % 26)));
  return item;
}

// The review items of state k. The count changes every third state, so the
// three kinds of write below each lead from state k-1 to state k.
value Items(int k) {
  value items = value::array();
  const int count = 20 + (k / 3) % 40;
  for (int i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = Item(i, k);
  return items;
}

std::string Serialised(int k) {
  value doc = value::object();
  doc["review_items"] = Items(k);
  doc["reviews"] = value::array();
  return doc.serialize();
}

// Moves the store from state k-1 to state k.
bool WriteState(const std::wstring& path, int k) {
  switch (k % 3) {
    case 0:
      return rs::cache::DumpJSONFile(path, Element::ReviewItems, Items(k));
    case 1:
      return rs::cache::WriteParam(path, Element::ReviewItems, {L"item-0", L"counter"},
                                   value::number(k));
    default:
      return rs::cache::AddItem(path, Element::ReviewItems, L"id", Item(0, k));
  }
}

// The child: reports "ready" (-1), then each finished state, forever.
[[noreturn]] void RunWriter(const std::wstring& path, int first, int report_fd) {
  const int ready = -1;
  if (::write(report_fd, &ready, sizeof(ready)) != sizeof(ready)) ::_exit(3);
  for (int k = first;; ++k) {
    if (!WriteState(path, k)) ::_exit(2);
    if (::write(report_fd, &k, sizeof(k)) != sizeof(k)) ::_exit(3);
  }
}

class CrashTest : public vz_test::StoreFixture {};

TEST_F(CrashTest, KilledWriterLeavesTheOldOrTheNewStore) {
  ASSERT_TRUE(rs::cache::DumpJSONFile(path(), Element::ReviewItems, Items(0)));
  ASSERT_EQ(Bytes(), Serialised(0));

  // Spread the kills over about two writes' time, measured here once.
  const auto start = std::chrono::steady_clock::now();
  for (int k = 1; k <= 6; ++k) ASSERT_TRUE(WriteState(path(), k));
  const auto per_write = (std::chrono::steady_clock::now() - start) / 6;
  const long max_delay_us = std::clamp<long>(
      static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(per_write).count() *
                        2),
      200, 10000);
  int state = 6;

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay_us(0, max_delay_us);
  int finished_writes = 0;
  int changed = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      RunWriter(path(), state + 1, fds[1]);
    }
    ::close(fds[1]);
    int message = 0;
    ASSERT_EQ(::read(fds[0], &message, sizeof(message)), static_cast<ssize_t>(sizeof(message)));
    ASSERT_EQ(message, -1);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself, status " << status;

    int reported = state;
    while (::read(fds[0], &message, sizeof(message)) == static_cast<ssize_t>(sizeof(message))) {
      reported = message;
    }
    ::close(fds[0]);

    // The state on disk is the last one reported, or the next one if the
    // kill came between its rename and its report.
    const std::string bytes = Bytes();
    value doc;
    ASSERT_NO_THROW(doc = vz_test::J(bytes)) << "after kill " << kill;
    const int on_disk = doc.at("review_items").at(0).at("counter").as_integer();
    ASSERT_TRUE(on_disk == reported || on_disk == reported + 1)
        << "kill " << kill << ": disk " << on_disk << ", reported " << reported;
    ASSERT_EQ(bytes, Serialised(on_disk)) << "kill " << kill;
    finished_writes += on_disk - state;
    if (on_disk != state) ++changed;
    state = on_disk;
  }
  RecordProperty("finished_writes", finished_writes);
  RecordProperty("kills_after_progress", changed);
  // Some kills must have come after finished writes, or the replacement
  // itself went untested.
  EXPECT_GT(finished_writes, 0);

  // However many writers were killed, at most one temporary file is left
  // beside the store (the writers' lock file aside), and the next write
  // removes it.
  std::vector<std::string> left = EntriesButTheLock();
  left.erase(std::remove(left.begin(), left.end(), "vuvuzaZedod.json"), left.end());
  EXPECT_LE(left.size(), 1u) << ::testing::PrintToString(left);
  for (const std::string& name : left) EXPECT_EQ(name, ".vuvuzaZedod.json.tmp");
  ASSERT_TRUE(WriteState(path(), state + 1));
  ExpectOnlyTheStore();
}

}  // namespace
