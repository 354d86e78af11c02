#include "component_creation/creation_fixture.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "host/command_receiver.h"
#include "host/editor_arguments.h"
#include "platform/client/client.h"
#include "platform/client/credentials.h"
#include "platform/framework/text_convert.h"

namespace vz_test {

namespace {

// Far longer than any test runs: the monitor makes at most its first cycle.
constexpr unsigned kQuietMonitorPauseMs = 3600 * 1000;

// The environment of the whole run: set before the first test, restored
// after the last, never changed in between (the monitor threads and the
// client read it).
class CreationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    env_ = std::make_unique<ScopedEnv>();
    env_->Set("HOME", (dir_->path() / "home").string());
    env_->Set("XDG_CONFIG_HOME", (dir_->path() / "config").string());
    env_->Set("VUVUZA_SETTINGS", Settings().string());
    env_->Set(wn::kTokenVariable, kToken);
    std::filesystem::create_directories(dir_->path() / "home");
    wn::Client::instance();
  }
  void TearDown() override {
    env_.reset();
    dir_.reset();
  }
  static std::filesystem::path Root() { return dir_ ? dir_->path() : std::filesystem::path(); }
  static std::filesystem::path Settings() { return Root() / "settings" / "vuvuza.ini"; }

 private:
  static std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ScopedEnv> env_;
};

std::unique_ptr<TempDir> CreationEnvironment::dir_;

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CreationEnvironment);

void WriteSettings(const std::string& address, bool enabled) {
  std::string text = "[Common]\n";
  if (!address.empty()) text += "WendrelPath=" + address + "\n";
  if (enabled) text += "EnableWendrelServices=1\n";
  WriteFile(CreationEnvironment::Settings(), text);
}

}  // namespace

std::filesystem::path HomeFolder() { return CreationEnvironment::Root() / "home"; }

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring Wide(const std::string& text) { return fw::FromUtf8(text); }
std::string Narrow(const std::wstring& text) { return fw::ToUtf8(text); }

std::string RequestRoute(const vz::service::RecordedRequest& request) {
  return request.method + " " + request.target.substr(0, request.target.find('?'));
}

TestEditor::TestEditor()
    : saveId_(hsk::CCommandManager::m_pGlobalInstance->GetCommandID(L"ED.SaveAsHTML")),
      commentsId_(hsk::CCommandManager::m_pGlobalInstance->GetCommandID(L"ED.GetCommentsInFile")) {
  hsk::CCommandManager::m_pGlobalInstance->Register(saveId_, this);
  hsk::CCommandManager::m_pGlobalInstance->Register(commentsId_, this);
}

TestEditor::~TestEditor() {
  hsk::CCommandManager::m_pGlobalInstance->UnRegister(saveId_, this);
  hsk::CCommandManager::m_pGlobalInstance->UnRegister(commentsId_, this);
}

int TestEditor::DoCommand(hsk::CCommandContext& context) {
  if (context.GetCommandID() == saveId_) {
    auto* argument = dynamic_cast<ed::CDocumentCommandArgument*>(context.GetArgument());
    if (argument == nullptr) return 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      savePaths_.push_back(argument->documentPath);
    }
    if (saveResult == 0) return 0;
    const std::filesystem::path saved = saveFolder / saveRelative;
    WriteFile(saved, saveContent);
    argument->outputText = saved.wstring();
    if (reportedPath) argument->documentPath = *reportedPath;
    return saveResult;
  }
  if (context.GetCommandID() == commentsId_) {
    auto* argument = dynamic_cast<ed::CGetCommentsCommandArgument*>(context.GetArgument());
    if (argument == nullptr) return 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commentPaths_.push_back(argument->documentPath);
    }
    if (commentsResult == 0) return 0;
    argument->annotations = annotations;
    argument->text = text;
    argument->flag = flag;
    return commentsResult;
  }
  return 0;
}

std::vector<std::wstring> TestEditor::savePaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return savePaths_;
}

std::vector<std::wstring> TestEditor::commentPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commentPaths_;
}

void CreationTest::SetUp() {
  ASSERT_FALSE(project_.path().empty());
  std::filesystem::create_directories(Project());
  if (RSComponent* component = RSComponent::Instance()) component->Finalize();
  CVuvuzaZedodCommandReceiver::Destroy();
  wn::Client::instance().reset(wn::ClientOptions());
  WriteSettings("", false);
  ui_ = std::make_shared<RecordingHostUi>();
  installedUi_ = std::make_unique<fw::ScopedHostUi>(ui_);
  rs::monitor::Settings settings;
  settings.pauseMs = kQuietMonitorPauseMs;
  monitorSettings_ = std::make_unique<rs::monitor::testing::ScopedSettings>(std::move(settings));
}

void CreationTest::TearDown() {
  if (RSComponent* component = RSComponent::Instance()) component->Finalize();
  CVuvuzaZedodCommandReceiver::Destroy();
  hsk::PumpMainThreadQueue();
  if (service_) service_->Stop();
  wn::Client::instance().reset(wn::ClientOptions());
  installedUi_.reset();
  monitorSettings_.reset();
}

void CreationTest::Start(const std::wstring& clientCode, RSComponent::client_source source,
                         bool enabled) {
  vz::service::ServiceOptions options;
  options.token = kToken;
  options.log_bodies = true;  // the tests read what the client sent
  service_ = std::make_unique<vz::service::LocalService>(std::move(options));
  std::string error;
  ASSERT_TRUE(service_->Start(&error)) << error;
  WriteSettings(service_->base_url(), enabled);
  RSComponent::Init(clientCode, source, kProjectPath, ProjectFolder());
  ASSERT_NE(RSComponent::Instance(), nullptr);
  // The monitor stays out of the request log and the fault counts.
  component().SetNotifyFlag(1);
  if (enabled) {
    ASSERT_EQ(wn::Client::instance().signedIn, 1);
  }
  service_->ClearRequests();
}

void CreationTest::UseConfirmationAnswer(int answer) {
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
