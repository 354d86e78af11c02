// The store is never written through a symbolic link that leads out of its
// folder, and a write killed half-way leaves one temporary file that the
// next write clears.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store/store_lock.h"
#include "store/store_test_util.h"

namespace {

using rs::cache::Element;
using rs::cache::StoreFailure;
using vz_test::J;
using web::json::value;

// Runs writes against a store path that is a symbolic link, or that has a leftover temporary file
// beside it, and checks which files change. Writers() puts five store functions behind one
// signature, so that each can be sent through the same outward link and judged by the recorded
// StoreFailure. This document gives the writers something to change, since some of them skip the
// write when there is nothing to do.
constexpr char kStore[] =
    R"({"review_items":[{"id":"ri-1","data":{"local_path":"doc.html"},"annotations":[)"
    R"({"id":"an-1","text":"Fix","comments":[]}]}],"reviews":[{"id":"rv-1"}]})";

using Writer = std::function<void(const std::wstring&)>;

// The list is built once, on the first call, and shared by reference. Writer returns void, so
// results are dropped and the refusal is read from LastStoreFailure instead.
const std::vector<std::pair<const char*, Writer>>& Writers() {
  static const std::vector<std::pair<const char*, Writer>> writers = {
      {"DumpJSONFile",
       [](const std::wstring& p) { rs::cache::DumpJSONFile(p, Element::Reviews, value::array()); }},
      {"AddItem",
       [](const std::wstring& p) {
         rs::cache::AddItem(p, Element::Reviews, L"id", J(R"({"id":"rv-9"})"));
       }},
      {"AddComment",
       [](const std::wstring& p) {
         // AddComment visits an-1 only because its item has a local path and it has a comments
         // array. Without either, the call would end before it tried to write.
         rs::cache::AddComment(p, L"an-1", J(R"({"id":"c-9","text":"t","dirty":true})"));
       }},
      {"WriteParam",
       [](const std::wstring& p) {
         // The annotation has no resolved member yet, so true is a real change. Writing an equal
         // value would return early and never meet the link.
         rs::cache::WriteParam(p, Element::Annotations, {L"an-1", L"resolved"},
                               value::boolean(true));
       }},
      {"SkeletonFile", [](const std::wstring& p) { rs::cache::SkeletonFile(p); }},
  };
  return writers;
}

class LinksTest : public vz_test::StoreFixture {};

TEST_F(LinksTest, AStoreLinkedOutsideItsFolderIsRefusedAndTheOutsideFileKept) {
  vz_test::TempDir elsewhere;
  const std::string outside = elsewhere.File("precious.json");
  vz_test::WriteBytes(outside, kStore);
  ASSERT_EQ(::symlink(outside.c_str(), file().c_str()), 0);
  for (const auto& [name, write] : Writers()) {
    SCOPED_TRACE(name);
    // Clearing first keeps a failure recorded by the previous writer from satisfying the checks
    // for this one.
    rs::cache::ClearStoreFailure();
    write(path());
    EXPECT_EQ(vz_test::ReadBytes(outside), kStore);
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    const StoreFailure failure = rs::cache::LastStoreFailure();
    EXPECT_EQ(failure.kind, StoreFailure::Kind::kLinkOutside);
    EXPECT_NE(failure.Describe().find(std::wstring(outside.begin(), outside.end())),
              std::wstring::npos);
  }
  // Nothing was made beside the outside file either.
  EXPECT_EQ(elsewhere.Entries(), std::vector<std::string>{"precious.json"});
  // A link that leads nowhere is refused as well: the write would create a
  // file wherever it points.
  ASSERT_EQ(::unlink(file().c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.File("new.json").c_str(), file().c_str()), 0);
  EXPECT_FALSE(rs::cache::DumpJSONFile(path(), Element::Reviews, value::array()));
  EXPECT_FALSE(vz_test::Exists(elsewhere.File("new.json")));
}

TEST_F(LinksTest, AStoreLinkedInsideItsFolderIsWrittenThroughTheLink) {
  std::filesystem::create_directory(dir_.File("kept"));
  vz_test::WriteBytes(dir_.File("kept/store.json"), kStore);
  // A relative target is resolved from the folder that holds the link, so this one stays inside
  // the store's folder.
  ASSERT_EQ(::symlink("kept/store.json", file().c_str()), 0);
  EXPECT_TRUE(rs::cache::DumpJSONFile(path(), Element::Reviews, J(R"([{"id":"rv-2"}])")));
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(J(vz_test::ReadBytes(dir_.File("kept/store.json"))).at("reviews"),
            J(R"([{"id":"rv-2"}])"));
}

TEST_F(LinksTest, TheNextWriteRemovesWhatAKilledWriteLeft) {
  Put(std::string(kStore));
  // The leftover is planted by hand, so this name must match the one the store gives its temporary
  // file.
  const std::string leftover = dir_.File(".vuvuzaZedod.json.tmp");
  for (const bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "a link in its place" : "a half-written file");
    vz_test::TempDir elsewhere;
    const std::string outside = elsewhere.File("target");
    vz_test::WriteBytes(outside, "outside");
    // With a link in that place, writing through it would overwrite the target. The outside file
    // must keep its text while the link itself goes.
    if (asLink) {
      ASSERT_EQ(::symlink(outside.c_str(), leftover.c_str()), 0);
    } else {
      vz_test::WriteBytes(leftover, std::string(kStore).substr(0, 40));
    }
    EXPECT_TRUE(rs::cache::DumpJSONFile(path(), Element::Reviews, value::array()));
    ExpectOnlyTheStore();
    EXPECT_EQ(vz_test::ReadBytes(outside), "outside");
  }
}

}  // namespace
