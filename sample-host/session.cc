/*
 * Hosts the review component for one command-line run on a project folder that is also the store
 * folder. Open checks the folder, the service address and the store before it builds the terminal
 * helpers and starts RSComponent; Close takes everything down in the opposite order. In between,
 * commands travel through Send, which also drains the main-thread queue, and EnsureSignedIn must
 * succeed before work that needs the service. Reads prefer what is already in memory, the panel's
 * items or the snapshot begun by CheckStore, and go to the store file otherwise.
 */
#include "sample-host/session.h"

#include <cpprest/base_uri.h>
#include <stdlib.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/arguments.h"
#include "host/command_ids.h"
#include "platform/client/client.h"
#include "platform/client/credentials.h"
#include "platform/framework/file_system.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "platform/framework/thread.h"
#include "platform/utility/paths.h"
#include "platform/utility/settings.h"
#include "platform/utility/text_file.h"
#include "sample-host/cli.h"
#include "store/cache.h"
#include "store/store_edits.h"
#include "store/store_lock.h"

namespace vzhost {

namespace fs = std::filesystem;

namespace {

std::string Narrow(const std::wstring& text) { return fw::ToUtf8(text); }

// A private folder for the editor's clean copies, under $TMPDIR (or /tmp).
bool MakeSaveFolder(fs::path* out) {
  // An empty TMPDIR is treated like an unset one; otherwise the folder would be made directly
  // under the root.
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vuvuzazedod-host-XXXXXX";
  // mkdtemp replaces the X characters in place and needs a writable, null-terminated buffer, hence
  // the copy. It creates the folder with access for the owner only. On failure the output keeps
  // its old value, so Close finds an empty path and removes nothing.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return false;
  *out = fs::path(buffer.data());
  return true;
}

// The store's reviews and review items as their texts, in one read.
bool ReadReviewsAndItems(const std::wstring& store, std::string* reviews, std::string* items) {
  std::vector<std::string> texts;
  // The texts are taken in the order the elements are asked for, so the list here and the two
  // indexes below must change together. The outputs are written only on success.
  if (!rs::cache::ReadElementTexts(
          store, {rs::cache::Element::Reviews, rs::cache::Element::ReviewItems}, &texts)) {
    return false;
  }
  *reviews = std::move(texts[0]);
  *items = std::move(texts[1]);
  return true;
}

// What the file system tells of the store file; false when it cannot.
bool StoreIdentity(const std::wstring& store, fw::FileSystem::Info* info) {
  // A folder or device with the store's name counts as unknown too, since only a regular file can
  // be compared before and after a read.
  return fw::CurrentFileSystem()->Stat(fw::MapPath(store), true, info) == 0 && info->isRegular;
}

// Whether a compact JSON text (as ReadElementText gives it) is an array or
// null.
bool ListOrNothing(const std::string& text) {
  // Looking at the first character is enough because the read has already checked the document:
  // "[]" and "null" pass, "{}" and an empty text do not.
  return (!text.empty() && text.front() == '[') || text == "null";
}

bool InsideFolder(const fs::path& path, const fs::path& folder) {
  // Compares whole path components, so /pq/x is not taken to be inside /p as a plain prefix test
  // would have it; it becomes ../pq/x. The folder itself gives "." and is not inside. Links are
  // not followed, so callers that care must resolve both paths first.
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && relative != "." && relative.begin()->string() != "..";
}

}  // namespace

Session::Session(Console& console, std::istream& input, SessionOptions options)
    : console_(console), input_(input), options_(std::move(options)) {}

// Close may already have been called. A second run finds open_ false, the helpers empty and the
// save folder's path cleared, and so does nothing more.
Session::~Session() { Close(); }

int Session::CheckServiceUrl(std::string* normalized) {
  const std::string& url = options_.serviceUrl;
  // Validation comes first because the web::uri constructor throws on text it cannot parse. An
  // address that parses but has another scheme or no host is refused as well. The output receives
  // the address exactly as it was given.
  bool ok = web::uri::validate(url);
  if (ok) {
    const web::uri uri(url);
    ok = (uri.scheme() == "http" || uri.scheme() == "https") && !uri.host().empty();
  }
  if (!ok) {
    console_.Error("--service: '" + url + "' is not an http:// or https:// address");
    return kExitUsage;
  }
  *normalized = url;
  return kExitOk;
}

// Must succeed before the session is used for commands. A failure may leave some of the helpers
// built; Close, which the destructor also calls, clears them away.
int Session::Open() {
  std::error_code ec;
  // If the current folder cannot be determined the path stays empty, and the folder test below
  // reports it like any other missing folder.
  fs::path folder = options_.projectFolder.empty() ? fs::current_path(ec) : options_.projectFolder;
  if (!fs::is_directory(folder, ec)) {
    console_.Error("the project folder " + folder.string() +
                   " does not exist or is not a folder (it is also the store folder, which "
                   "holds vuvuzaZedod.json)");
    return kExitBadInput;
  }
  // The canonical form has no links and no dot parts left. InsideFolder compares by text alone, so
  // DocumentPath and DisplayPath depend on project_ being in this form.
  project_ = fs::canonical(fs::absolute(folder, ec), ec);
  if (ec) {
    console_.Error("cannot open the project folder " + folder.string() + ": " + ec.message());
    return kExitBadInput;
  }
  std::string url;
  if (!options_.serviceUrl.empty()) {
    const int status = CheckServiceUrl(&url);
    if (status != kExitOk) return status;
  }
  // The editor's anchor cache is read while the store is checked; both only
  // read.
  auto cache = std::make_unique<AnchorCache>(project_ / kAnchorCacheFile);
  // The thread works on the local cache through a reference, so it must be joined before the
  // function returns or hands the cache on. If no thread can be started, the cache is loaded here
  // instead.
  std::unique_ptr<fw::WorkerThread> cacheLoader = fw::WorkerThread::Start([&cache] {
    cache->Load();
    return 0;
  });
  if (!cacheLoader) cache->Load();
  const int storeStatus = CheckStore();
  // Joined before the status is looked at, because an early return would destroy the cache while
  // the thread may still be filling it.
  fw::JoinToEnd(&cacheLoader);
  if (storeStatus != kExitOk) return storeStatus;
  // Made only after the store has passed its check, so a refused store leaves no temporary folder
  // behind.
  if (!MakeSaveFolder(&saveFolder_)) {
    console_.Error("cannot make a temporary folder for the editor's copies");
    return kExitFailed;
  }

  hsk::SetMainThread();
  ui_ =
      std::make_shared<TerminalHostUi>(console_, input_, options_.assumeYes, options_.interactive);
  // The terminal UI is installed before Init, so prompts raised while the component starts already
  // reach it.
  installedUi_ = std::make_unique<fw::ScopedHostUi>(ui_);
  progress_ = std::make_unique<ProgressReporter>(ui_, console_.terminal() && !console_.quiet());
  panel_ = std::make_unique<ReviewPanel>(console_);
  // Takes over the cache, which is complete by now because the loader was joined above.
  editor_ = std::make_unique<AnchorEditor>(console_, project_, saveFolder_, std::move(cache));

  // Set before Init so that its sign-in and first announcement reach this
  // service; a WendrelPath setting would replace it there, hence again after.
  if (!url.empty()) wn::Client::instance(web::uri(url));
  console_.Trace("[host] RSComponent::Init(\"sv\", project and store folder " + project_.string() +
                 ")");
  // The project folder goes in twice, once as the project and once as the place of the store.
  RSComponent::Init(kClientCode, RSComponent::CLIENT_SOURCE_DEFAULT, ProjectFolderText(),
                    ProjectFolderText());
  if (RSComponent::Instance() == nullptr) {
    console_.Error("the review component could not start");
    return kExitFailed;
  }
  // Set only once the component exists, since Close uses it to decide whether Finalize has to run.
  open_ = true;
  if (!url.empty()) wn::Client::instance(web::uri(url));
  ui_->SetServiceAddress(wn::Client::instance().address().to_string());
  ui_->SetServiceEnabled(GetRegistryItem(wn::reg_key::PRODUCT_KEY, wn::reg_key::section::COMMON,
                                         wn::reg_key::value::ENABLE_WENDREL_SERVICES, 0) != 0);
  // Runs what the start-up queued for the main thread, so the caller begins with an empty backlog.
  Pump();
  return kExitOk;
}

// Refuses a store the component could not work with, before the component is started on it. A
// project without a store is fine and returns kExitOk. As a side result it may start the snapshot
// that ReadStore and PanelView use later.
int Session::CheckStore() {
  const fs::path store = project_ / "vuvuzaZedod.json";
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is missing still counts as
  // present and goes through the checks below instead of passing for a project without a store.
  if (!fs::exists(fs::symlink_status(store, ec))) return kExitOk;
  const std::wstring path = fw::FromUtf8(store.string());
  auto refuse = [&](const std::string& why) {
    console_.Error("the review store " + store.string() + " cannot be used: " + why +
                   ". Nothing was changed; repair the file, or move it away to start afresh");
    return kExitStoreUnreadable;
  };
  std::wstring target;
  if (LinkLeavesFolder(path, &target)) {
    return refuse("it is a symbolic link to " + Narrow(target) +
                  ", outside the project folder, and the store is never written through such a "
                  "link");
  }
  // Drops any earlier failure, so that the description below belongs to this read.
  rs::cache::ClearStoreFailure();
  // Reading an element's text checks the whole document (a store in its own
  // form is scanned, any other is parsed), so nothing is built here that the
  // component is about to read again.
  std::string reviews;
  std::string items;
  fw::FileSystem::Info before;
  const bool known = StoreIdentity(path, &before);
  if (!ReadReviewsAndItems(path, &reviews, &items)) {
    return refuse(Narrow(rs::cache::LastStoreFailure().Describe()));
  }
  if (!ListOrNothing(reviews) || !ListOrNothing(items)) {
    return refuse("it is damaged: its reviews or review items are not a list");
  }
  // The texts become the view a command is likely to read first, built
  // while the component starts; a file that changed during the read gives
  // none.
  fw::FileSystem::Info after;
  // The same identity before and after means the texts belong to that state of the file, and the
  // snapshot can be filed under it. If either look fails or they differ, the check still succeeds
  // and later reads go to the file.
  if (known && StoreIdentity(path, &after) && SameFileContent(before, after)) {
    snapshot_.Start(before, std::move(reviews), std::move(items));
  }
  return kExitOk;
}

// Call it right after the step that wrote, because it judges by the last failure the store
// recorded. Anything other than a write failure gives kExitOk. The text in what becomes the start
// of the message, so it should read as the subject of a sentence.
int Session::NotStored(const std::string& what) const {
  const rs::cache::StoreFailure failure = rs::cache::LastStoreFailure();
  if (!failure.IsWriteFailure()) return kExitOk;
  console_.Error(what + " was not stored in the review store " +
                 (project_ / "vuvuzaZedod.json").string() + ": " + Narrow(failure.Describe()) +
                 ". Nothing of it was lost; run the command again once the store can be written");
  return kExitNotStored;
}

void Session::Close() {
  if (open_) {
    console_.Trace("[host] RSComponent::Finalize()");
    // The component is finalized while the UI, panel and editor still exist, so anything it
    // reports on the way out still has them to go to.
    if (RSComponent* component = RSComponent::Instance()) component->Finalize();
    // What the monitor queued before it stopped now finds no receiver.
    hsk::PumpMainThreadQueue();
    open_ = false;
  }
  // The reverse of the order in Open: the later objects were built on the UI or the save folder,
  // so they go first.
  editor_.reset();
  panel_.reset();
  progress_.reset();
  installedUi_.reset();
  ui_.reset();
  // Comes after the editor is gone, as the editor was given this folder for its copies. An error
  // while deleting is ignored, and clearing the path keeps a second Close from deleting again.
  if (!saveFolder_.empty()) {
    std::error_code ec;
    fs::remove_all(saveFolder_, ec);
    saveFolder_.clear();
  }
}

// Needs an open session, because it uses the UI and the component. A client that is already signed
// in returns at once, without announcing the store again. Each kind of failure gets its own
// message, and the exit code tells a missing address, a refused sign-in, an unreachable service
// and a bad reply apart.
int Session::EnsureSignedIn() {
  wn::Client& client = wn::Client::instance();
  if (client.signedIn == 1) return kExitOk;
  const std::string address = client.address().to_string();
  if (client.address().is_empty() || address.empty()) {
    const std::string settings = ZUZodev::SettingsFilePath(wn::reg_key::PRODUCT_KEY);
    const std::string set = Narrow(GetRegistryItem(
        wn::reg_key::PRODUCT_KEY, wn::reg_key::section::COMMON, wn::reg_key::value::WENDREL_PATH));
    // A setting that has text although the client has no address must have been unusable, so the
    // message quotes it. Without any text the user is told where to put one.
    if (!set.empty()) {
      console_.Error("the review service address '" + set + "' (WendrelPath in " + settings +
                     ") is invalid: it must be an http:// or https:// address with a host, or "
                     "pass --service URL");
      return kExitNoAddress;
    }
    console_.Error("no review service address is set: put WendrelPath=URL in section [Common] of " +
                   settings + " (or name the file with VUVUZA_SETTINGS), or pass --service URL");
    return kExitNoAddress;
  }
  {
    // Read only to learn whether a token can be found, so that a missing one is explained before
    // any prompt appears. The copy is wiped before the status is looked at, so no return path
    // skips the wipe.
    std::string token;
    const wn::TokenStatus status = wn::ReadAccessToken(&token);
    wn::WipeSecret(&token);
    if (status != wn::TokenStatus::kFound) {
      console_.Error("cannot sign in to " + address + ": " +
                     Narrow(wn::DescribeTokenStatus(status)));
      return kExitSignIn;
    }
  }
  // AuthenticateEx answers only yes or no. Comparing the count of declined prompts before and
  // after tells a user's refusal from a failure of the service: 0 before and 1 after means the
  // prompt was turned down.
  const int declinedBefore = ui_->Declined();
  console_.Trace("[host] RSComponent::AuthenticateEx()");
  if (component().AuthenticateEx()) {
    AnnounceStore();
    return kExitOk;
  }
  if (ui_->Declined() > declinedBefore) {
    console_.Error("signing in to " + address +
                   " was not confirmed (answer y at the prompt, or pass --yes)");
    return kExitSignIn;
  }
  const unsigned status = client.lastStatus;
  const std::string reason = Narrow(client.lastError());
  if (status == wn::Client::kNoConnection || status == wn::Client::kTimedOut) {
    console_.Error("the review service at " + address + " cannot be reached" +
                   (reason.empty() ? std::string() : ": " + reason));
    return kExitUnreachable;
  }
  if (status == wn::Client::kNotSignedIn) {
    console_.Error("the review service at " + address +
                   " refused the sign-in: it did not accept the access token (" +
                   wn::kTokenVariable + " or the credentials file)");
    return kExitSignIn;
  }
  console_.Error("signing in to " + address + " failed (status " + std::to_string(status) + ")" +
                 (reason.empty() ? std::string() : ": " + reason));
  return status == wn::Client::kBadReply ? kExitBadReply : kExitFailed;
}

void Session::AnnounceStore() {
  web::json::value items = web::json::value::array();
  // With no readable list, or an empty one, there is nothing to announce and no command is sent.
  if (!rs::cache::ReadJSONFile(component().RSJsonPath(), rs::cache::Element::ReviewItems, &items) ||
      !items.is_array() || items.size() == 0) {
    return;
  }
  Send(wn::command_names::REVIEW_DATA_CHANGE,
       std::make_unique<wn::CVuvuzaZedodDataChangeArgument>(items), "(the store's review items)");
}

// Returns the command manager's answer, or 0 when there is no manager, so a 0 alone does not prove
// that the command was handled.
int Session::Send(const wchar_t* name, std::unique_ptr<hsk::CCommandArgument> argument,
                  const std::string& detail) {
  hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance;
  if (manager == nullptr) return 0;
  const std::string label = Narrow(name);
  console_.Trace("[bus] host sends " + label + (detail.empty() ? "" : " " + detail));
  hsk::CCommandContext context(name);
  // release() ends this function's ownership and the context is responsible for the argument from
  // here on; deleting it here as well would free it twice.
  context.SetArgument(argument.release());
  const int result = manager->DoCommand(context);
  console_.Trace("[bus] " + label + " answered " + std::to_string(result));
  // Commands that the handlers queued run before Send returns, so the caller sees their effects
  // too.
  Pump();
  return result;
}

void Session::Pump() {
  const std::size_t ran = hsk::PumpMainThreadQueue();
  if (ran > 0) {
    console_.Trace("[bus] ran " + std::to_string(ran) + " command" + (ran == 1 ? "" : "s") +
                   " queued for the main thread");
  }
}

void Session::ActivateDocument(const std::wstring& path) {
  hsk::CEventManager* events = hsk::CEventManager::m_pGlobalInstance;
  if (events == nullptr) return;
  console_.Trace("[bus] host raises the active-pane event: editor shows " +
                 DisplayPath(Narrow(path)));
  // The event lives on the stack and is gone when this method returns, so a receiver must copy
  // what it wants to keep. Unlike Send, this does not call Pump; whatever the receivers queue
  // waits for the next one.
  hsk::CActivePodChangedEvent event(L"editor", path);
  events->NotifyAll(&event);
}

StoreView Session::ReadStore() const {
  StoreView view;
  std::string reviews;
  std::string items;
  if (RSComponent* component = RSComponent::Instance()) {
    fw::FileSystem::Info now;
    // The snapshot is used only while the file still has the identity it was taken under. After a
    // change the store is read and parsed again.
    if (StoreIdentity(component->RSJsonPath(), &now) && snapshot_.TakeFor(now, &view)) {
      return view;
    }
    if (ReadReviewsAndItems(component->RSJsonPath(), &reviews, &items) &&
        StoreView::FromText(reviews, items, &view)) {
      return view;
    }
  }
  // An unreadable store and a missing component both give an empty view, without an error. A fresh
  // object is returned because the failed attempts may have left something in view.
  return StoreView();
}

std::vector<ReviewView> Session::ReadReviews() const {
  RSComponent* component = RSComponent::Instance();
  std::string reviews;
  StoreView view;
  // Only the reviews are read; "[]" stands in for the items, which spares reading them. Any
  // failure gives an empty list.
  if (component == nullptr ||
      !rs::cache::ReadElementText(component->RSJsonPath(), rs::cache::Element::Reviews, &reviews) ||
      !StoreView::FromText(reviews, "[]", &view)) {
    return {};
  }
  return std::move(view.reviews);
}

StoreView Session::ReadItemsHoldingAnnotation(
    const std::string& annotationId, const std::shared_ptr<const std::string>& announced) const {
  StoreView view;
  std::shared_ptr<const std::string> items = panel_ ? panel_->ReviewItems() : nullptr;
  // Compares the pointers, not the texts. The same pointer means the panel has received no other
  // items since the announcement the caller knows, so the store is read instead. A null pointer,
  // from a missing panel or a panel without items, leads there too.
  if (!items || items == announced) {
    RSComponent* component = RSComponent::Instance();
    auto read = std::make_shared<std::string>();
    if (component == nullptr ||
        !rs::cache::ReadElementText(component->RSJsonPath(), rs::cache::Element::ReviewItems,
                                    read.get())) {
      return view;
    }
    items = std::move(read);
  }
  // The text is in the store's compact form, where the id stands as the
  // JSON library writes its string; an item without that text holds no such
  // annotation.
  StoreView::FromItemsHolding(*items, web::json::value::string(annotationId).serialize(), &view);
  return view;
}

bool Session::StoreExists() const {
  std::error_code ec;
  // Follows links, unlike the test in CheckStore: a link to a regular file counts, a dangling link
  // or a folder does not. An error counts as no store.
  return fs::is_regular_file(project_ / "vuvuzaZedod.json", ec);
}

StoreView Session::PanelView() const {
  StoreView view;
  // The panel's own view comes first, with the snapshot to help it. Before Open and after Close
  // there is no panel and the store is asked directly.
  if (panel_ && panel_->View(&view, &snapshot_)) return view;
  return ReadStore();
}

std::wstring Session::ProjectFolderText() const { return fw::FromUtf8(project_.string()); }

std::string Session::DisplayPath(const std::string& localPath) const {
  const fs::path path = fs::path(ZUZodev::ToOsPath(fw::FromUtf8(localPath))).lexically_normal();
  // With the project at /p, the path /p/docs/a.html is shown as docs/a.html. A path from a place
  // the project was moved away from is mapped into the present folder and shown the same way;
  // anything else is shown whole.
  if (InsideFolder(path, project_)) return path.lexically_relative(project_).generic_string();
  fs::path moved;
  if (path.is_absolute() && FindInMovedProject(project_, path, &moved)) {
    return moved.lexically_relative(project_).generic_string();
  }
  return path.generic_string();
}

bool Session::DocumentPath(const std::string& name, fs::path* out) const {
  if (name.empty()) return false;
  fs::path path = fs::path(name);
  // A relative name is taken from the project folder, whatever the current folder of the process
  // is.
  if (path.is_relative()) path = project_ / path;
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists, so a document still to be created
  // is accepted, while a link inside the project that points out of it is refused below. The name
  // ../x ends outside and is refused as well. The output is written only on success.
  fs::path resolved = fs::weakly_canonical(path.lexically_normal(), ec);
  if (ec) resolved = path.lexically_normal();
  if (!InsideFolder(resolved, project_)) return false;
  *out = resolved;
  return true;
}

std::string Session::AuthorName() const {
  std::wstring first;
  std::wstring last;
  std::wstring id;
  // Asks the service's client for the user. Any status other than 200 gives an empty name, which
  // the caller must be ready for.
  if (wn::Client::instance().getUserInfo(first, last, id) != 200) return std::string();
  return Narrow(first) + (last.empty() ? "" : " " + Narrow(last));
}

}  // namespace vzhost
