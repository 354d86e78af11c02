// The module's application object.
#include <gtest/gtest.h>

#include "component/receiver/vuvuzazedod_app.h"

namespace {

TEST(ModuleApp, ExistsAndInitialises) {
  // Held as the base class, so that the cast below tests the object's real type.
  CWinApp& app = theApp;
  EXPECT_TRUE(app.InitInstance());
  EXPECT_NE(dynamic_cast<CVuvuzaZedodApp*>(&app), nullptr);
}

}  // namespace
