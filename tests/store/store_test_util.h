// Shared pieces of the store tests: a store in a private folder, JSON from
// text, and the service's review item shape.
#ifndef VZ_TESTS_STORE_STORE_TEST_UTIL_H_
#define VZ_TESTS_STORE_STORE_TEST_UTIL_H_

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/cache.h"
#include "support/temp_dir.h"

namespace vz_test {

inline web::json::value J(const std::string& text) { return web::json::value::parse(text); }

// A store file in a fresh folder; the file exists only once written.
class StoreFixture : public ::testing::Test {
 protected:
  std::wstring path() const { return dir_.WFile("vuvuzaZedod.json"); }
  std::string file() const { return dir_.File("vuvuzaZedod.json"); }
  void Put(const std::string& bytes) const { WriteBytes(file(), bytes); }
  void Put(const web::json::value& doc) const { WriteBytes(file(), doc.serialize()); }
  std::string Bytes() const { return ReadBytes(file()); }
  web::json::value Doc() const { return J(Bytes()); }
  // The folder's entries but the writers' lock file, which stays once made.
  std::vector<std::string> EntriesButTheLock() const {
    std::vector<std::string> entries;
    for (const std::string& name : dir_.Entries()) {
      if (name != ".vuvuzaZedod.json.lock") entries.push_back(name);
    }
    return entries;
  }
  // Only the store itself is left in the folder (no temporary files).
  void ExpectOnlyTheStore() const {
    EXPECT_EQ(EntriesButTheLock(), std::vector<std::string>{"vuvuzaZedod.json"});
  }

  TempDir dir_;
};

// A review item as the service sends it, with one annotation holding one
// reply.
inline web::json::value ServiceReviewItem(const std::string& id, const std::string& annotation_id) {
  return J(R"({"id":")" + id + R"(","review_id":"r1","subject_id":"proj/doc.html",
    "description":"Review one","data":{"local_path":"doc.html"},
    "annotations":[{"id":")" +
           annotation_id + R"(","type":"comment","text":"Fix this",
      "created_time":"2024-01-02T03:04:05Z","resolved":false,"dirty":false,
      "review_item_id":")" +
           id + R"(",
      "created_by":{"first_name":"Ann","last_name":"Lee","picture_url":"","id":"u1"},
      "data":{"bookmark":{"start_offset":1,"end_offset":4,"start_data":[0,2],"end_data":[0,2]}},
      "comments":[{"id":"c1","text":"Agreed","created_time":"2024-01-02T03:05:00Z",
        "created_by":null,"dirty":false}]}]})");
}

}  // namespace vz_test

#endif  // VZ_TESTS_STORE_STORE_TEST_UTIL_H_
