// End-to-end fixture for the component's service operations: the local review
// service on a loopback port, the test program's component world (settings
// and token in one private home), the component made by RSComponent::Init on
// a temporary store folder of each test, and
// doubles on the bus: a tap that sees the component's own "WN." commands
// before its receiver handles them, a recorder of the views' events, and a
// test editor answering "ED.GetCommentsInFiles".
#ifndef VZ_TESTS_COMPONENT_OPS_OPS_FIXTURE_H_
#define VZ_TESTS_COMPONENT_OPS_OPS_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/test_env.h"
#include "component/rs_component.h"
#include "framework/recording_host_ui.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "host/editor_arguments.h"
#include "host/event_ids.h"
#include "host/events.h"
#include "local_service.h"
#include "platform/bus/bus.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/client/credentials.h"
#include "platform/framework/json_member.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"
#include "support/component_world.h"
#include "support/test_editor.h"
#include "support/view_recorder.h"

namespace ops_test {

namespace params = wn::api::params;
namespace svc = vz::service;
using web::json::value;

inline const std::string kToken = "tok-ops-8d41-secret";
inline const std::wstring kProject = L"C:/Projects/Manual/";

inline std::wstring W(const std::string& text) { return fw::FromUtf8(text); }

inline std::string Str(const value& object, const utility::string_t& key) {
  return fw::StringMember(object, key);
}

inline bool Flag(const value& object, const utility::string_t& key) {
  return fw::IsTrue(object, key);
}

// The annotation with that id among the review items' annotations; null
// when none.
inline value FindAnnotation(const value& items, const std::string& id) {
  if (!items.is_array()) return value();
  for (const value& item : items.as_array()) {
    if (!item.is_object() || !item.has_field(params::ANNOTATIONS)) continue;
    const value& annotations = item.at(params::ANNOTATIONS);
    if (!annotations.is_array()) continue;
    for (const value& annotation : annotations.as_array()) {
      if (Str(annotation, params::ID) == id) return annotation;
    }
  }
  return value();
}

inline value FindById(const value& array, const std::string& id) {
  if (!array.is_array()) return value();
  for (const value& node : array.as_array()) {
    if (Str(node, params::ID) == id) return node;
  }
  return value();
}

// The texts of an annotation's replies, in order.
inline std::vector<std::string> ReplyTexts(const value& annotation) {
  std::vector<std::string> texts;
  if (!annotation.is_object() || !annotation.has_field(params::COMMENTS)) return texts;
  for (const value& reply : annotation.at(params::COMMENTS).as_array()) {
    texts.push_back(Str(reply, params::TEXT));
  }
  return texts;
}

// The replies of an annotation that have that text.
inline std::vector<value> RepliesWithText(const value& annotation, const std::string& text) {
  std::vector<value> found;
  if (!annotation.is_object() || !annotation.has_field(params::COMMENTS)) return found;
  for (const value& reply : annotation.at(params::COMMENTS).as_array()) {
    if (Str(reply, params::TEXT) == text) found.push_back(reply);
  }
  return found;
}

// Sees the component's own commands without taking them: the bus asks it
// first and, as it declines, goes on to the component's receiver.
class CommandTap : public hsk::ICommandReceiver {
 public:
  struct Seen {
    std::wstring name;
    value data;  // DataChange and ReviewItemChange arguments
    bool notifyReviews = false;
    bool notifyReviewItems = false;
  };

  int DoCommand(hsk::CCommandContext&) override { return 0; }
  int CanDoCommand(hsk::CCommandContext& context) override {
    Seen seen;
    seen.name = context.GetCommandID().GetName();
    hsk::CCommandArgument* argument = context.GetArgument();
    if (auto* change = dynamic_cast<wn::CVuvuzaZedodDataChangeArgument*>(argument)) {
      seen.data = change->data;
    } else if (auto* item = dynamic_cast<wn::CReviewItemChangeArgument*>(argument)) {
      seen.data = item->reviewItem;
    } else if (auto* view = dynamic_cast<wn::CNotifyReviewChangeArgument*>(argument)) {
      seen.notifyReviews = view->notifyReviews;
      seen.notifyReviewItems = view->notifyReviewItems;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(std::move(seen));
    return 0;
  }

  std::vector<Seen> Named(const std::wstring& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Seen> out;
    for (const Seen& seen : seen_) {
      if (seen.name == name) out.push_back(seen);
    }
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

class OpsTest : public ::testing::Test {
 protected:
  struct SeededReview {
    std::string reviewId;
    std::vector<std::string> itemIds;
  };

  void SetUp() override {
    vz_test::ClearComponent();
    // The tests read what the client sent.
    service_ = vz_test::StartLocalService(kToken, /*logBodies=*/true);
    ASSERT_FALSE(HasFailure());

    ASSERT_FALSE(dir_.path().empty());
    storeFolder_ = dir_.path() / "store";
    std::filesystem::create_directories(storeFolder_);
    // The host's project comes with an empty store; the operations fill it.
    rs::cache::SkeletonFile(W(StoreFile()));

    // A fresh, signed-out shared client on this service with a short
    // timeout; Init below finds the same address in the settings.
    SignOut();

    hsk::CCommandManager* commands = hsk::CCommandManager::m_pGlobalInstance;
    for (const wchar_t* name :
         {wn::command_names::REVIEW_DATA_CHANGE, wn::command_names::REVIEW_ITEM_CHANGE,
          wn::command_names::NOTIFY_REVIEW_VIEW, wn::command_names::REVIEWS_CHANGE}) {
      tapIds_.push_back(commands->GetCommandID(name));
      commands->Register(tapIds_.back(), &tap_);
    }
    hsk::CEventManager::m_pGlobalInstance->Register(wn::kEventReviewDataChange, &views_);
  }

  void TearDown() override {
    vz_test::EndComponent();
    hsk::CCommandManager* commands = hsk::CCommandManager::m_pGlobalInstance;
    for (const hsk::CCommandId& id : tapIds_) commands->UnRegister(id, &tap_);
    hsk::CEventManager::m_pGlobalInstance->UnRegister(wn::kEventReviewDataChange, &views_);
    if (service_) service_->Stop();
  }

  // Writes the settings (service address, sign-in at start-up) and makes the
  // component; true when it is signed in afterwards.
  bool StartComponent(bool signIn = true, const std::wstring& project = kProject) {
    vz_test::ComponentWorld::WriteSettings(service_->base_url(), signIn ? 1 : 0);
    RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, project, StoreFolder());
    return RSComponent::Instance() != nullptr && wn::Client::instance().signedIn == 1;
  }

  // Takes the access token out of the world's environment until the test
  // has ended (and its component with it).
  void WithoutToken() {
    tokenless_.emplace();
    tokenless_->Unset(wn::kTokenVariable);
  }

  // Points the shared client at this service with a short timeout, signed
  // out.
  void SignOut() {
    wn::ClientOptions client;
    client.address = web::uri(service_->base_url());
    client.timeout = std::chrono::seconds(5);
    wn::Client::instance().reset(client);
  }

  RSComponent& Component() { return *RSComponent::Instance(); }
  std::wstring StoreFolder() const { return W(storeFolder_.string()); }
  std::string StoreFile() const { return (storeFolder_ / "vuvuzaZedod.json").string(); }

  std::string StoreBytes() const {
    std::ifstream in(StoreFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  value StoreElement(rs::cache::Element element) const {
    value out;
    EXPECT_TRUE(rs::cache::ReadJSONFile(W(StoreFile()), element, &out));
    return out;
  }
  value StoreItems() const { return StoreElement(rs::cache::Element::ReviewItems); }
  value StoreAnnotation(const std::string& id) const { return FindAnnotation(StoreItems(), id); }

  // Reads the review items, lets edit change them and writes them back.
  template <typename Edit>
  void EditStoreItems(Edit edit) {
    value items = StoreItems();
    edit(items);
    ASSERT_TRUE(rs::cache::DumpJSONFile(W(StoreFile()), rs::cache::Element::ReviewItems, items));
  }

  // A review of the project with one item per document (local paths as
  // given, subject ids made from them).
  SeededReview Seed(const std::vector<std::string>& localPaths,
                    const std::string& description = "Chapter review",
                    const std::string& projectPath = "C:\\Projects\\Manual\\",
                    bool completed = false) {
    svc::SeedReview seed;
    seed.description = description;
    seed.project_path = projectPath;
    seed.completed = completed;
    int n = 0;
    for (const std::string& path : localPaths) {
      svc::SeedItem item;
      item.subject_id = "review_upload_t/doc" + std::to_string(++n) + ".html";
      item.local_path = path;
      item.file_label = "Doc " + std::to_string(n);
      item.content = "<p>document " + std::to_string(n) + "</p>";
      seed.items.push_back(item);
    }
    const svc::Reply reply = service_->SeedReviewWithItems(seed);
    EXPECT_EQ(reply.status, 200u);
    SeededReview out;
    out.reviewId = Str(reply.body.at("review"), params::ID);
    for (const value& item : reply.body.at("items").as_array()) {
      out.itemIds.push_back(Str(item, params::ID));
    }
    return out;
  }

  // A reviewer's annotation; its id.
  std::string Annotate(const std::string& itemId, const std::string& text,
                       const std::string& type = "comment") {
    const svc::Reply reply =
        service_->AddAnnotation(itemId, type, text, "quoted", svc::Bookmark{{0, 1}, 2, {0, 1}, 5});
    EXPECT_EQ(reply.status, 201u) << reply.body.serialize();
    return reply.id();
  }

  // Requests of the log whose method is method and whose target ends in
  // suffix.
  int CountRequests(const std::string& method, const std::string& suffix) const {
    int n = 0;
    for (const svc::RecordedRequest& request : service_->requests()) {
      const std::string& target = request.target;
      if (request.method == method && target.size() >= suffix.size() &&
          target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0) {
        ++n;
      }
    }
    return n;
  }
  int AddCommentRequests() const { return CountRequests("POST", "/comments"); }
  int ResolveRequests() const { return CountRequests("POST", "/resolve"); }
  int ItemsRequests() const { return CountRequests("GET", "/items"); }

  void Fail(int nth, unsigned status = 500) {
    svc::Faults faults;
    faults.fail_nth = nth;
    faults.fail_status = status;
    service_->SetFaults(faults);
  }

  std::unique_ptr<svc::LocalService> service_;
  std::filesystem::path storeFolder_;
  CommandTap tap_;
  vz_test::ViewRecorder views_;
  vz_test::TestEditor editor_{{ed::command_names::GET_COMMENTS_IN_FILES}};

 private:
  // The test's own folder, removed after it.
  vz_test::TempDir dir_;
  // Restored after TearDown has ended the component.
  std::optional<vz_test::ScopedEnv> tokenless_;
  std::vector<hsk::CCommandId> tapIds_;
};

}  // namespace ops_test

#endif  // VZ_TESTS_COMPONENT_OPS_OPS_FIXTURE_H_
