// A reader on another thread (as the refresh-needed monitor is) never sees a
// store that is being rewritten: every read succeeds and yields one of the
// documents written whole.
#include <atomic>
#include <thread>

#include "store/store_test_util.h"

namespace {

using rs::cache::Element;
using web::json::value;

value Items(int variant) {
  value items = value::array();
  for (int i = 0; i < 200 + variant * 50; ++i) {
    items[static_cast<std::size_t>(i)] =
        vz_test::ServiceReviewItem("item-" + std::to_string(i), "v" + std::to_string(variant));
  }
  return items;
}

class ReaderThreadsTest : public vz_test::StoreFixture {};

TEST_F(ReaderThreadsTest, ReadsDuringWritesSeeWholeDocuments) {
  const value first = Items(0);
  const value second = Items(1);
  ASSERT_TRUE(rs::cache::DumpJSONFile(path(), Element::ReviewItems, first));

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> bad_reads{0};
  const std::wstring store = path();
  std::thread reader([&] {
    while (!done.load()) {
      value out;
      if (!rs::cache::ReadJSONFile(store, Element::ReviewItems, &out) ||
          (out != first && out != second)) {
        bad_reads.fetch_add(1);
      }
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 60; ++i) {
    EXPECT_TRUE(rs::cache::DumpJSONFile(path(), Element::ReviewItems, i % 2 ? first : second));
  }
  // Let the reader finish at least a few reads even on a slow machine.
  while (reads.load() < 5) std::this_thread::yield();
  done.store(true);
  reader.join();
  EXPECT_EQ(bad_reads.load(), 0) << "of " << reads.load() << " reads";
}

}  // namespace
