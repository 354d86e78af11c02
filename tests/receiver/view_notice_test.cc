// The views' notices after the component's own changes and at start-up: the
// store is read once from the change (or the start-up) to the last event,
// and the events carry what reading the store after the change gives, byte
// for byte, whether or not the store was in the form the store writes.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/component_fixture.h"
#include "component/receiver/view_texts.h"
#include "component/rs_component.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "host/event_ids.h"
#include "host/keys.h"
#include "platform/bus/command_manager.h"
#include "platform/framework/file_system.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"
#include "store/store_edits.h"

namespace vz_test {
namespace {

using rs::cache::Element;

// Counts the openings of one file for reading: the store's reads (a write
// only probes the store for writing and goes through a temporary file).
class OpenCounter : public fw::FaultInjectingFileSystem {
 public:
  explicit OpenCounter(std::string path) : path_(std::move(path)) {}
  int OpenFile(const std::string& path, int flags, unsigned mode, int* fd) override {
    if (path == path_ && (flags & O_ACCMODE) != O_WRONLY) ++opens_;
    return FaultInjectingFileSystem::OpenFile(path, flags, mode, fd);
  }
  int opens() const { return opens_.load(); }
  void Reset() { opens_ = 0; }

 private:
  const std::string path_;
  std::atomic<int> opens_{0};
};

// One review item with an annotation that both changes find, and a review.
constexpr char kCompactStore[] =
    R"({"review_items":[{"annotations":[{"comments":[],"id":"a-1","text":"Fix é this"}],)"
    R"("data":{"local_path":"a.htm"},"id":"i-1","subject_id":"s-1"}],)"
    R"("reviews":[{"description":"One","id":"r-1"}]})";
// The same document not in the form the store writes: every change takes
// the whole-document path.
constexpr char kSpacedStore[] =
    "{ \"reviews\": [{\"id\": \"r-1\", \"description\": \"One\"}],\n"
    "  \"review_items\": [{\"id\": \"i-1\", \"subject_id\": \"s-1\",\n"
    "    \"data\": {\"local_path\": \"a.htm\"},\n"
    "    \"annotations\": [{\"id\": \"a-1\", \"text\": \"Fix \\u00e9 this\", \"comments\": "
    "[]}]}]}\n";

// A store in the form the store writes that is large enough for the
// start-up to parse its review items on helper threads and to convert their
// text for the views while the editor's documents are fetched.
std::string LargeCompactStore() {
  web::json::value items = web::json::value::array();
  for (std::size_t i = 0; i < 10000; ++i) {
    web::json::value annotation = web::json::value::object();
    annotation["id"] = web::json::value::string("a-" + std::to_string(i));
    annotation["text"] = web::json::value::string("Fix \"é\" here, [" + std::to_string(i) + "]");
    annotation["comments"] = web::json::value::array();
    web::json::value item = web::json::value::object();
    item["id"] = web::json::value::string("i-" + std::to_string(i));
    item["subject_id"] = web::json::value::string("s-" + std::to_string(i));
    item["data"] = web::json::value::object({{"local_path", web::json::value::string("a.htm")}});
    item["annotations"] = web::json::value::array({annotation});
    items[i] = item;
  }
  web::json::value store = web::json::value::object();
  store["review_items"] = items;
  store["reviews"] = web::json::value::array(
      {web::json::value::object({{"id", web::json::value::string("r-1")}})});
  return store.serialize();
}

class ViewNoticeTest : public ComponentTest {
 protected:
  void WriteText(const std::string& text) {
    std::FILE* file = std::fopen(StorePath().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  // The element as a view was told it before: read from the file now.
  std::wstring StoredText(Element element) {
    std::string text;
    EXPECT_TRUE(rs::cache::ReadElementText(fw::FromUtf8(StorePath().string()), element, &text));
    return fw::FromUtf8(text);
  }
  // The counter, installed for the rest of the test and counting from now.
  std::shared_ptr<OpenCounter> InstallCounter() {
    if (!installed_) installed_ = std::make_unique<fw::ScopedFileSystem>(counter_);
    counter_->Reset();
    return counter_;
  }

 private:
  std::shared_ptr<OpenCounter> counter_ = std::make_shared<OpenCounter>(StorePath().string());
  std::unique_ptr<fw::ScopedFileSystem> installed_;
};

TEST_F(ViewNoticeTest, ChangesReadTheStoreOnceAndTellTheViewsWhatTheyWrote) {
  // The first store is in the form the store writes, the second is not.
  web::json::value parsed;
  ASSERT_TRUE(fw::ParseJson(kCompactStore, &parsed));
  ASSERT_EQ(parsed.serialize(), kCompactStore);
  ASSERT_TRUE(fw::ParseJson(kSpacedStore, &parsed));
  ASSERT_NE(parsed.serialize(), kSpacedStore);
  const struct {
    const char* name;
    const char* store;
  } forms[] = {{"compact", kCompactStore}, {"spaced", kSpacedStore}};
  const struct {
    const char* name;
    bool (*run)(RSComponent&);
  } changes[] = {
      {"resolve", [](RSComponent& c) { return c.ResolveAnnotation(L"a-1"); }},
      {"reply", [](RSComponent& c) { return c.AddComment(L"a-1", L"Done \u00e9"); }},
  };
  for (const auto& form : forms) {
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(form.name) + " " + change.name);
      WriteText(form.store);
      InitComponent();
      auto counter = InstallCounter();
      EventProbe views(wn::kEventReviewDataChange);
      ASSERT_TRUE(change.run(*RSComponent::Instance()));
      EXPECT_EQ(counter->opens(), 1);
      const auto seen = views.seen();
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].key, wn::keys::REVIEW_ITEMS);
      EXPECT_EQ(seen[0].data, StoredText(Element::ReviewItems));
      // The text the data was widened from comes along, for a receiver
      // that keeps UTF-8.
      EXPECT_TRUE(seen[0].hasText);
      EXPECT_EQ(seen[0].text, fw::ToUtf8(seen[0].data));
    }
  }
}

TEST_F(ViewNoticeTest, ChangesThatWriteNothingTellNoView) {
  WriteText(kCompactStore);
  InitComponent();
  auto counter = InstallCounter();
  EventProbe views(wn::kEventReviewDataChange);
  EXPECT_FALSE(RSComponent::Instance()->ResolveAnnotation(L"A-1"));
  EXPECT_FALSE(RSComponent::Instance()->AddComment(L"a-9", L"Nowhere"));
  EXPECT_TRUE(views.seen().empty());
  EXPECT_EQ(counter->opens(), 2);
}

TEST_F(ViewNoticeTest, StartUpReadsTheStoreOnceAndAnnouncesItsElements) {
  const std::string large = LargeCompactStore();
  ASSERT_GT(large.size(), std::size_t{1} << 20);
  for (const std::string& store : {std::string(kCompactStore), std::string(kSpacedStore), large}) {
    SCOPED_TRACE(store.substr(0, 40));
    WriteText(store);
    auto counter = InstallCounter();
    CommandProbe command(wn::kReviewDataChangeCommand);
    EventProbe views(wn::kEventReviewDataChange);
    InitComponent();
    EXPECT_EQ(counter->opens(), 1);
    web::json::value items;
    ASSERT_TRUE(
        rs::cache::ReadJSONFile(fw::FromUtf8(StorePath().string()), Element::ReviewItems, &items));
    ASSERT_EQ(command.seen().size(), 1u);
    EXPECT_EQ(command.seen()[0].data, items);
    const auto seen = views.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].key, wn::keys::REVIEW_ITEMS);
    EXPECT_EQ(seen[0].data, StoredText(Element::ReviewItems));
    EXPECT_EQ(seen[1].key, wn::keys::REVIEWS);
    EXPECT_EQ(seen[1].data, StoredText(Element::Reviews));
  }
}

TEST_F(ViewNoticeTest, StartUpOnAStoreWithoutTheElementsOrUnreadable) {
  // Missing members read as null, as the whole-document read gives them.
  WriteText(R"({"other":1})");
  {
    CommandProbe command(wn::kReviewDataChangeCommand);
    EventProbe views(wn::kEventReviewDataChange);
    InitComponent();
    ASSERT_EQ(command.seen().size(), 1u);
    EXPECT_TRUE(command.seen()[0].data.is_null());
    ASSERT_EQ(views.seen().size(), 2u);
    EXPECT_EQ(views.seen()[0].data, L"null");
    EXPECT_EQ(views.seen()[1].data, L"null");
  }
  for (const char* store : {"[1,2]", "{\"review_items\":[", ""}) {
    SCOPED_TRACE(store);
    WriteText(store);
    CommandProbe command(wn::kReviewDataChangeCommand);
    EventProbe views(wn::kEventReviewDataChange);
    InitComponent();
    EXPECT_TRUE(command.seen().empty());
    EXPECT_TRUE(views.seen().empty());
  }
}

TEST_F(ViewNoticeTest, HostNoticesReadTheStoreOnceForBothViews) {
  WriteText(kSpacedStore);
  InitComponent();
  auto counter = InstallCounter();
  EventProbe views(wn::kEventReviewDataChange);
  hsk::CCommandManager& commands = *hsk::CCommandManager::m_pGlobalInstance;
  {
    hsk::CCommandContext context(wn::kNotifyReviewViewCommand,
                                 new wn::CNotifyReviewChangeArgument(true, true));
    EXPECT_EQ(commands.DoCommand(context), 1);
  }
  {
    hsk::CCommandContext context(wn::kReviewDataChangeCommand,
                                 new wn::CVuvuzaZedodDataChangeArgument(web::json::value::array()));
    commands.DoCommand(context);
  }
  EXPECT_EQ(counter->opens(), 2);
  const auto seen = views.seen();
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < seen.size(); i += 2) {
    EXPECT_EQ(seen[i].key, wn::keys::REVIEW_ITEMS);
    EXPECT_EQ(seen[i].data, StoredText(Element::ReviewItems));
    EXPECT_EQ(seen[i + 1].key, wn::keys::REVIEWS);
    EXPECT_EQ(seen[i + 1].data, StoredText(Element::Reviews));
  }
}

TEST_F(ViewNoticeTest, TextsTravelWithAClonedArgumentAndOnlyWhereAsked) {
  WriteText(kCompactStore);
  InitComponent();
  rs::ViewTexts texts;
  texts.reviewItems = std::make_shared<const std::string>("[\"carried\"]");
  wn::CNotifyReviewChangeWithTextsArgument original(false, true, texts);
  std::unique_ptr<wn::CNotifyReviewChangeArgument> clone(original.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_FALSE(clone->notifyReviews);
  EXPECT_TRUE(clone->notifyReviewItems);
  EXPECT_EQ(wn::ViewTextsOf(clone.get()).reviewItems, texts.reviewItems);
  EXPECT_EQ(wn::ViewTextsOf(nullptr).reviewItems, nullptr);

  // The carried text is told as it is; the reviews, not carried, are read.
  auto counter = InstallCounter();
  EventProbe views(wn::kEventReviewDataChange);
  hsk::CCommandContext context(
      wn::kNotifyReviewViewCommand,
      new wn::CNotifyReviewChangeWithTextsArgument(true, true, std::move(texts)));
  EXPECT_EQ(hsk::CCommandManager::m_pGlobalInstance->DoCommand(context), 1);
  const auto seen = views.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].data, L"[\"carried\"]");
  EXPECT_EQ(seen[1].data, StoredText(Element::Reviews));
  EXPECT_EQ(counter->opens(), 2);  // one for the reviews, one for StoredText
}

}  // namespace
}  // namespace vz_test
