// The module's application object. It plays no part in the command flow;
// it exists, as the host framework expects of a module, from the module's
// load to its unload.
#ifndef VZ_COMPONENT_RECEIVER_VUVUZAZEDOD_APP_H_
#define VZ_COMPONENT_RECEIVER_VUVUZAZEDOD_APP_H_

// The host framework's application base, as far as a module uses it.
class CWinApp {
 public:
  CWinApp() = default;
  virtual ~CWinApp() = default;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Called once when the module is loaded; true reports success.
  virtual bool InitInstance() { return true; }
};

class CVuvuzaZedodApp : public CWinApp {
 public:
  CVuvuzaZedodApp() = default;
  // Runs the base's and reports success.
  bool InitInstance() override;
};

// The one application object, created while the module loads.
extern CVuvuzaZedodApp theApp;

#endif  // VZ_COMPONENT_RECEIVER_VUVUZAZEDOD_APP_H_
