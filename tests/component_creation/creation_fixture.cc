/*
 * Builds and tears down the surroundings of a creation or push test. SetUp makes the project
 * folder, writes settings with the service off and installs the recording UI and a simulated
 * clock. Start has to run before a test touches the component or the service, because it makes
 * both. The settings file and the wn::Client instance are shared between tests, so SetUp rewrites
 * the one and TearDown resets the other.
 */
#include "component_creation/creation_fixture.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "component/receiver/command_receiver.h"
#include "host/editor_arguments.h"
#include "platform/client/client.h"
#include "platform/client/credentials.h"
#include "platform/framework/text_convert.h"
#include "support/component_world.h"

namespace vz_test {

namespace {

// Far longer than any test runs: the monitor makes at most its first cycle.
constexpr unsigned kQuietMonitorPauseMs = 3600 * 1000;

::testing::Environment* const g_world = ComponentWorld::Install(kToken);

void WriteSettings(const std::string& address, bool enabled) {
  ComponentWorld::WriteSettings(address, enabled ? std::optional<int>(1) : std::nullopt);
}

}  // namespace

std::filesystem::path HomeFolder() { return ComponentWorld::Home(); }

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring Wide(const std::string& text) { return fw::FromUtf8(text); }
std::string Narrow(const std::wstring& text) { return fw::ToUtf8(text); }

std::string RequestRoute(const vz::service::RecordedRequest& request) {
  // Without a '?' find gives npos, and substr then keeps the whole target.
  return request.method + " " + request.target.substr(0, request.target.find('?'));
}

void CreationTest::SetUp() {
  ASSERT_FALSE(project_.path().empty());
  std::filesystem::create_directories(Project());
  ClearComponent();
  WriteSettings("", false);
  ui_ = std::make_shared<RecordingHostUi>();
  installedUi_ = std::make_unique<fw::ScopedHostUi>(ui_);
  // In place before Start makes the component, whose monitor pauses by this clock.
  monitorClock_ = std::make_unique<fw::ScopedClock>(
      std::make_shared<fw::SimulatedClock>(std::chrono::milliseconds(kQuietMonitorPauseMs)));
}

void CreationTest::TearDown() {
  // The component ends first, while the service, the UI and the clock are still there.
  EndComponent();
  if (service_) service_->Stop();
  wn::Client::instance().reset(wn::ClientOptions());
  installedUi_.reset();
  monitorClock_.reset();
}

void CreationTest::Start(const std::wstring& clientCode, RSComponent::client_source source,
                         bool enabled) {
  // The tests read what the client sent.
  service_ = StartLocalService(kToken, /*logBodies=*/true);
  // The address is known once the service runs, and Init needs it in the settings to sign in.
  WriteSettings(service_->base_url(), enabled);
  RSComponent::Init(clientCode, source, kProjectPath, ProjectFolder());
  ASSERT_NE(RSComponent::Instance(), nullptr);
  // The monitor stays out of the request log and the fault counts.
  component().SetNotifyFlag(1);
  if (enabled) {
    ASSERT_EQ(wn::Client::instance().signedIn, 1);
  }
  // Drops whatever making the component sent, so that tests count from an empty log.
  service_->ClearRequests();
}

void CreationTest::UseConfirmationAnswer(int answer) {
  // The old guard goes before the new one is built; a plain assignment would build the new one
  // first.
  installedUi_.reset();
  ui_ = std::make_shared<RecordingHostUi>(answer);
  installedUi_ = std::make_unique<fw::ScopedHostUi>(ui_);
}

void CreationTest::WriteProjectFile(const std::string& relative, const std::string& bytes) {
  WriteFile(Project() / relative, bytes, 0644);
}

std::vector<std::string> CreationTest::MessageBoxes() const {
  std::vector<std::string> boxes;
  for (const std::string& call : ui_->Calls()) {
    if (call.rfind("MessageBox ", 0) == 0) boxes.push_back(call);
  }
  return boxes;
}

std::vector<std::string> CreationTest::RequestLines() const {
  std::vector<std::string> lines;
  for (const auto& request : service_->requests()) lines.push_back(RequestRoute(request));
  return lines;
}

}  // namespace vz_test
