// Keeps the client tests away from the real user's home and settings: a
// temporary folder per test for HOME, XDG_CONFIG_HOME and VUVUZA_SETTINGS,
// and no access token in the environment unless a test sets one.
#ifndef VZ_TESTS_CLIENT_TEST_ENV_H_
#define VZ_TESTS_CLIENT_TEST_ENV_H_

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace vz_test {

// Sets environment variables for its lifetime and restores them after.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    Save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    ::unsetenv(name.c_str());
  }

 private:
  void Save(const std::string& name) {
    if (saved_.count(name) != 0) return;
    const char* value = std::getenv(name.c_str());
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes,
                      mode_t mode = 0600) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ::chmod(path.c_str(), mode);
}

// HOME, XDG_CONFIG_HOME and VUVUZA_SETTINGS inside one temporary folder;
// VUVUZA_TOKEN unset.
class IsolatedHome {
 public:
  IsolatedHome() {
    env_.Set("HOME", (dir_.path() / "home").string());
    env_.Set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    env_.Set("VUVUZA_SETTINGS", settings().string());
    env_.Unset("VUVUZA_TOKEN");
  }
  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path settings() const { return dir_.path() / "settings" / "vuvuza.ini"; }
  std::filesystem::path credentials() const { return dir_.path() / "settings" / "credentials"; }
  ScopedEnv& env() { return env_; }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace vz_test

#endif  // VZ_TESTS_CLIENT_TEST_ENV_H_
