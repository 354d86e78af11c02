// Windows of the framework as the component sees them: a CWnd is only a
// handle a host gives meaning to (it names the parent of prompts and
// dialogs). Each thread may have a main window; none unless the host sets one.
#ifndef VZ_PLATFORM_FRAMEWORK_WINDOW_H_
#define VZ_PLATFORM_FRAMEWORK_WINDOW_H_

#include <string>
#include <utility>

class CWnd {
 public:
  CWnd() = default;
  explicit CWnd(std::wstring title) : title_(std::move(title)) {}
  virtual ~CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  const std::wstring& GetTitle() const { return title_; }

 private:
  std::wstring title_;
};

namespace fw {

// The calling thread's main window, or null when it has none.
CWnd* GetMainWnd();

// Makes window (may be null) the calling thread's main window; returns the
// previous one. The window must outlive its time as main window.
CWnd* SetMainWnd(CWnd* window);

// Sets the calling thread's main window for the object's lifetime and puts
// the previous one back after it.
class ScopedMainWnd {
 public:
  explicit ScopedMainWnd(CWnd* window) : previous_(SetMainWnd(window)) {}
  ~ScopedMainWnd() { SetMainWnd(previous_); }
  ScopedMainWnd(const ScopedMainWnd&) = delete;
  ScopedMainWnd& operator=(const ScopedMainWnd&) = delete;

 private:
  CWnd* previous_;
};

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_WINDOW_H_
