// The review panel's commands end to end, as a host drives them: "WN."
// commands sent by name over the bus to a component made by
// RSComponent::Init on a temporary store, against the local review service
// on loopback, with a test editor answering the receiver's "ED." commands
// and recorders for the views' events. Builds on the component operations'
// fixture (service, settings, store, views).
#ifndef VZ_TESTS_HANDLERS_HANDLERS_FIXTURE_H_
#define VZ_TESTS_HANDLERS_HANDLERS_FIXTURE_H_

#include <gtest/gtest.h>

#include <cwctype>
#include <functional>
#include <string>
#include <vector>

#include "component/receiver/command_receiver.h"
#include "component_ops/ops_fixture.h"
#include "host/keys.h"

namespace handlers_test {

namespace params = wn::api::params;
namespace svc = vz::service;
using ops_test::FindAnnotation;
using ops_test::FindById;
using ops_test::Flag;
using ops_test::OpsTest;
using ops_test::RepliesWithText;
using ops_test::ReplyTexts;
using ops_test::Str;
using ops_test::W;
using web::json::value;

// The ids of a document record's annotations, in order.
inline std::vector<std::wstring> Ids(const ed::FileAnnotations& file) {
  std::vector<std::wstring> ids;
  for (const rs::Annotation& annotation : file.annotations) ids.push_back(annotation.id);
  return ids;
}

// The host's editor as the receiver meets it: "ED.AddCommentToAnnotation"
// and the three annotation commands. It records every call and answers as
// told; for the annotation commands it may report another document path.
class HostEditor : public hsk::ICommandReceiver {
 public:
  struct Call {
    std::wstring command;
    // The annotation commands.
    std::wstring path;
    std::wstring annotationId;
    // "ED.AddCommentToAnnotation".
    std::wstring storeFolder;
    std::vector<ed::FileAnnotations> files;
  };

  HostEditor() {
    hsk::CCommandManager* commands = hsk::CCommandManager::m_pGlobalInstance;
    for (const wchar_t* name :
         {ed::command_names::ADD_COMMENT_TO_ANNOTATION, ed::command_names::DELETE_ANNOTATION,
          ed::command_names::REJECT_ANNOTATION, ed::command_names::SELECT_ANNOTATION}) {
      ids_.push_back(commands->GetCommandID(name));
      commands->Register(ids_.back(), this);
    }
  }
  ~HostEditor() override {
    hsk::CCommandManager* commands = hsk::CCommandManager::m_pGlobalInstance;
    for (const hsk::CCommandId& id : ids_) commands->UnRegister(id, this);
  }
  HostEditor(const HostEditor&) = delete;
  HostEditor& operator=(const HostEditor&) = delete;

  int DoCommand(hsk::CCommandContext& context) override {
    Call call;
    call.command = context.GetCommandID().GetName();
    hsk::CCommandArgument* argument = context.GetArgument();
    if (auto* annotation = dynamic_cast<ed::CAnnotationCommandArgument*>(argument)) {
      call.path = annotation->documentPath;
      call.annotationId = annotation->annotationId;
      if (reportPath) annotation->documentPath = reportPath(annotation->documentPath);
    } else if (auto* files = dynamic_cast<ed::CAnnotationsCommandArgument*>(argument)) {
      call.storeFolder = files->storeFolder;
      call.files = files->files;
    } else {
      return 0;
    }
    calls.push_back(call);
    if (onCall) onCall(calls.back());
    return answer;
  }
  int CanDoCommand(hsk::CCommandContext&) override { return 1; }

  std::vector<Call> Named(const std::wstring& command) const {
    std::vector<Call> out;
    for (const Call& call : calls) {
      if (call.command == command) out.push_back(call);
    }
    return out;
  }

  int answer = 1;
  // Given the path that was sent, the path the editor leaves in the
  // argument; unset: the path stays.
  std::function<std::wstring(const std::wstring&)> reportPath;
  // Runs inside the editor's command, after the call is recorded.
  std::function<void(const Call&)> onCall;
  std::vector<Call> calls;

 private:
  std::vector<hsk::CCommandId> ids_;
};

// Counts the refresh-needed events that reach the host.
class RefreshNeededRecorder : public hsk::IEventReceiver {
 public:
  RefreshNeededRecorder() {
    hsk::CEventManager::m_pGlobalInstance->Register(wn::kEventReviewRefreshNeeded, this);
  }
  ~RefreshNeededRecorder() override {
    hsk::CEventManager::m_pGlobalInstance->UnRegister(wn::kEventReviewRefreshNeeded, this);
  }
  RefreshNeededRecorder(const RefreshNeededRecorder&) = delete;
  RefreshNeededRecorder& operator=(const RefreshNeededRecorder&) = delete;

  hsk::EventResult OnEvent(hsk::CEvent* event) override {
    auto* needed = dynamic_cast<wn::CReviewRefreshNeededEvent*>(event);
    if (needed == nullptr) return hsk::kEventResultNotHandled;
    keys.push_back(needed->key);
    return hsk::kEventResultHandled;
  }
  bool IsValid() const override { return true; }

  std::vector<std::wstring> keys;
};

class HandlersTest : public OpsTest {
 protected:
  void TearDown() override {
    OpsTest::TearDown();
    // Tests without a component made the receiver themselves.
    CVuvuzaZedodCommandReceiver::Destroy();
  }

  // Sends a "WN." command by name as the host does, the context owning the
  // argument, then lets the main thread run what was posted to it.
  static int Send(const std::wstring& name, hsk::CCommandArgument* argument = nullptr) {
    hsk::CCommandContext context(name, argument);
    const int result = hsk::CCommandManager::m_pGlobalInstance->DoCommand(context);
    hsk::PumpMainThreadQueue();
    return result;
  }

  // A reviewed document on the service with the store filled from it: the
  // review, its one item at localPath and the reviewer's annotations.
  struct Reviewed {
    SeededReview review;
    std::vector<std::string> annotations;
  };
  Reviewed SeedAndFetch(int annotations, const std::string& localPath) {
    Reviewed out;
    out.review = Seed({localPath});
    for (int i = 0; i < annotations; ++i) {
      out.annotations.push_back(Annotate(out.review.itemIds[0], "Remark " + std::to_string(i + 1)));
    }
    EXPECT_TRUE(StartComponent());
    EXPECT_EQ(Send(wn::command_names::REFRESH_REVIEW,
                   new wn::CUpdateReviewArgument(W(out.review.reviewId), L"")),
              1);
    EXPECT_FALSE(StoreAnnotation(out.annotations.back()).is_null());
    hostEditor_.calls.clear();
    views_.Clear();
    service_->ClearRequests();
    return out;
  }

  // Requests whose method is method and whose target starts with prefix.
  int RequestsTo(const std::string& method, const std::string& prefix) const {
    int n = 0;
    for (const svc::RecordedRequest& request : service_->requests()) {
      n += request.method == method && request.target.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
  }
  // The local paths sent to the service for a review item, in order.
  std::vector<std::string> LocalPathUpdates(const std::string& itemId) const {
    std::vector<std::string> paths;
    for (const svc::RecordedRequest& request : service_->requests()) {
      if (request.method != "PATCH" || request.target != "/api/v1/review-items/" + itemId) {
        continue;
      }
      const value body = value::parse(request.body);
      paths.push_back(Str(body, params::LOCAL_PATH));
    }
    return paths;
  }

  static std::wstring Backslashed(std::wstring path) {
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    return path;
  }
  static std::wstring Upper(std::wstring path) {
    for (wchar_t& c : path) c = static_cast<wchar_t>(std::towupper(c));
    return path;
  }

  HostEditor hostEditor_;
  RefreshNeededRecorder refreshNeeded_;
};

}  // namespace handlers_test

#endif  // VZ_TESTS_HANDLERS_HANDLERS_FIXTURE_H_
