/*
 * Tests the replaceable host UI that message boxes, confirmations, wait cursors and progress
 * dialogs go through. The first tests pin down the default UI, which answers without printing to
 * the console. The others install a recording fake and compare its lines with the calls made.
 * Since the installed UI is shared by the whole process, each test has to leave the default in
 * place for the next one.
 */
#include "platform/framework/host_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "framework/recording_host_ui.h"
#include "platform/framework/string_table.h"

namespace {

using ::testing::ElementsAre;

TEST(HostUiDefault, DeclinesConfirmationAndShowsNothing) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  CWnd window(L"main");
  // A negative result means the user did not confirm, whether or not there is a parent window.
  EXPECT_LT(fw::GetHostUi()->ShowConfirmation(&window), 0);
  EXPECT_LT(fw::GetHostUi()->ShowConfirmation(nullptr), 0);
  EXPECT_EQ(AfxMessageBox(L"The review is successfully created.", MB_ICONINFORMATION), IDOK);
  {
    CWaitCursor outer;
    CWaitCursor inner;
  }
  std::shared_ptr<fw::HostUi> ui = fw::GetHostUi();
  ui->ProgressStart(1, &window);
  ui->ProgressShowMessage(1, L"text", MB_ICONERROR);
  ui->ProgressStop(1);
  ui->ProgressClosed(1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Where the buttons offer a way out, the default takes it: No, Cancel or Abort. IDOK comes back
// only when OK is the sole button. Icon bits do not change the answer, and an unknown button set
// gives IDCANCEL.
TEST(HostUiDefault, MessageBoxesGetTheirSafeAnswer) {
  struct Case {
    unsigned type;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONINFORMATION, IDOK},
      {MB_OKCANCEL, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDNO},
      {MB_YESNOCANCEL, IDCANCEL},
      {MB_RETRYCANCEL | MB_ICONWARNING, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {0xE, IDCANCEL},  // not a known button set
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::GetHostUi()->MessageBox(L"t", L"c", c.type), c.answer) << c.type;
  }
}

TEST(HostUiSeam, InstalledUiReceivesEveryCall) {
  // Both answers differ from those of the default UI, which are negative and IDOK, so getting them
  // back proves the fake replied.
  auto fake = std::make_shared<vz_test::RecordingHostUi>(1, IDYES);
  {
    fw::ScopedHostUi installed(fake);
    CWnd window(L"main");
    EXPECT_EQ(fw::GetHostUi()->ShowConfirmation(&window), 1);
    EXPECT_EQ(AfxMessageBox(L"Saved.", MB_ICONINFORMATION), IDYES);
    // This overload takes a string id, and the fake receives the loaded text "Me". The type is
    // recorded as a decimal number, so MB_ICONINFORMATION above appears as 64.
    EXPECT_EQ(AfxMessageBox(fw::kIdsMe), IDYES);
    {
      CWaitCursor outer;
      CWaitCursor inner;
    }
  }
  EXPECT_THAT(fake->Calls(), ElementsAre("ShowConfirmation 'main'", "MessageBox 'Saved.' '' 64",
                                         "MessageBox 'Me' '' 0", "BeginWaitCursor",
                                         "BeginWaitCursor", "EndWaitCursor", "EndWaitCursor"));
  // Leaving the scope put the default back.
  EXPECT_NE(fw::GetHostUi(), fake);
  EXPECT_LT(fw::GetHostUi()->ShowConfirmation(nullptr), 0);
}

TEST(HostUiSeam, InstallReturnsTheReplacedUiAndUninstallRestoresDefault) {
  auto first = std::make_shared<vz_test::RecordingHostUi>();
  auto second = std::make_shared<vz_test::RecordingHostUi>();
  const std::shared_ptr<fw::HostUi> original = fw::InstallHostUi(first);
  EXPECT_EQ(fw::InstallHostUi(second), first);
  EXPECT_EQ(fw::GetHostUi(), second);
  // Uninstalling goes straight back to the default, not to the first fake that the second one
  // replaced.
  fw::UninstallHostUi();
  EXPECT_EQ(fw::GetHostUi(), original);
  EXPECT_LT(fw::GetHostUi()->ShowConfirmation(nullptr), 0);
  EXPECT_TRUE(first->Calls().empty());
  EXPECT_TRUE(second->Calls().empty());
}

TEST(HostUiSeam, WaitCursorEndsOnTheUiItBeganOn) {
  auto first = std::make_shared<vz_test::RecordingHostUi>();
  auto second = std::make_shared<vz_test::RecordingHostUi>();
  fw::ScopedHostUi installed(first);
  {
    CWaitCursor cursor;
    // The UI is swapped while the cursor object is alive. Its end must still go to the first UI,
    // which would otherwise keep a wait cursor that nobody ends.
    fw::InstallHostUi(second);
  }
  EXPECT_THAT(first->Calls(), ElementsAre("BeginWaitCursor", "EndWaitCursor"));
  EXPECT_TRUE(second->Calls().empty());
}

}  // namespace
