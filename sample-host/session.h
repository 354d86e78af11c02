// One host session on a project: the sample host's UI, review panel and
// editor installed, the component initialised on the project folder (which
// is also the store folder), and the helpers every command uses to talk to
// the component over the bus.
#ifndef VZ_SAMPLE_HOST_SESSION_H_
#define VZ_SAMPLE_HOST_SESSION_H_

#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "component/rs_component.h"
#include "platform/bus/command_manager.h"
#include "platform/framework/host_ui.h"
#include "sample-host/console.h"
#include "sample-host/editor.h"
#include "sample-host/panel.h"
#include "sample-host/progress.h"
#include "sample-host/store_snapshot.h"
#include "sample-host/store_view.h"
#include "sample-host/terminal_ui.h"

namespace vzhost {

struct SessionOptions {
  std::filesystem::path projectFolder;  // the store folder too
  std::string serviceUrl;               // empty: the WendrelPath setting
  bool assumeYes = false;
  bool interactive = false;  // prompts may be answered on the input
};

// The client code the host gives the component: its documents are saved by
// the editor ("ED.SaveAsHTML") before each push.
inline constexpr wchar_t kClientCode[] = L"sv";

class Session {
 public:
  Session(Console& console, std::istream& input, SessionOptions options);
  ~Session();  // Close()
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Checks the project folder, installs the UI, the panel and the editor
  // (before the component, which announces the store at once) and
  // initialises the component. kExitOk, or an exit code with the reason
  // printed.
  int Open();
  // Finalises the component (its monitor stops) and removes what Open
  // installed. Idempotent.
  void Close();

  // Signs in when the client is not signed in yet (asking first when the
  // settings do not enable the service). kExitOk, or an exit code with the
  // reason printed: no address, unreachable, no token, refused, declined.
  int EnsureSignedIn();

  // Sends a "WN." command with argument (may be null) on the bus, traces it,
  // runs what the component queued for the main thread, and returns the
  // receiver's result.
  int Send(const wchar_t* name, std::unique_ptr<hsk::CCommandArgument> argument,
           const std::string& detail = std::string());
  // Runs the commands queued for the main thread.
  void Pump();
  // Tells the component that the editor pane shows this document.
  void ActivateDocument(const std::wstring& path);

  RSComponent& component() { return *RSComponent::Instance(); }
  Console& console() { return console_; }
  AnchorEditor& editor() { return *editor_; }
  ReviewPanel& panel() { return *panel_; }
  TerminalHostUi& ui() { return *ui_; }
  // Counts on long work (terminal only).
  ProgressReporter& progress() { return *progress_; }

  // When a store operation of this command failed to write a change: says
  // so, with the store's path and the cause, and returns kExitNotStored;
  // otherwise kExitOk. what: the change ("the reply to an-1").
  int NotStored(const std::string& what) const;

  // The store as it is now (empty when it cannot be read).
  StoreView ReadStore() const;
  // Its reviews alone, without the review items' view.
  std::vector<ReviewView> ReadReviews() const;
  // The view of only those review items whose stored text holds the
  // annotation id's JSON string (no reviews): what a look-up of that one
  // annotation finds in ReadStore, without building the view of the rest.
  // When the panel's review items are no longer `announced` (what
  // panel().ReviewItems() gave before the change, null if nothing), they are
  // the ones the component wrote and announced since, and are viewed instead
  // of reading the store again.
  StoreView ReadItemsHoldingAnnotation(const std::string& annotationId,
                                       const std::shared_ptr<const std::string>& announced) const;
  bool StoreExists() const;
  // The review data the panel was last told about, else the store.
  StoreView PanelView() const;
  const std::filesystem::path& projectFolder() const { return project_; }
  std::wstring ProjectFolderText() const;
  // A document path as the user reads it: relative to the project folder
  // when inside it (also for a path stored before the folder was moved),
  // with forward slashes.
  std::string DisplayPath(const std::string& localPath) const;
  // The absolute operating-system path of a document named relative to the
  // project folder (or absolute); false when it leaves the project.
  bool DocumentPath(const std::string& name, std::filesystem::path* out) const;
  // The display name of the signed-in author, when known.
  std::string AuthorName() const;

 private:
  int CheckServiceUrl(std::string* normalized);
  // Before anything is done: a store that exists must be readable, a store
  // document, and not a link leading out of the project folder.
  // kExitOk, or kExitStoreUnreadable with the reason printed.
  int CheckStore();
  // Announces the store's review items again (after a sign-in that Init
  // could not make, so the editor receives the annotations).
  void AnnounceStore();

  Console& console_;
  std::istream& input_;
  SessionOptions options_;
  std::filesystem::path project_;
  std::filesystem::path saveFolder_;
  std::shared_ptr<TerminalHostUi> ui_;
  std::unique_ptr<fw::ScopedHostUi> installedUi_;
  std::unique_ptr<ProgressReporter> progress_;
  std::unique_ptr<ReviewPanel> panel_;
  // The view of the store as the start-up check read it, for the first
  // reader that finds it unchanged.
  mutable StoreSnapshot snapshot_;
  std::unique_ptr<AnchorEditor> editor_;
  bool open_ = false;
};

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_SESSION_H_
