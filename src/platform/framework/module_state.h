// Module state: which module a call runs on behalf of. The host framework
// switches resources by it; here it only records, per thread, the state that
// the innermost guard named, so the component marks its entry points the same
// way and a host (or test) can see whose call is running.
#ifndef VZ_PLATFORM_FRAMEWORK_MODULE_STATE_H_
#define VZ_PLATFORM_FRAMEWORK_MODULE_STATE_H_

namespace fw {

struct ModuleState {
  const char* name;
};

// The state of this module (the component library).
inline ModuleState* GetStaticModuleState() {
  static ModuleState state{"VuvuzaZedod"};
  return &state;
}

namespace internal {
inline ModuleState*& CurrentModuleStateSlot() {
  thread_local ModuleState* current = nullptr;
  return current;
}
}  // namespace internal

// The state named by the calling thread's innermost guard; null outside any.
inline ModuleState* GetCurrentModuleState() { return internal::CurrentModuleStateSlot(); }

// Makes a module state current on this thread for the guard's lifetime and
// restores the previous one after it, so guards nest.
class ModuleStateGuard {
 public:
  explicit ModuleStateGuard(ModuleState* state = GetStaticModuleState())
      : previous_(internal::CurrentModuleStateSlot()) {
    internal::CurrentModuleStateSlot() = state;
  }
  ~ModuleStateGuard() { internal::CurrentModuleStateSlot() = previous_; }
  ModuleStateGuard(const ModuleStateGuard&) = delete;
  ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;

 private:
  ModuleState* previous_;
};

}  // namespace fw

#endif  // VZ_PLATFORM_FRAMEWORK_MODULE_STATE_H_
