// Per-thread framework state (main window, module state) and the host-UI
// seam used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "framework/recording_host_ui.h"
#include "platform/framework/host_ui.h"
#include "platform/framework/module_state.h"
#include "platform/framework/window.h"

namespace {

TEST(MainWindow, NoneByDefaultAndSetPerThread) {
  EXPECT_EQ(fw::GetMainWnd(), nullptr);
  CWnd main_window(L"main");
  {
    fw::ScopedMainWnd scoped(&main_window);
    EXPECT_EQ(fw::GetMainWnd(), &main_window);
    // Starting from a non-null pointer means the null check below can pass only if the new thread
    // ran and stored what it saw.
    CWnd* seen_elsewhere = &main_window;
    std::thread([&] { seen_elsewhere = fw::GetMainWnd(); }).join();
    EXPECT_EQ(seen_elsewhere, nullptr);
    CWnd other(L"other");
    // SetMainWnd returns the window it replaced, so the second call checks the swap and also puts
    // main_window back before the scope ends.
    EXPECT_EQ(fw::SetMainWnd(&other), &main_window);
    EXPECT_EQ(fw::SetMainWnd(&main_window), &other);
  }
  EXPECT_EQ(fw::GetMainWnd(), nullptr);
}

TEST(ModuleState, GuardsNestAndStayOnTheirThread) {
  EXPECT_EQ(fw::GetCurrentModuleState(), nullptr);
  fw::ModuleState other{"other"};
  {
    // Without an argument the guard selects the static module state. The inner guard covers it
    // with other, and its end must bring the static state back, not null.
    fw::ModuleStateGuard outer;
    EXPECT_EQ(fw::GetCurrentModuleState(), fw::GetStaticModuleState());
    {
      fw::ModuleStateGuard inner(&other);
      EXPECT_EQ(fw::GetCurrentModuleState(), &other);
      fw::ModuleState* seen_elsewhere = &other;
      std::thread([&] { seen_elsewhere = fw::GetCurrentModuleState(); }).join();
      EXPECT_EQ(seen_elsewhere, nullptr);
    }
    EXPECT_EQ(fw::GetCurrentModuleState(), fw::GetStaticModuleState());
  }
  EXPECT_EQ(fw::GetCurrentModuleState(), nullptr);
}

TEST(HostUiSeam, InstallAndUseFromManyThreads) {
  auto fake = std::make_shared<vz_test::RecordingHostUi>();
  std::atomic<int> declined{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The loop changes t while threads run, so each needs its own copy. The other captures are
    // references, valid because every thread is joined before the test returns.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t % 2 == 0) {
          fw::InstallHostUi(i % 2 == 0 ? fake : nullptr);
        } else {
          CWaitCursor cursor;
          if (fw::GetHostUi()->ShowConfirmation(nullptr) < 0) ++declined;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  fw::UninstallHostUi();
  // Each call went to one whole UI: the fake answers 0, the default declines.
  size_t confirmations = 0;
  for (const std::string& call : fake->Calls()) {
    if (call.rfind("ShowConfirmation", 0) == 0) ++confirmations;
  }
  // Threads 1 and 3 each ask 200 times, so the recorded calls and the negative answers must add up
  // to 400.
  EXPECT_EQ(confirmations + static_cast<size_t>(declined.load()), 400u);
}

}  // namespace
