#include "component/receiver/vuvuzazedod_app.h"

CVuvuzaZedodApp theApp;

namespace {

// The framework initialises a module's application object as the module is
// loaded.
const bool g_app_initialised = theApp.InitInstance();

}  // namespace

bool CVuvuzaZedodApp::InitInstance() {
  CWinApp::InitInstance();
  return true;
}
