/*
 * Runs progress dialogs and the confirmation question against a recording host UI and compares its
 * log with the calls expected. The recorder is installed before a dialog is made, since a dialog
 * stays with the UI it found then. Destroying a dialog is logged as "Closed", so each test lets
 * its dialogs go before it reads the log.
 */
#include "platform/utility/progress_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "framework/recording_host_ui.h"
#include "platform/utility/confirmation.h"

namespace {

using ::testing::ElementsAre;

TEST(ProgressDialog, ForwardsEachCallWithItsIdAndParent) {
  auto ui = std::make_shared<vz_test::RecordingHostUi>();
  fw::ScopedHostUi installed(ui);
  CWnd parent(L"host");
  {
    CProgressDialog dialog(&parent);
    dialog.Start();
    dialog.ShowCancelButton(0);
    dialog.SetMarquee(1);
    // A plain member, not a call: the expected log has no entry for it.
    dialog.m_nRange = 100;
    dialog.ShowMessage(L"Uploading", MB_ICONINFORMATION);
    dialog.Stop();
  }
  EXPECT_THAT(ui->Calls(),
              ElementsAre("Start #1 'host'", "ShowCancelButton #1 0", "SetMarquee #1 1",
                          "ShowMessage #1 'Uploading' 64", "Stop #1", "Closed #1"));
}

TEST(ProgressDialog, EachDialogHasItsOwnIdAndClosesWithoutStop) {
  auto ui = std::make_shared<vz_test::RecordingHostUi>();
  fw::ScopedHostUi installed(ui);
  auto first = std::make_unique<CProgressDialog>(nullptr);
  auto second = std::make_unique<CProgressDialog>(nullptr);
  EXPECT_NE(first->GetId(), second->GetId());
  first->Start();
  second->Start();
  first.reset();  // replaced without Stop, as a second progress display does
  second->Stop();
  second.reset();
  EXPECT_THAT(ui->Calls(), ElementsAre("Start #1 (none)", "Start #2 (none)", "Closed #1", "Stop #2",
                                       "Closed #2"));
}

TEST(ProgressDialog, KeepsTalkingToTheUiItWasMadeUnder) {
  auto first = std::make_shared<vz_test::RecordingHostUi>();
  auto second = std::make_shared<vz_test::RecordingHostUi>();
  fw::ScopedHostUi installed(first);
  {
    CProgressDialog dialog(nullptr);
    // Swapped while the dialog lives, so Start, Stop and the closing must still reach the first UI
    // together.
    fw::InstallHostUi(second);
    dialog.Start();
    dialog.Stop();
  }
  EXPECT_THAT(first->Calls(), ElementsAre("Start #1 (none)", "Stop #1", "Closed #1"));
  EXPECT_TRUE(second->Calls().empty());
}

TEST(ProgressDialog, DefaultUiShowsNothing) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    // Lives in a block so that output from its destructor would be captured too.
    CProgressDialog dialog(nullptr);
    dialog.Start();
    dialog.ShowMessage(L"text", MB_ICONERROR);
    dialog.Stop();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Confirmation, ForwardsParentAndAnswerAndDeclinesByDefault) {
  EXPECT_LT(wn::ShowConfirmationForWendrelServicesEx(nullptr), 0);
  CWnd main_window(L"main");
  for (int answer : {0, 1, -1}) {
    auto ui = std::make_shared<vz_test::RecordingHostUi>(answer);
    fw::ScopedHostUi installed(ui);
    EXPECT_EQ(wn::ShowConfirmationForWendrelServicesEx(&main_window), answer);
    EXPECT_THAT(ui->Calls(), ElementsAre("ShowConfirmation 'main'"));
  }
  // The recorders went out of scope with the loop, so the default answer, a negative one, is back.
  EXPECT_LT(wn::ShowConfirmationForWendrelServicesEx(&main_window), 0);
}

}  // namespace
