// Support for the review creation and push tests: an isolated environment
// for the whole run (HOME, settings file and access token in a temporary
// folder), a project folder per test, the local review service on loopback,
// a component signed in to it with its monitor kept quiet, a recording host
// UI, and a test editor on the bus.
#ifndef VZ_TESTS_COMPONENT_CREATION_CREATION_FIXTURE_H_
#define VZ_TESTS_COMPONENT_CREATION_CREATION_FIXTURE_H_

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/test_env.h"
#include "component/monitor.h"
#include "component/rs_component.h"
#include "framework/recording_host_ui.h"
#include "local_service.h"
#include "platform/bus/command_manager.h"
#include "platform/framework/clock.h"
#include "platform/utility/editor_annotation.h"
#include "platform/utility/review_records.h"
#include "support/component_peer.h"
#include "support/test_editor.h"

namespace vz_test {

inline const std::string kToken = "tok-creation-test-51c9";
inline const std::wstring kProjectPath = L"/projects/manual";

// The profile folder of the whole run ($HOME).
std::filesystem::path HomeFolder();

std::string ReadBytes(const std::filesystem::path& path);
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// Each test: a fresh project folder that is the store folder, the shared
// client signed out with its address cleared, a recording host UI. Start()
// brings up the service and a component signed in to it.
class CreationTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the service, writes the settings (enabling the service unless
  // told not to) and makes the component; its monitor makes no checks.
  void Start(const std::wstring& clientCode = L"sv",
             RSComponent::client_source source = RSComponent::CLIENT_SOURCE_DEFAULT,
             bool enabled = true);

  RSComponent& component() { return *RSComponent::Instance(); }
  vz::service::LocalService& service() { return *service_; }
  RecordingHostUi& ui() { return *ui_; }
  // Replaces the recording UI with one giving this confirmation answer.
  void UseConfirmationAnswer(int answer);

  std::filesystem::path Project() const { return project_.path() / "project"; }
  std::wstring ProjectFolder() const { return Project().wstring(); }
  std::filesystem::path Outside() const { return project_.path(); }
  void WriteProjectFile(const std::string& relative, const std::string& bytes);

  // The message boxes shown, as the recording UI writes them.
  std::vector<std::string> MessageBoxes() const;
  // "METHOD target" of every request the service received.
  std::vector<std::string> RequestLines() const;

 private:
  TempDir project_;
  std::shared_ptr<RecordingHostUi> ui_;
  std::unique_ptr<fw::ScopedHostUi> installedUi_;
  std::unique_ptr<fw::ScopedClock> monitorClock_;
  std::unique_ptr<vz::service::LocalService> service_;
};

// "METHOD path" without the query.
std::string RequestRoute(const vz::service::RecordedRequest& request);

}  // namespace vz_test

#endif  // VZ_TESTS_COMPONENT_CREATION_CREATION_FIXTURE_H_
