// One component world for the end-to-end tests: the environment of a whole
// test program (HOME, settings file and access token inside one temporary
// folder), the settings that point the component at a service, the local
// review service on loopback, and the component's start and end.
//
// The environment is set before the first test and restored after the last,
// never changed in between: the monitor threads and the client read it.
#ifndef VZ_TESTS_SUPPORT_COMPONENT_WORLD_H_
#define VZ_TESTS_SUPPORT_COMPONENT_WORLD_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/test_env.h"
#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "local_service.h"
#include "platform/bus/command_manager.h"
#include "platform/client/client.h"
#include "platform/client/credentials.h"
#include "support/temp_dir.h"

namespace vz_test {

// The settings text: the service's address when given, and whether the
// component signs in at start-up when given.
inline std::string SettingsText(const std::string& address, std::optional<int> enabled) {
  std::string text = "[Common]\n";
  if (!address.empty()) text += "WendrelPath=" + address + "\n";
  if (enabled) text += "EnableWendrelServices=" + std::to_string(*enabled) + "\n";
  return text;
}

class ComponentWorld : public ::testing::Environment {
 public:
  explicit ComponentWorld(std::string token) : token_(std::move(token)) {}

  // Registers the world of a test program with this access token; call it
  // once, from a namespace-scope initialiser.
  static ::testing::Environment* Install(const std::string& token) {
    return ::testing::AddGlobalTestEnvironment(new ComponentWorld(token));
  }

  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    env_ = std::make_unique<ScopedEnv>();
    env_->Set("HOME", Home().string());
    env_->Set("XDG_CONFIG_HOME", (dir_->path() / "config").string());
    env_->Set("VUVUZA_SETTINGS", Settings().string());
    env_->Set(wn::kTokenVariable, token_);
    std::filesystem::create_directories(Home());
    // Made here, on the main thread, so that no monitor makes it later.
    wn::Client::instance();
  }
  void TearDown() override {
    // Drops the shared client's connection while the HTTP library's own
    // statics still exist; at exit they go before the client does.
    wn::Client::instance().reset(wn::ClientOptions());
    env_.reset();
    dir_.reset();
  }

  static std::filesystem::path Root() { return dir_ ? dir_->path() : std::filesystem::path(); }
  static std::filesystem::path Home() { return Root() / "home"; }
  static std::filesystem::path Settings() { return Root() / "settings" / "vuvuza.ini"; }

  // Writes the settings file of the world.
  static void WriteSettings(const std::string& address, std::optional<int> enabled) {
    // Without an installed world the path would be relative to the working
    // folder.
    if (Root().empty()) {
      ADD_FAILURE() << "no component world is installed in this test program";
      return;
    }
    WriteFile(Settings(), SettingsText(address, enabled));
  }

 private:
  std::string token_;
  inline static std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedEnv> env_;
};

// A local review service on loopback taking token; a service that cannot
// start fails the test.
inline std::unique_ptr<vz::service::LocalService> StartLocalService(const std::string& token,
                                                                    bool logBodies = false) {
  vz::service::ServiceOptions options;
  options.token = token;
  options.log_bodies = logBodies;
  auto service = std::make_unique<vz::service::LocalService>(std::move(options));
  std::string error;
  EXPECT_TRUE(service->Start(&error)) << error;
  return service;
}

// No component, no command receiver, the shared client signed out with its
// address cleared: how each test begins.
inline void ClearComponent() {
  if (RSComponent* component = RSComponent::Instance()) component->Finalize();
  CVuvuzaZedodCommandReceiver::Destroy();
  wn::Client::instance().reset(wn::ClientOptions());
}

// Ends the component and its receiver, then runs what they posted to the
// main thread: how each test ends.
inline void EndComponent() {
  if (RSComponent* component = RSComponent::Instance()) component->Finalize();
  CVuvuzaZedodCommandReceiver::Destroy();
  hsk::PumpMainThreadQueue();
}

}  // namespace vz_test

#endif  // VZ_TESTS_SUPPORT_COMPONENT_WORLD_H_
