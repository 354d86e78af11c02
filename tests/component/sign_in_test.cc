// Sign-in with and without the user's confirmation, the progress dialog and
// its messages, and the notifications the component sends to the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "component/component_fixture.h"
#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "framework/recording_host_ui.h"
#include "host/command_ids.h"
#include "host/event_ids.h"
#include "host/keys.h"
#include "platform/client/client.h"
#include "platform/framework/status.h"
#include "platform/framework/string_table.h"
#include "platform/framework/text_convert.h"
#include "platform/framework/window.h"
#include "support/component_peer.h"

namespace vz_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kSession = "/api/v1/session";

class SignInTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    service_ = StartService();
    WriteSettings(service_->base_url(), std::nullopt);
  }
  void InstallUi(int confirmation_answer) {
    ui_ = std::make_shared<RecordingHostUi>(confirmation_answer);
    scoped_ui_.emplace(ui_);
  }
  void TearDown() override {
    ComponentTest::TearDown();
    scoped_ui_.reset();
  }

  std::unique_ptr<vz::service::LocalService> service_;
  std::shared_ptr<RecordingHostUi> ui_;
  std::optional<fw::ScopedHostUi> scoped_ui_;
};

TEST_F(SignInTest, ConfirmedPromptSignsIn) {
  InstallUi(0);
  InitComponent();
  RSComponent& component = *RSComponent::Instance();
  CWnd main_window(L"Main");
  fw::ScopedMainWnd scoped_main(&main_window);
  EXPECT_TRUE(component.AuthenticateEx());
  EXPECT_THAT(ui_->Calls(), ElementsAre("ShowConfirmation 'Main'"));
  EXPECT_EQ(CountRequests(*service_, kSession), 1u);
  EXPECT_EQ(component.GetNotifyFlag(), 0);

  // Signed in: neither the prompt nor the service is asked again.
  EXPECT_TRUE(component.AuthenticateEx());
  EXPECT_TRUE(RSComponentTestPeer::SignInPrologue(component));
  EXPECT_EQ(ui_->Calls().size(), 1u);
  EXPECT_EQ(CountRequests(*service_, kSession), 1u);
}

TEST_F(SignInTest, DeclinedPromptEndsWithoutSigningIn) {
  InstallUi(-1);
  InitComponent();
  RSComponent& component = *RSComponent::Instance();
  EXPECT_FALSE(component.AuthenticateEx());
  EXPECT_FALSE(RSComponentTestPeer::SignInPrologue(component));
  // No main window on this thread: the prompt has no parent.
  EXPECT_THAT(ui_->Calls(), ElementsAre("ShowConfirmation (none)", "ShowConfirmation (none)"));
  EXPECT_TRUE(service_->requests().empty());
  EXPECT_EQ(component.GetNotifyFlag(), 1);
}

TEST_F(SignInTest, ConfirmedPromptWithAFailingSignInIsFalse) {
  auto other = StartService("tok-some-other-author");
  WriteSettings(other->base_url(), std::nullopt);
  InstallUi(0);
  InitComponent();
  EXPECT_FALSE(RSComponent::Instance()->AuthenticateEx());
  EXPECT_EQ(CountRequests(*other, kSession), 1u);
  EXPECT_EQ(RSComponent::Instance()->GetNotifyFlag(), 0);
}

// Why a sign-in failed is what the step answers, unchanged from where it
// arose: the user's refusal, or the client's own status for the request.
TEST_F(SignInTest, AFailedSignInAnswersItsFirstCause) {
  struct Case {
    const char* name;
    int confirmation_answer;
    unsigned service_fails_with;  // 0: the service answers as it should
    bool other_author;            // the token is another author's
    fw::Status::Code code;
    int number;  // -1: the client's own answer for the request
  };
  const Case cases[] = {
      {"declined", -1, 0, false, fw::Status::Code::kRefused, 0},
      {"service failure", 0, 503, false, fw::Status::Code::kServiceError, 503},
      {"token refused", 0, 0, true, fw::Status::Code::kOk, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<vz::service::LocalService> other;
    if (c.other_author) {
      other = StartService("tok-some-other-author");
      WriteSettings(other->base_url(), std::nullopt);
    } else {
      WriteSettings(service_->base_url(), std::nullopt);
    }
    vz::service::Faults faults;
    if (c.service_fails_with != 0) {
      faults.fail_nth = 1;
      faults.fail_status = c.service_fails_with;
    }
    service_->SetFaults(faults);
    InstallUi(c.confirmation_answer);
    InitComponent();
    RSComponent& component = *RSComponent::Instance();
    const fw::Status status = RSComponentTestPeer::SignInPrologueStatus(component);
    EXPECT_FALSE(status.ok());
    if (c.number < 0) {
      // The client's status for the sign-in request, as it made it.
      const fw::Status client = wn::Client::instance().lastResult();
      EXPECT_FALSE(client.ok());
      EXPECT_EQ(status.code(), client.code());
      EXPECT_EQ(status.number(), client.number());
      EXPECT_EQ(status.message(), client.message());
    } else {
      EXPECT_EQ(status.code(), c.code) << status.ToString();
      EXPECT_EQ(status.number(), c.number);
    }
    // The exported edge answers its bool as before (the service's failure
    // was for one request only).
    if (c.service_fails_with == 0) {
      EXPECT_FALSE(RSComponentTestPeer::SignInPrologue(component));
    }
    component.Finalize();
    service_->ClearFaults();
    scoped_ui_.reset();
  }
}

TEST_F(SignInTest, ProgressDialogLifeAndMessages) {
  InstallUi(0);
  InitComponent();
  RSComponent& component = *RSComponent::Instance();
  CString text(L"Uploading");

  // Without a dialog nothing is shown.
  RSComponentTestPeer::ShowMessage(component, fw::kIdsNoAccount, MB_ICONERROR);
  RSComponentTestPeer::ShowMessage(component, text, MB_ICONINFORMATION);
  EXPECT_THAT(ui_->Calls(), IsEmpty());

  CWnd parent(L"Panel");
  RSComponentTestPeer::ShowProgressDlg(component, &parent);
  ASSERT_NE(RSComponentTestPeer::Dialog(component), nullptr);
  EXPECT_EQ(RSComponentTestPeer::Dialog(component)->m_nRange, 100);
  RSComponentTestPeer::ShowMessage(component, fw::kIdsNoAccount, MB_ICONERROR);
  RSComponentTestPeer::ShowMessage(component, text, MB_ICONINFORMATION);
  // A second dialog replaces the first without stopping it.
  RSComponentTestPeer::ShowProgressDlg(component, nullptr);
  RSComponentTestPeer::StopProgressDlg(component);
  EXPECT_EQ(RSComponentTestPeer::Dialog(component), nullptr);
  RSComponentTestPeer::StopProgressDlg(component);

  const std::string no_account = fw::ToUtf8(fw::LoadString(fw::kIdsNoAccount));
  EXPECT_THAT(ui_->Calls(),
              ElementsAre("Start #1 'Panel'", "ShowCancelButton #1 0", "SetMarquee #1 1",
                          "ShowMessage #1 '" + no_account + "' 16", "ShowMessage #1 'Uploading' 64",
                          "Closed #1", "Start #2 (none)", "ShowCancelButton #2 0",
                          "SetMarquee #2 1", "Stop #2", "Closed #2"));
}

TEST_F(SignInTest, DestructionDeletesTheDialogWithoutStoppingIt) {
  InstallUi(0);
  InitComponent();
  RSComponentTestPeer::ShowProgressDlg(*RSComponent::Instance(), nullptr);
  RSComponent::Instance()->Finalize();
  const auto calls = ui_->Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "Closed #1");
  for (const auto& call : calls) EXPECT_NE(call, "Stop #1");
}

class NotificationTest : public ComponentTest {};

TEST_F(NotificationTest, ReviewDataChangeCarriesACopyAndMakesTheReceiver) {
  InitComponent();
  CVuvuzaZedodCommandReceiver::Destroy();
  CommandProbe command(wn::kReviewDataChangeCommand);
  EventProbe views(wn::kEventReviewDataChange);
  RSComponentTestPeer::NotifyReviewDataChange(web::json::value::array());
  EXPECT_TRUE(CVuvuzaZedodCommandReceiver::HasInstance());
  const auto seen = command.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].hasData);
  EXPECT_EQ(seen[0].data, web::json::value::array());
  EXPECT_EQ(views.seen().size(), 2u);
}

// A large store's items reach the receiver whole, and are taken apart on a
// worker after it: one notification after another, while the component
// lives, and the component's end waits for the last.
TEST_F(NotificationTest, LargeReviewDataReachesTheReceiverWholeBeforeItsRelease) {
  InitComponent();
  // The probe asks before the receiver, which is made again after it.
  CVuvuzaZedodCommandReceiver::Destroy();
  CommandProbe command(wn::kReviewDataChangeCommand);
  for (const std::size_t count : {std::size_t{200}, std::size_t{64}, std::size_t{63}}) {
    SCOPED_TRACE(count);
    web::json::value items = web::json::value::array(count);
    for (std::size_t i = 0; i < count; ++i) {
      items[i] = web::json::value::parse(R"({"id":"ri-)" + std::to_string(i) +
                                         R"(","annotations":[{"id":"a","comments":[]}]})");
    }
    const web::json::value expected = items;
    RSComponentTestPeer::NotifyReviewDataChange(std::move(items));
    const auto seen = command.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().data, expected);
  }
  EXPECT_EQ(command.seen().size(), 3u);
}

TEST_F(NotificationTest, ReviewsChangeTellsTheReviewsViewAndMakesTheReceiver) {
  WriteStore(web::json::value::array(), web::json::value::parse(R"([{"id":"r-1"}])"));
  InitComponent();
  CVuvuzaZedodCommandReceiver::Destroy();
  EventProbe views(wn::kEventReviewDataChange);
  EXPECT_EQ(RSComponentTestPeer::NotifyReviewsChange(), 1);
  EXPECT_TRUE(CVuvuzaZedodCommandReceiver::HasInstance());
  const auto events = views.seen();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, wn::keys::REVIEWS);
  EXPECT_EQ(events[0].data, L"[{\"id\":\"r-1\"}]");
}

TEST_F(NotificationTest, ReviewViewChangeNeverMakesTheReceiver) {
  InitComponent();
  EventProbe views(wn::kEventReviewDataChange);
  CVuvuzaZedodCommandReceiver::Destroy();
  EXPECT_EQ(RSComponentTestPeer::NotifyReviewViewChange(false, true), 0);
  EXPECT_FALSE(CVuvuzaZedodCommandReceiver::HasInstance());
  EXPECT_THAT(views.seen(), IsEmpty());

  CVuvuzaZedodCommandReceiver::AquireInstance();
  EXPECT_EQ(RSComponentTestPeer::NotifyReviewViewChange(false, true), 1);
  const auto events = views.seen();
  ASSERT_EQ(events.size(), 1u);
  // No store file: the views get an empty array.
  EXPECT_EQ(events[0].key, wn::keys::REVIEW_ITEMS);
  EXPECT_EQ(events[0].data, L"[]");
}

}  // namespace
}  // namespace vz_test
