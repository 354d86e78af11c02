// The review panel keeps the UTF-8 texts of the component's events: shared
// from an event that carries valid UTF-8 beside its data, narrowed from the
// data otherwise.
#include "sample-host/panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "component/receiver/view_texts.h"
#include "host/keys.h"
#include "platform/framework/text_convert.h"

namespace vz_test {
namespace {

using vzhost::StoreView;

// A list with one item: Items("a") gives [{"id":"a"}]. The id goes in unescaped, so a stray byte
// reaches the text as it is.
std::string Items(const std::string& id) { return R"([{"id":")" + id + R"("}])"; }

// The data and the text carry different ids, so the id that ends up in the view tells which of the
// two the panel used.
TEST(ReviewPanel, SharesTheEventsValidUtf8TextAndElseNarrowsItsData) {
  const std::wstring data = fw::FromUtf8(Items("from-data"));
  struct Case {
    const char* name;
    bool withText;
    std::shared_ptr<const std::string> text;
    const char* expected;
  };
  // The byte 0xff never occurs in valid UTF-8, so that text has to be passed over. The last case
  // is an event of the text-carrying type whose pointer is null.
  const Case cases[] = {
      {"plain event", false, nullptr, "from-data"},
      {"text beside the data", true, std::make_shared<const std::string>(Items("from-text")),
       "from-text"},
      {"text that is not UTF-8", true, std::make_shared<const std::string>(Items("bad\xff")),
       "from-data"},
      {"no text", true, nullptr, "from-data"},
  };
  // Each case has its own console and panel, so items kept from an earlier event cannot make it
  // pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    vzhost::Console console(out, out, false);
    vzhost::ReviewPanel panel(console);
    // An empty review list comes first, so the panel has been given both lists before its view is
    // asked for.
    wn::CReviewDataChangeEvent reviews(wn::keys::REVIEWS, L"[]");
    ASSERT_EQ(panel.OnEvent(&reviews), hsk::kEventResultHandled);
    std::unique_ptr<wn::CReviewDataChangeEvent> items;
    if (c.withText) {
      items = std::make_unique<wn::CReviewDataChangeWithTextEvent>(wn::keys::REVIEW_ITEMS, data,
                                                                   c.text);
    } else {
      items = std::make_unique<wn::CReviewDataChangeEvent>(wn::keys::REVIEW_ITEMS, data);
    }
    ASSERT_EQ(panel.OnEvent(items.get()), hsk::kEventResultHandled);
    StoreView view;
    ASSERT_TRUE(panel.View(&view));
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_EQ(view.items[0].id, c.expected);
  }
}

}  // namespace
}  // namespace vz_test
