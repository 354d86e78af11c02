// The start-up snapshot of the store's view: given once, and only to a
// reader of the same file with the same content or of the same texts.
#include "sample-host/store_snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vz_test {
namespace {

using fw::FileSystem;
using vzhost::StoreSnapshot;
using vzhost::StoreView;

const char kReviews[] = R"([{"completed":false,"description":"First","id":"r1"}])";
const char kItems[] =
    R"([{"annotations":[{"comments":[{"id":"c1","text":"Agreed"}],"id":"a1","text":"Fix"}],)"
    R"("id":"i1","review_id":"r1"}])";

FileSystem::Info File() {
  FileSystem::Info info;
  info.isRegular = true;
  info.device = 3;
  info.inode = 41;
  info.size = 1200;
  info.modifiedNs = 1000;
  info.changedNs = 2000;
  return info;
}

bool HoldsTheItem(const StoreView& view) {
  const vzhost::ItemView* item = nullptr;
  const vzhost::AnnotationView* annotation = view.FindAnnotation("a1", &item);
  return view.reviews.size() == 1 && annotation != nullptr && item != nullptr && item->id == "i1" &&
         annotation->comments.size() == 1;
}

TEST(StoreSnapshot, GivesItsViewOnceAndOnlyForTheSameContent) {
  struct Change {
    const char* name;
    void (*apply)(FileSystem::Info*);
  };
  const std::vector<Change> changes = {
      {"another file", [](FileSystem::Info* i) { i->inode = 42; }},
      {"another device", [](FileSystem::Info* i) { i->device = 4; }},
      {"another size", [](FileSystem::Info* i) { i->size = 1201; }},
      {"written again", [](FileSystem::Info* i) { i->modifiedNs = 1001; }},
      {"entry changed", [](FileSystem::Info* i) { i->changedNs = 2001; }},
      {"not a regular file", [](FileSystem::Info* i) { i->isRegular = false; }},
  };
  StoreSnapshot snapshot;
  snapshot.Start(File(), kReviews, kItems);
  StoreView view;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    FileSystem::Info other = File();
    change.apply(&other);
    EXPECT_FALSE(snapshot.TakeFor(other, &view));
  }
  EXPECT_FALSE(snapshot.TakeFor(kReviews, std::string(kItems) + " ", &view)) << "other texts";
  ASSERT_TRUE(snapshot.TakeFor(File(), &view));
  EXPECT_TRUE(HoldsTheItem(view));
  StoreView again;
  EXPECT_FALSE(snapshot.TakeFor(File(), &again)) << "given once";
  EXPECT_FALSE(snapshot.TakeFor(kReviews, kItems, &again)) << "given once";

  snapshot.Start(File(), kReviews, kItems);
  StoreView byTexts;
  ASSERT_TRUE(snapshot.TakeFor(kReviews, kItems, &byTexts));
  EXPECT_TRUE(HoldsTheItem(byTexts));

  // A file system that does not tell which file it is gives no identity.
  FileSystem::Info unknown = File();
  unknown.inode = 0;
  snapshot.Start(unknown, kReviews, kItems);
  EXPECT_FALSE(snapshot.TakeFor(unknown, &again));

  snapshot.Start(File(), "not JSON", kItems);
  EXPECT_FALSE(snapshot.TakeFor(File(), &again)) << "a text that gives no view";
}

// The system's answers: a file left alone keeps its identity; one replaced
// the way the store is written (temporary file renamed over it), even with
// the same size, does not.
TEST(StoreSnapshot, AnAtomicReplaceOfTheSameSizeIsAnotherContent) {
  const TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = (dir.path() / "vuvuzaZedod.json").string();
  const std::string temporary = path + ".tmp";
  std::ofstream(path) << "[1]";
  const auto system = fw::SystemFileSystem();
  FileSystem::Info first;
  FileSystem::Info second;
  ASSERT_EQ(system->Stat(path, true, &first), 0);
  ASSERT_EQ(system->Stat(path, true, &second), 0);
  EXPECT_TRUE(vzhost::SameFileContent(first, second));
  std::ofstream(temporary) << "[2]";
  ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
  FileSystem::Info replaced;
  ASSERT_EQ(system->Stat(path, true, &replaced), 0);
  EXPECT_EQ(replaced.size, first.size);
  EXPECT_FALSE(vzhost::SameFileContent(first, replaced));
}

}  // namespace
}  // namespace vz_test
