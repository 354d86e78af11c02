/*
 * Holds one non-owning window pointer per thread, so access needs no lock.
 */
#include "platform/framework/window.h"

namespace fw {

namespace {
thread_local CWnd* g_main_window = nullptr;
}  // namespace

CWnd* GetMainWnd() { return g_main_window; }

CWnd* SetMainWnd(CWnd* window) {
  // Saved before the overwrite so ScopedMainWnd can restore it.
  CWnd* previous = g_main_window;
  g_main_window = window;
  return previous;
}

}  // namespace fw
