// The demo: one whole review round, narrated, against an embedded local
// review service, on a copy of the sample project, in a folder of its own.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "host/command_ids.h"
#include "local_service.h"
#include "platform/client/client.h"
#include "platform/client/credentials.h"
#include "platform/framework/guid.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"
#include "sample-host/commands.h"
#include "sample-host/install_layout.h"

namespace vzhost {

namespace fs = std::filesystem;

namespace {

using ZUREDID::BoundarySide;
using ZUREDID::CDocumentText;

// PrepareFolder looks for this file before it empties a folder given with --dir: a folder with
// content but without the file is refused.
constexpr char kMarkerFile[] = ".vuvuzazedod-demo";
constexpr char kSampleProject[] = "handbook";
constexpr char kIndex[] = "index.html";
constexpr char kSetup[] = "chapters/setup.html";
constexpr char kReviewDescription[] = "Weather station handbook, first pass";
// Reviewer ids as the service knows them. They go to CmdStart as the invited reviewers and to
// AddAnnotation and AddReply as the one who writes, so they must match in both uses.
constexpr char kGrace[] = "u-2";
constexpr char kAlan[] = "u-3";
// Also serves to recognise the reply later: ReplyToComment looks for this exact text in the store
// and RefreshAgain looks for it on the service.
constexpr char kAuthorReply[] = "Thanks - the readings chapter now says 9 in the morning.";
// The blank at the end parts it from the sentence it is put before. It goes straight into the HTML
// source, so it must hold no characters that need escaping there.
constexpr char kAddedSentence[] = "The logger runs on two AA cells. ";
// This and the next two texts are reasons given to Expect. A check that does not hold and has a
// reason is counted against the component, not as a failure of the demo, so a step passes one just
// when its own observations point to that cause.
constexpr char kNoAnchors[] =
    "the documents hold no anchors, because the component never handed the annotations to the "
    "editor (see step 5)";
constexpr char kEmptyTextSkipped[] =
    "the component's store walker passes over annotations whose text is empty, as a removal's "
    "is; so RSComponent::ResolveAnnotation does not find it, the merge only marks it resolved "
    "without marking it to be sent, and the next refresh reopens it from the service";
constexpr char kNoEditorExchange[] =
    "the command receiver does not yet carry this command to the component and the editor";

std::string Narrow(const std::wstring& text) { return fw::ToUtf8(text); }
std::wstring Wide(const std::string& text) { return fw::FromUtf8(text); }

// Binary, so that line ends come through unchanged and a page can be written back with nothing but
// the edit altered. A file that cannot be opened gives an empty string, in which the callers'
// searches then find nothing.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates first, so a shorter page leaves no tail of the old one behind. A file that cannot be
// opened gives false.
bool WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
// The bytes are the UTF-8 forms of the opening and closing guillemets, written out so that the
// result does not depend on the source file's encoding.
std::string Guillemets(const std::string& text) { return "\xC2\xAB" + text + "\xC2\xBB"; }

// The separator depends on whether text is still empty, not on the position, so empty parts at the
// front leave no separator: "", "a", "b" gives "a, b".
std::string Join(const std::vector<std::string>& parts, const std::string& separator = ", ") {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// Pads to width and adds one blank, so "kind" at width 7 takes 8 columns. Longer text is not cut;
// it pushes the rest of its row to the right. The width counts bytes, not characters.
std::string Cell(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text + " ";
}

// kMissing is a check that did not hold for a reason laid on the component; Finish lists it apart
// and lets it fail the demo only with --strict. kFailed has no such reason and fails the demo.
enum class Outcome { kOk, kMissing, kFailed };

// One recorded check. The note may be filled for a check that passed, because Expect stores the
// reason whatever the result; it means something only with kMissing.
struct Expectation {
  std::string what;
  Outcome outcome;
  std::string note;
};

// One annotation the reviewers make.
struct Planned {
  std::string key;  // the demo's own name for it
  std::string document;
  std::string reviewer;
  // One of comment, insert, remove or replace. Annotate treats insert apart from the others, and
  // ReviewersAnnotate words its line by it.
  std::string type;
  std::string quote;  // for an insertion: the text it follows
  std::string text;
  std::string id;  // the service's id once made
};

// Runs the steps of kSteps in order, playing both sides: the author through the Cmd* functions on
// session_, the reviewers by direct calls to service_. After a command, a step reads the store and
// the service afresh and records through Expect what it finds there, so a command's printed
// success is not taken as proof. Steps hand on results in members: reviewId_, the ids in planned_,
// and the flags that tell later steps why something may be lacking. Finish closes both sides and
// turns the records into the exit code.
class Demo {
 public:
  // The console gets out for errors too, so they stay in their place in the narration. The input
  // stream is empty: a prompt would find no answer, which is why OpenProject sets assumeYes. The
  // command line is kept by reference and must outlive the demo.
  Demo(const CommandLine& line, std::ostream& out, bool terminal)
      : line_(line), console_(out, out, terminal), input_(std::string()) {}

  int Run();

 private:
  // The round's steps in order: each returns kExitOk to go on, else the exit
  // code the demo ends with.
  int SetUp();
  int OpenProject();
  int StartReview();
  int ReviewersAnnotate();
  int RefreshReview();
  int SelectReplacement();
  int ReplyToComment();
  int ResolveComment();
  int AcceptInsertion();
  int RejectRemoval();
  int EditAndPush();
  int DeleteAnchorAndMerge();
  int RefreshAgain();
  int CompareHoldings();
  // A member function pointer, so that Run can print a title and call its step from one table and
  // the two cannot drift apart.
  struct StepEntry {
    const char* title;
    int (Demo::*run)();
  };
  static const StepEntry kSteps[];

  bool PrepareFolder();
  bool CopyProject();
  void SetEnvironment();
  bool StartService();
  bool WriteSettings();

  void Step(const std::string& title);
  void Expect(const std::string& what, bool ok, const std::string& missing = std::string());

  // The review's items on the service.
  StoreView ServiceView() const;
  bool ServiceItem(const std::string& document, ItemView* out) const;
  bool Annotate(Planned* planned);
  bool AnchorsInDocument(const std::string& document, std::vector<anchors::Anchor>* found);
  bool HasAnchor(const std::string& document, const std::string& id);
  // Whether the editor was asked something about the annotation since mark.
  bool EditorAsked(std::size_t mark, const std::string& id, const std::string& command);
  void ShowAnchors(const std::string& document);
  std::string DocumentText(const std::string& document);
  Planned& Find(const std::string& key);
  std::optional<AnnotationView> StoreAnnotation(const std::string& id) const;
  std::optional<AnnotationView> ServiceAnnotation(const std::string& id) const;

  std::vector<std::string> Differences(const StoreView& service, const StoreView& store);
  void ShowHoldings(const StoreView& service, const StoreView& store);
  // Whether every open annotation's anchor stands where the service's
  // bookmark says; open annotations whose anchors the author removed are
  // listed apart.
  bool AnchorsMatchService(const StoreView& service, std::string* problem,
                           std::vector<std::string>* removedButOpen);
  int Finish(int status);

  const CommandLine& line_;
  Console console_;
  std::istringstream input_;
  fs::path root_;
  fs::path project_;
  fs::path examplesCopied_;  // the sample project the demo copied
  // Declared before session_, and so destroyed after it: the session is a client of this service.
  // Finish keeps the same order when it releases them by hand.
  std::unique_ptr<vz::service::LocalService> service_;
  std::unique_ptr<Session> session_;
  std::string token_;
  std::string reviewId_;
  // Filled by ReviewersAnnotate; until then Find must not be called.
  std::vector<Planned> planned_;
  // Set by RefreshReview when each planned annotation has an anchor in its page. Later steps read
  // it to tell a real failure from one that follows from absent anchors.
  bool anchorsPlaced_ = false;
  bool resolveHandled_ = false;         // the component carried resolve to the store and the editor
  bool removeResolvedLocally_ = false;  // the merge's resolution of the removal is not to be sent
  int step_ = 0;
  // Holds the console's indentation for the running step. It refers to console_, so it must be
  // gone before that is; being declared later sees to it.
  std::unique_ptr<Console::Indent> stepIndent_;
  std::vector<Expectation> expectations_;
  // Stays false until CompareHoldings finds no differences, so a run that never got there cannot
  // report agreement.
  bool agree_ = false;
};

// The order is part of the demo's logic. ReviewersAnnotate needs the review made by StartReview,
// RejectRemoval leaves an annotation open for the merge to resolve, and RefreshAgain sends what
// the steps between the two refreshes left unsent in the store.
const Demo::StepEntry Demo::kSteps[] = {
    {"Setting up", &Demo::SetUp},
    {"The author opens the project in the host", &Demo::OpenProject},
    {"The author starts a review of two pages with two reviewers", &Demo::StartReview},
    {"Two reviewers annotate the pages (through the service's reviewer side)",
     &Demo::ReviewersAnnotate},
    {"The author refreshes the review", &Demo::RefreshReview},
    {"The author selects Grace's replacement in the editor", &Demo::SelectReplacement},
    {"The author replies to Grace's comment", &Demo::ReplyToComment},
    {"The author resolves Grace's comment", &Demo::ResolveComment},
    {"The author accepts Grace's insertion", &Demo::AcceptInsertion},
    {"The author rejects Alan's removal", &Demo::RejectRemoval},
    {"The author adds a sentence before Grace's replacement and pushes the page",
     &Demo::EditAndPush},
    {"The author deletes the anchor of Alan's comment by hand, then merges",
     &Demo::DeleteAnchorAndMerge},
    {"The author refreshes again", &Demo::RefreshAgain},
    {"What the service and the store hold", &Demo::CompareHoldings},
};

// The old indentation is dropped before the title is written, so titles stand at the left edge and
// the steps do not move further in one after another. step_ starts at 0 and is raised before use,
// so the first title reads "Step 1."
void Demo::Step(const std::string& title) {
  stepIndent_.reset();
  console_.Say("");
  console_.Say("Step " + std::to_string(++step_) + ". " + title);
  // What happens in the step, the commands' own output included, stands in.
  stepIndent_ = std::make_unique<Console::Indent>(console_);
}

// Records a check and prints it; a check that does not hold does not stop the step. With ok false,
// an empty missing gives kFailed and a filled one gives kMissing; with ok true the reason is
// ignored. Callers can therefore work out the reason beforehand without looking at the result.
void Demo::Expect(const std::string& what, bool ok, const std::string& missing) {
  Outcome outcome = ok ? Outcome::kOk : missing.empty() ? Outcome::kFailed : Outcome::kMissing;
  expectations_.push_back(Expectation{what, outcome, missing});
  switch (outcome) {
    case Outcome::kOk:
      console_.Say("[ok] " + what);
      break;
    case Outcome::kMissing:
      console_.Say("[component] " + what + ": " + missing);
      break;
    case Outcome::kFailed:
      console_.Say("[FAILED] " + what);
      break;
  }
}

// Makes root_, either the folder named by --dir or a new temporary one. A named folder that exists
// is used only if it is empty or carries the marker of an earlier demo, and is then emptied, so a
// mistyped path does not cost the user a folder of their own files.
bool Demo::PrepareFolder() {
  std::error_code ec;
  if (line_.Has("dir")) {
    root_ = fs::absolute(line_.Value("dir"), ec).lexically_normal();
    if (fs::exists(root_, ec)) {
      if (!fs::is_directory(root_, ec)) {
        console_.Error(root_.string() + " exists and is not a folder");
        return false;
      }
      // Both facts are read before anything is removed, as the marker itself goes when the folder
      // is emptied.
      const bool ours = fs::exists(root_ / kMarkerFile, ec);
      const bool empty = fs::is_empty(root_, ec);
      if (!ours && !empty) {
        console_.Error("refusing to use " + root_.string() +
                       ": it is not empty and an earlier demo did not make it");
        return false;
      }
      // Each entry goes, a link as a link: nothing outside the folder is touched.
      for (const fs::directory_entry& entry : fs::directory_iterator(root_, ec)) {
        fs::remove_all(entry.path(), ec);
      }
    }
    fs::create_directories(root_, ec);
    if (ec) {
      console_.Error("cannot make " + root_.string() + ": " + ec.message());
      return false;
    }
  } else {
    // This is still the user's TMPDIR: SetEnvironment points the variable into root_ later. Unset
    // and empty both mean /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vuvuzazedod-demo-XXXXXX";
    // mkdtemp replaces the six X characters in its argument with the name it chose, so it needs a
    // writable buffer with its own terminator, not the string's constant data.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      console_.Error("cannot make a temporary folder for the demo");
      return false;
    }
    root_ = buffer.data();
  }
  // Makes the path absolute and free of links. The folder has to exist by now, which both branches
  // above see to.
  root_ = fs::canonical(root_, ec);
  // Written on each run, since emptying a folder removed the earlier marker; without it the next
  // run with the same --dir would be refused.
  WriteBytes(
      root_ / kMarkerFile,
      "Made by vuvuzazedod-host demo, which empties this folder when it runs in it again.\n");
  return true;
}

// Works on a copy because the demo edits the pages, and the editor writes its anchors into them.
// The sample project itself is only read.
bool Demo::CopyProject() {
  const std::string named = line_.Value("examples");
  // An empty --examples falls back to the default folder, just as leaving it out does.
  const fs::path examples = named.empty() ? DefaultExamplesFolder() : fs::path(named);
  const fs::path source = examples / kSampleProject;
  examplesCopied_ = source;
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    console_.Error("the sample project " + source.string() +
                   " is missing (name the examples folder with --examples DIR)");
    return false;
  }
  project_ = root_ / "project";
  fs::copy(source, project_, fs::copy_options::recursive, ec);
  if (ec) {
    console_.Error("cannot copy " + source.string() + ": " + ec.message());
    return false;
  }
  return true;
}

// Must come before StartService, which uses token_, and before the session is made, since the
// component reads these variables. The values replace the user's in this process and are not put
// back.
void Demo::SetEnvironment() {
  // The component and its platform read these; the user's own are never used.
  const fs::path home = root_ / "home";
  const fs::path tmp = root_ / "tmp";
  std::error_code ec;
  fs::create_directories(home, ec);
  fs::create_directories(tmp, ec);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  ::setenv("VUVUZA_SETTINGS", (root_ / "settings.ini").c_str(), 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // A new value for each run. The service gets it in its options and the client side through the
  // environment, so the two must come from this one member or the sign-in fails.
  token_ = "demo-" + Narrow(fw::GuidToString(fw::NewGuid()));
  ::setenv(wn::kTokenVariable, token_.c_str(), 1);
}

// Its state goes to a file under root_, in a folder made here beforehand. When Start fails, the
// service's own message is passed on.
bool Demo::StartService() {
  vz::service::ServiceOptions options;
  options.token = token_;
  options.data_file = (root_ / "service" / "state.json").string();
  std::error_code ec;
  fs::create_directories(root_ / "service", ec);
  service_ = std::make_unique<vz::service::LocalService>(options);
  std::string error;
  if (!service_->Start(&error)) {
    console_.Error("the local review service did not start: " + error);
    return false;
  }
  return true;
}

// Needs a started service, whose address goes into the file. The file name has to stay the one
// SetEnvironment put into VUVUZA_SETTINGS.
bool Demo::WriteSettings() {
  return WriteBytes(root_ / "settings.ini",
                    "[Common]\nWendrelPath=" + service_->base_url() +
                        "\nEnableWendrelServices=1\nWendrelTimeoutMs=20000\n");
}

// Reads the service directly, not through the component, and puts the result into the type that
// ReadStore also returns, so both sides can be compared field by field. The view is a snapshot: a
// step that wants to see the effect of a command has to ask again after it.
StoreView Demo::ServiceView() const {
  return StoreView::FromJson(service_->reviews(), service_->review_items());
}

// Finds a page's item by the path shown to the user, such as "chapters/setup.html". It needs an
// open session and reviewId_. The item is copied out because the view ends with this function; on
// false *out is left as it was.
bool Demo::ServiceItem(const std::string& document, ItemView* out) const {
  const StoreView view = ServiceView();
  for (const ItemView* item : view.ItemsOf(reviewId_)) {
    if (session_->DisplayPath(item->localPath) != document) continue;
    *out = *item;
    return true;
  }
  return false;
}

// An unknown key falls back to the first planned annotation, so a misspelt key would quietly test
// "comment". With planned_ still empty there is no element to return, so it must be called after
// ReviewersAnnotate has filled the list.
Planned& Demo::Find(const std::string& key) {
  for (Planned& planned : planned_) {
    if (planned.key == key) return planned;
  }
  return planned_.front();
}

// Reads the store anew on each call and copies the annotation out, so that the result outlives the
// view it was found in. No value means that the store does not hold the id.
std::optional<AnnotationView> Demo::StoreAnnotation(const std::string& id) const {
  const StoreView store = session_->ReadStore();
  const AnnotationView* found = store.FindAnnotation(id, nullptr);
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::optional<AnnotationView> Demo::ServiceAnnotation(const std::string& id) const {
  const StoreView service = ServiceView();
  const AnnotationView* found = service.FindAnnotation(id, nullptr);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// Plays a reviewer: loads the page as the service has it, finds the quote in its text, turns the
// two ends into bookmarks and adds the annotation in the reviewer's name. False when a step does
// not succeed; planned->id is then left empty.
bool Demo::Annotate(Planned* planned) {
  ItemView item;
  if (!ServiceItem(planned->document, &item)) return false;
  // Version 1 is what StartReview uploaded, so the positions refer to the text the reviewers were
  // given and not to the author's local file.
  const std::optional<std::string> bytes = service_->file_bytes(item.subjectId, 1);
  CDocumentText document;
  if (!bytes || !document.Load(*bytes)) return false;
  const std::wstring quote = Wide(planned->quote);
  // The first occurrence counts, so a quote must be chosen such that its first place in the page
  // is the one meant. Page text and quote are both wide strings, so position and length are in the
  // same unit.
  const std::size_t found = document.Text().find(quote);
  if (found == std::wstring::npos) return false;
  std::size_t start = found;
  std::size_t end = found + quote.size();
  std::string quoteSent = planned->quote;
  // For "Mount the rain gauge on a post", 30 characters found at position p, both ends become p +
  // 30: an empty range just after the quote. It covers no text, so no quote is sent. "every month"
  // found at p keeps the range p to p + 11.
  if (planned->type == "insert") {
    start = end;  // an insertion goes after the text it names
    quoteSent.clear();
  }
  ZUREDID::Bookmark from;
  ZUREDID::Bookmark to;
  if (!document.BookmarkAt(start, BoundarySide::kStart, &from) ||
      !document.BookmarkAt(end, BoundarySide::kEnd, &to)) {
    return false;
  }
  // The service has its own bookmark type, so the fields are carried over one by one.
  vz::service::Bookmark bookmark;
  bookmark.start_data = from.data;
  bookmark.start_offset = from.offset;
  bookmark.end_data = to.data;
  bookmark.end_offset = to.offset;
  const vz::service::Reply reply = service_->AddAnnotation(item.id, planned->type, planned->text,
                                                           quoteSent, bookmark, planned->reviewer);
  if (!reply.ok()) return false;
  // The service gives out the id; the later steps get at it through Find(key).id.
  planned->id = reply.id();
  return true;
}

bool Demo::AnchorsInDocument(const std::string& document, std::vector<anchors::Anchor>* found) {
  return session_->editor().ReadAnchors(project_ / document, found, nullptr);
}

// A page whose anchors cannot be read also gives false. A check that an anchor is gone therefore
// asks for anchorsPlaced_ as well, or it would pass for an anchor that was never there.
bool Demo::HasAnchor(const std::string& document, const std::string& id) {
  std::vector<anchors::Anchor> found;
  if (!AnchorsInDocument(document, &found)) return false;
  return std::any_of(found.begin(), found.end(),
                     [&](const anchors::Anchor& a) { return Narrow(a.id) == id; });
}

// mark is the editor's ActionCount() taken before the command, so actions of earlier steps do not
// count. An empty id accepts an action on whichever annotation, as RefreshReview needs it.
bool Demo::EditorAsked(std::size_t mark, const std::string& id, const std::string& command) {
  for (const EditorAction& action : session_->editor().ActionsSince(mark)) {
    if (action.command == command && (id.empty() || Narrow(action.annotationId) == id)) return true;
  }
  return false;
}

// Shows the page's raw source lines that hold an annotation mark, to let the reader see how
// anchors are stored. It prints nothing when there are none.
void Demo::ShowAnchors(const std::string& document) {
  const std::string source = ReadBytes(project_ / document);
  std::size_t begin = 0;
  std::vector<std::string> lines;
  while (begin < source.size()) {
    std::size_t end = source.find('\n', begin);
    // The last line may lack a line end; it then reaches to the end of the text, and begin moves
    // past the end and stops the loop.
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(begin, end - begin);
    if (line.find("<?vz-annotation") != std::string::npos) {
      // The line holds the mark just found, so there is a character that is not a blank, and the
      // erase takes only the leading blanks.
      line.erase(0, line.find_first_not_of(" \t"));
      lines.push_back(line);
    }
    begin = end + 1;
  }
  if (lines.empty()) return;
  console_.Say(document + " now holds its anchors in the text itself:");
  Console::Indent indent(console_);
  for (const std::string& line : lines) console_.Say(line);
}

// An unreadable page gives an empty string. The callers look for a phrase that must be there, so
// such a page makes their checks fail and not pass.
std::string Demo::DocumentText(const std::string& document) {
  CDocumentText text;
  if (!text.LoadFile(Wide((project_ / document).string()))) return std::string();
  return Narrow(text.Text());
}

// Gives one sentence per difference; an empty result is what CompareHoldings takes as agreement.
// The walk follows the service's documents and annotations and looks up their counterparts in the
// store, so something that only the store holds shows up through the differing counts.
std::vector<std::string> Demo::Differences(const StoreView& service, const StoreView& store) {
  std::vector<std::string> differences;
  const ReviewView* serviceReview = service.FindReview(reviewId_);
  const ReviewView* storeReview = store.FindReview(reviewId_);
  if (serviceReview == nullptr) differences.push_back("the service does not know " + reviewId_);
  if (storeReview == nullptr) differences.push_back("the store's review list lacks " + reviewId_);
  // Compared only when both sides know the review; a missing one has been reported above and must
  // not be read.
  if (serviceReview != nullptr && storeReview != nullptr &&
      (serviceReview->description != storeReview->description ||
       serviceReview->completed != storeReview->completed)) {
    differences.push_back("the review's description or state differs");
  }
  const std::vector<const ItemView*> serviceItems = service.ItemsOf(reviewId_);
  const std::vector<const ItemView*> storeItems = store.ItemsOf(reviewId_);
  if (serviceItems.size() != storeItems.size()) {
    differences.push_back("the service has " + std::to_string(serviceItems.size()) +
                          " documents, the store " + std::to_string(storeItems.size()));
  }
  for (const ItemView* item : serviceItems) {
    const ItemView* stored = nullptr;
    for (const ItemView* candidate : storeItems) {
      if (candidate->id == item->id) stored = candidate;
    }
    const std::string name = session_->DisplayPath(item->localPath);
    if (stored == nullptr) {
      differences.push_back(name + " is missing from the store");
      continue;
    }
    // No continue here: a document at another version is still compared further, so that one run
    // lists what else differs.
    if (stored->version != item->version) {
      differences.push_back(name + ": version " + item->version + " on the service, " +
                            stored->version + " in the store");
    }
    if (stored->localPath != item->localPath || stored->subjectId != item->subjectId) {
      differences.push_back(name + ": its path or upload key differs");
    }
    if (stored->annotations.size() != item->annotations.size()) {
      differences.push_back(name + ": " + std::to_string(item->annotations.size()) +
                            " annotations on the service, " +
                            std::to_string(stored->annotations.size()) + " in the store");
    }
    for (const AnnotationView& annotation : item->annotations) {
      // Looked up by id in the whole store, not just in the matching document; the count above
      // covers how many each document holds.
      const AnnotationView* mine = store.FindAnnotation(annotation.id, nullptr);
      if (mine == nullptr) {
        differences.push_back(annotation.id + " is missing from the store");
        continue;
      }
      if (mine->type != annotation.type || mine->text != annotation.text ||
          mine->quote != annotation.quote) {
        differences.push_back(annotation.id + ": its kind, text or quote differs");
      }
      if (mine->resolved != annotation.resolved) {
        differences.push_back(annotation.id + ": " + AnnotationState(annotation) +
                              " on the service, " + AnnotationState(*mine) + " in the store");
      }
      // An unsent change counts as a difference even if the values happen to be equal, because the
      // store still has something the service was not told.
      if (mine->dirty) differences.push_back(annotation.id + ": not yet sent from the store");
      if (!(mine->bookmark == annotation.bookmark)) {
        differences.push_back(annotation.id + ": at " + annotation.bookmark.ToString() +
                              " on the service, " + mine->bookmark.ToString() + " in the store");
      }
      if (mine->comments.size() != annotation.comments.size()) {
        differences.push_back(annotation.id + ": " + std::to_string(annotation.comments.size()) +
                              " replies on the service, " + std::to_string(mine->comments.size()) +
                              " in the store");
        // The loop below uses one index for both lists, so lists of unequal length must not reach
        // it.
        continue;
      }
      for (std::size_t i = 0; i < mine->comments.size(); ++i) {
        const CommentView& a = annotation.comments[i];
        const CommentView& b = mine->comments[i];
        // Replies are compared by position, so the same replies in another order differ too. A
        // reply the service has not received yet is still dirty in the store and differs as well.
        if (a.id != b.id || a.text != b.text || b.dirty) {
          differences.push_back(annotation.id + ": reply " + std::to_string(i + 1) + " differs");
        }
      }
    }
  }
  return differences;
}

// Prints one row per annotation, so a document without annotations has no row. Name and version
// stand only in a document's first row. A page at version 2 on both sides shows "2/2"; "-" marks
// what the store lacks.
void Demo::ShowHoldings(const StoreView& service, const StoreView& store) {
  // The widths must match those of the rows below, or the headings no longer stand over their
  // columns.
  console_.Say(Cell("document", 20) + Cell("version", 9) + Cell("annotation", 10) +
               Cell("kind", 7) + Cell("by", 13) + Cell("service", 9) + Cell("store", 9) +
               "replies");
  for (const ItemView* item : service.ItemsOf(reviewId_)) {
    const ItemView* stored = nullptr;
    for (const ItemView* candidate : store.ItemsOf(reviewId_)) {
      if (candidate->id == item->id) stored = candidate;
    }
    const std::string versions = item->version + "/" + (stored ? stored->version : "-");
    bool first = true;
    for (const AnnotationView& annotation : item->annotations) {
      const AnnotationView* mine = store.FindAnnotation(annotation.id, nullptr);
      const std::string replies = std::to_string(annotation.comments.size()) + "/" +
                                  (mine ? std::to_string(mine->comments.size()) : "-");
      console_.Say(Cell(first ? session_->DisplayPath(item->localPath) : "", 20) +
                   Cell(first ? versions : "", 9) + Cell(annotation.id, 10) +
                   Cell(annotation.type, 7) + Cell(annotation.author, 13) +
                   Cell(annotation.resolved ? "resolved" : "open", 9) +
                   Cell(mine ? (mine->resolved ? "resolved" : "open") : "-", 9) + replies);
      first = false;
    }
  }
  console_.Say("(version and replies: service/store)");
}

// Checks the pages on disk against the service's bookmarks. It stops at the first mismatch and
// describes it in *problem, so removedButOpen may then be incomplete. The bookmarks are worked out
// in the local text, which makes sense only while that text is the version the service's bookmarks
// refer to; the demo pushes its edit before it gets here.
bool Demo::AnchorsMatchService(const StoreView& service, std::string* problem,
                               std::vector<std::string>* removedButOpen) {
  for (const ItemView* item : service.ItemsOf(reviewId_)) {
    const std::string name = session_->DisplayPath(item->localPath);
    CDocumentText local;
    if (!local.LoadFile(Wide((project_ / name).string()))) {
      *problem = "cannot read " + name;
      return false;
    }
    // Two readings of the same page: the anchors that stand in it now, and the ids that were
    // placed in it. An id in the second without an anchor in the first was taken out after
    // placing, which is not the same as never having been placed.
    const std::vector<anchors::Anchor> found = anchors::FindAnchors(local);
    const std::set<std::wstring> placed = anchors::PlacedIds(local);
    for (const AnnotationView& annotation : item->annotations) {
      // A resolved annotation is not expected to have an anchor any more.
      if (annotation.resolved) continue;
      auto anchor = std::find_if(found.begin(), found.end(), [&](const anchors::Anchor& a) {
        return Narrow(a.id) == annotation.id;
      });
      if (anchor == found.end()) {
        if (placed.count(Wide(annotation.id)) != 0) {
          removedButOpen->push_back(annotation.id);
          continue;
        }
        *problem = annotation.id + " is open but has no anchor in " + name;
        return false;
      }
      std::size_t start = 0;
      std::size_t end = 0;
      // The bookmark's two ends become text positions and must equal the anchor's exactly; an end
      // that cannot be found in the page counts as a mismatch too.
      if (!local.PositionOf(annotation.bookmark.startData, annotation.bookmark.startOffset,
                            &start) ||
          !local.PositionOf(annotation.bookmark.endData, annotation.bookmark.endOffset, &end) ||
          start != anchor->start || end != anchor->end) {
        *problem = annotation.id + ": the service's bookmark " + annotation.bookmark.ToString() +
                   " is not where its anchor stands in " + name;
        return false;
      }
    }
  }
  return true;
}

// Ends both a full and an early stopped run and gives the exit code. Session and service may not
// exist yet when an early step stopped the run, hence the tests. The session is closed first,
// while the service it talks to is still up.
int Demo::Finish(int status) {
  stepIndent_.reset();
  if (session_) session_->Close();
  if (service_) service_->Stop();
  session_.reset();
  service_.reset();

  std::size_t ok = 0;
  // Pointers into expectations_, valid as long as nothing is added to it; so Expect must not be
  // called from here on.
  std::vector<const Expectation*> missing;
  std::vector<const Expectation*> failed;
  for (const Expectation& expectation : expectations_) {
    if (expectation.outcome == Outcome::kOk) ++ok;
    if (expectation.outcome == Outcome::kMissing) missing.push_back(&expectation);
    if (expectation.outcome == Outcome::kFailed) failed.push_back(&expectation);
  }
  console_.Say("");
  console_.Say("Summary");
  {
    Console::Indent indent(console_);
    console_.Say(std::to_string(ok) + " of " + std::to_string(expectations_.size()) +
                 " checks passed, " + std::to_string(missing.size()) +
                 " did not work because of the component, " + std::to_string(failed.size()) +
                 " failed.");
    if (!missing.empty()) {
      console_.Say("Not working because of the component:");
      Console::Indent inner(console_);
      // Several checks often share one reason; the set prints each reason once, after the list of
      // checks.
      std::set<std::string> reasons;
      for (const Expectation* expectation : missing) {
        console_.Say("- " + expectation->what);
        reasons.insert(expectation->note);
      }
      console_.Say("because:");
      for (const std::string& reason : reasons) console_.Say("- " + reason);
    }
    for (const Expectation* expectation : failed) console_.Say("FAILED: " + expectation->what);
    console_.Say("The service and the component were stopped; nothing is left running.");
    if (!root_.empty()) console_.Say("Everything the demo wrote is in " + root_.string() + ".");
  }
  // An early stop keeps the step's own exit code, whatever the checks so far have said.
  if (status != kExitOk) {
    console_.Say("The demo stopped early (exit code " + std::to_string(status) + ").");
    return status;
  }
  // The order of these tests decides the result: disagreement first, then failed checks, then the
  // component's gaps. With 3 checks missing and none failed, the result is kExitOk, or kExitFailed
  // with --strict.
  if (!agree_) {
    console_.Say("Result: the service and the store DISAGREE.");
    return kExitFailed;
  }
  console_.Say("Result: the service and the store agree.");
  if (!failed.empty()) return kExitFailed;
  if (!missing.empty() && line_.Has("strict")) {
    console_.Say("(--strict: what did not work because of the component counts as a failure.)");
    return kExitFailed;
  }
  return kExitOk;
}

// The order matters: the folder comes first, then the environment that points into it, then the
// service, whose address the settings need. A folder or sample project that cannot be used counts
// as bad input, while trouble with the service or the settings file is a plain failure.
int Demo::SetUp() {
  if (!PrepareFolder() || !CopyProject()) return kExitBadInput;
  SetEnvironment();
  if (!StartService() || !WriteSettings()) return kExitFailed;
  {
    console_.Say("Demo folder: " + root_.string() + " (everything the demo writes stays in it)");
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(project_, ec)) {
      if (entry.is_regular_file())
        files.push_back(entry.path().lexically_relative(project_).generic_string());
    }
    // A folder is walked in no fixed order; sorting keeps the printed list the same from run to
    // run.
    std::sort(files.begin(), files.end());
    console_.Say("project/: a copy of " + examplesCopied_.string() + ": " + Join(files));
    console_.Say("Review service: the local service at " + service_->base_url() +
                 ", saving its state to service/state.json");
    console_.Say(
        "settings.ini: WendrelPath = that address, EnableWendrelServices = 1; HOME is "
        "home/, temporary files go to tmp/");
    console_.Say("Access token: made up for this run, in VUVUZA_TOKEN for both sides, never shown");
  }
  return kExitOk;
}

int Demo::OpenProject() {
  SessionOptions options;
  options.projectFolder = project_;
  // There is nobody to answer: input_ is empty.
  options.assumeYes = true;
  session_ = std::make_unique<Session>(console_, input_, options);
  const int status = session_->Open();
  if (status != kExitOk) return status;
  console_.Say(
      "The host installed its UI, review panel and editor, then initialised the "
      "component on project/, which is also the store folder.");
  Expect("the component signed in to the service at start-up, as the settings ask",
         wn::Client::instance().signedIn == 1);
  // The check above has recorded the result; the demo also ends here, as the review cannot be
  // started on the service without a sign-in.
  if (wn::Client::instance().signedIn != 1) return kExitSignIn;
  console_.Say("Signed in as " + session_->AuthorName() + ".");
  return kExitOk;
}

// Starts the review through the same command a person would type, and receives reviewId_, which
// nearly all later look-ups depend on.
int Demo::StartReview() {
  const int status =
      CmdStart(*session_, {kIndex, kSetup}, {kGrace, kAlan}, kReviewDescription, &reviewId_);
  if (status != kExitOk) return status;
  {
    const StoreView service = ServiceView();
    const std::vector<const ItemView*> items = service.ItemsOf(reviewId_);
    Expect("the service holds review " + reviewId_ + " with its 2 documents", items.size() == 2);
    // Starts false for an empty review, so that the loop below, with nothing to look at, does not
    // pass the check.
    bool referenced = !items.empty();
    for (const ItemView* item : items) {
      // The part of the upload key before the first slash is shared by the files uploaded with the
      // page, so the stylesheet's key can be formed from it. A count of 1 means that the file is
      // there and was not uploaded a second time, although two pages are in the review.
      const std::string prefix = item->subjectId.substr(0, item->subjectId.find('/'));
      referenced = referenced && service_->version_count(prefix + "/css/handbook.css") == 1 &&
                   service_->version_count(prefix + "/images/logo.svg") == 1;
    }
    Expect("the shared stylesheet and image were uploaded with the pages", referenced);
    Expect("the store holds the review and its documents",
           session_->ReadStore().ItemsOf(reviewId_).size() == 2);
  }
  return kExitOk;
}

// Acts for the reviewers directly on the service, so the author's store knows nothing of these
// annotations until RefreshReview fetches them. One refused annotation ends the demo, since later
// steps rely on all five.
int Demo::ReviewersAnnotate() {
  // The blanks in these texts matter. The insertion begins with one, so "on a post" becomes "on a
  // post about one metre high"; the removal's quote ends with one, so "at least ten metres" would
  // become "ten metres". The removal has no text of its own. The quotes must occur in the sample
  // pages, or Annotate fails.
  planned_ = {
      {"comment", kIndex, kGrace, "comment", "daily readings",
       "Say at what time of day the readings are taken.", ""},
      {"insert", kSetup, kGrace, "insert", "Mount the rain gauge on a post",
       " about one metre high", ""},
      {"remove", kSetup, kAlan, "remove", "at least ", "", ""},
      {"replace", kSetup, kGrace, "replace", "every month", "every week", ""},
      {"comment2", kSetup, kAlan, "comment", "facing north",
       "In the southern hemisphere the screen faces south.", ""},
  };
  {
    for (Planned& planned : planned_) {
      if (!Annotate(&planned)) {
        console_.Error("the reviewer side did not take the " + planned.type + " on " +
                       planned.document);
        return kExitFailed;
      }
      const std::string who = planned.reviewer == kGrace ? "Grace Hopper" : "Alan Turing";
      std::string what;
      if (planned.type == "comment") {
        what = "comments on " + Guillemets(planned.quote) + ": " + Quoted(planned.text);
      } else if (planned.type == "insert") {
        what = "suggests inserting " + Quoted(planned.text) + " after " + Guillemets(planned.quote);
      } else if (planned.type == "remove") {
        what = "suggests removing " + Guillemets(planned.quote);
      } else {
        what = "suggests replacing " + Guillemets(planned.quote) + " with " + Quoted(planned.text);
      }
      console_.Say(planned.id + ": " + who + " " + what + " (" + planned.document + ")");
    }
    // Gives Grace's comment one reply before the first refresh; RefreshReview checks for exactly
    // that one in the store.
    const vz::service::Reply reply =
        service_->AddReply(Find("comment").id, "Nine in the morning is the usual time.", kAlan);
    if (!reply.ok()) {
      console_.Error("the reviewer side did not take the reply");
      return kExitFailed;
    }
    console_.Say("Alan Turing replies to " + Find("comment").id +
                 ": \"Nine in the morning is the usual time.\"");
  }
  return kExitOk;
}

// Fetches the reviewers' work and checks both places it should reach: the store, and the pages as
// anchors. It also sets anchorsPlaced_ for the steps that follow.
int Demo::RefreshReview() {
  const std::size_t mark = session_->editor().ActionCount();
  const int status = CmdRefresh(*session_, reviewId_);
  if (status != kExitOk) return status;
  {
    const StoreView store = session_->ReadStore();
    std::size_t annotations = 0;
    for (const ItemView* item : store.ItemsOf(reviewId_)) annotations += item->annotations.size();
    const AnnotationView* comment = store.FindAnnotation(Find("comment").id, nullptr);
    Expect("the store holds the 5 annotations and the reviewer's reply",
           annotations == 5 && comment != nullptr && comment->comments.size() == 1);
    std::size_t anchored = 0;
    for (const Planned& planned : planned_)
      anchored += HasAnchor(planned.document, planned.id) ? 1 : 0;
    anchorsPlaced_ = anchored == planned_.size();
    // Tells two causes apart. If the editor was asked to place annotations and anchors are still
    // lacking, the reason stays empty and the check fails outright; if it was not asked, the lack
    // is laid on the component.
    const bool handedOver =
        EditorAsked(mark, "", Narrow(ed::command_names::ADD_COMMENT_TO_ANNOTATION));
    Expect("the editor placed an anchor for each annotation in the pages", anchorsPlaced_,
           handedOver ? std::string()
                      : "the command receiver does not yet send ED.AddCommentToAnnotation "
                        "(the annotations never reach the editor)");
    if (anchorsPlaced_) ShowAnchors(kSetup);
  }
  return kExitOk;
}

// The command's exit code is not used. What counts is whether the editor received the request and
// answered it with 1, and the demo goes on either way.
int Demo::SelectReplacement() {
  const std::size_t mark = session_->editor().ActionCount();
  CmdSelect(*session_, Find("replace").id);
  {
    const bool asked =
        EditorAsked(mark, Find("replace").id, Narrow(ed::command_names::SELECT_ANNOTATION));
    bool shown = false;
    for (const EditorAction& action : session_->editor().ActionsSince(mark)) {
      shown = shown || (action.command == Narrow(ed::command_names::SELECT_ANNOTATION) &&
                        action.result == 1);
    }
    // The choice of reason, repeated in later steps: the editor was not asked, so the command did
    // not reach it; it was asked but there are no anchors to work on; or it was asked and had
    // anchors, in which case the empty reason makes this a real failure.
    Expect("the editor showed where it stands", shown,
           !asked           ? kNoEditorExchange
           : anchorsPlaced_ ? ""
                            : kNoAnchors);
  }
  return kExitOk;
}

// Sent with refresh off, so the reply stays in the store marked dirty. RefreshAgain later checks
// that it reached the service.
int Demo::ReplyToComment() {
  const int status = CmdReply(*session_, Find("comment").id, kAuthorReply, false);
  {
    const std::optional<AnnotationView> comment = StoreAnnotation(Find("comment").id);
    bool stored = false;
    if (comment.has_value()) {
      for (const CommentView& reply : comment->comments)
        stored = stored || (reply.dirty && reply.text == kAuthorReply);
    }
    Expect("the store holds the reply, marked not yet sent", status == kExitOk && stored);
  }
  return kExitOk;
}

int Demo::ResolveComment() {
  const std::size_t mark = session_->editor().ActionCount();
  CmdResolve(*session_, Find("comment").id, false);
  {
    const std::optional<AnnotationView> comment = StoreAnnotation(Find("comment").id);
    const bool asked =
        EditorAsked(mark, Find("comment").id, Narrow(ed::command_names::DELETE_ANNOTATION));
    // Needs both halves: the editor was told to delete the anchor, and the store holds the change
    // as not yet sent. RefreshAgain uses the flag to judge why the service may still show the
    // comment open.
    resolveHandled_ = asked && comment.has_value() && comment->resolved && comment->dirty;
    Expect("the store shows it resolved, not yet sent", resolveHandled_,
           asked ? "" : kNoEditorExchange);
    // Without anchorsPlaced_ this would pass when there had been no anchor to remove.
    Expect("its anchor is gone from index.html",
           anchorsPlaced_ && !HasAnchor(kIndex, Find("comment").id),
           !asked           ? kNoEditorExchange
           : anchorsPlaced_ ? ""
                            : kNoAnchors);
  }
  return kExitOk;
}

// Accepting shows in two places: the store marks the annotation resolved, and the suggested text
// becomes part of the page. The editor is expected to get the same delete command as for a
// resolve.
int Demo::AcceptInsertion() {
  const std::size_t mark = session_->editor().ActionCount();
  CmdAccept(*session_, Find("insert").id, false);
  {
    const std::optional<AnnotationView> insert = StoreAnnotation(Find("insert").id);
    const bool asked =
        EditorAsked(mark, Find("insert").id, Narrow(ed::command_names::DELETE_ANNOTATION));
    Expect("the store shows it resolved", insert.has_value() && insert->resolved,
           asked ? "" : kNoEditorExchange);
    Expect("the page now reads \"on a post about one metre high\"",
           DocumentText(kSetup).find("on a post about one metre high") != std::string::npos,
           !asked           ? kNoEditorExchange
           : anchorsPlaced_ ? ""
                            : kNoAnchors);
  }
  return kExitOk;
}

// Rejecting takes the anchor out and leaves the page's wording as it was. The store keeps the
// annotation open for now; DeleteAnchorAndMerge checks that the merge, finding the anchor gone,
// resolves it.
int Demo::RejectRemoval() {
  const std::size_t mark = session_->editor().ActionCount();
  CmdReject(*session_, Find("remove").id, false);
  {
    const bool asked =
        EditorAsked(mark, Find("remove").id, Narrow(ed::command_names::REJECT_ANNOTATION));
    Expect("its anchor is gone and the page still says \"at least ten metres\"",
           anchorsPlaced_ && !HasAnchor(kSetup, Find("remove").id) &&
               DocumentText(kSetup).find("at least ten metres") != std::string::npos,
           !asked           ? kNoEditorExchange
           : anchorsPlaced_ ? ""
                            : kNoAnchors);
    const std::optional<AnnotationView> remove = StoreAnnotation(Find("remove").id);
    Expect("the store still shows it open (the merge will resolve it)",
           remove.has_value() && !remove->resolved);
  }
  return kExitOk;
}

// Tests that a bookmark follows its text. The sentence goes in ahead of Grace's replacement, the
// page is pushed as version 2, and the service's bookmark must then have changed and still cover
// the same words.
int Demo::EditAndPush() {
  {
    const fs::path page = project_ / kSetup;
    std::string source = ReadBytes(page);
    // Searched in the source, not in the text, because the position is used to insert into the
    // source. The phrase must stand unbroken there.
    const std::size_t at = source.find("Check the batteries");
    if (at == std::string::npos) {
      console_.Error("the sample page lacks the sentence the demo edits");
      return kExitFailed;
    }
    source.insert(at, kAddedSentence);
    WriteBytes(page, source);
    console_.Say("Edited " + std::string(kSetup) + " as any text editor would: inserted " +
                 Quoted(kAddedSentence) + " before \"Check the batteries\".");
  }
  ItemView setupItem;
  const std::string setupKey =
      ServiceItem(kSetup, &setupItem) ? setupItem.subjectId : std::string();
  BookmarkView replaceBefore;
  // Has to be read before the push, which is what moves the bookmark.
  if (const std::optional<AnnotationView> a = ServiceAnnotation(Find("replace").id)) {
    replaceBefore = a->bookmark;
  }
  const int status = CmdPush(*session_, reviewId_, kSetup, false);
  {
    Expect("the service holds version 2 of " + std::string(kSetup),
           status == kExitOk && service_->version_count(setupKey) == 2);
    const std::optional<std::string> pushed = service_->file_bytes(setupKey, 2);
    // The local page may hold anchors, but the uploaded version must not: they are the author's
    // working marks, not content.
    Expect("version 2 has the new sentence and no anchors",
           pushed && pushed->find(kAddedSentence) != std::string::npos &&
               pushed->find("vz-annotation") == std::string::npos);
    BookmarkView replaceAfter;
    if (const std::optional<AnnotationView> a = ServiceAnnotation(Find("replace").id)) {
      replaceAfter = a->bookmark;
    }
    bool covers = false;
    CDocumentText version2;
    if (pushed && version2.Load(*pushed)) {
      std::size_t start = 0;
      std::size_t end = 0;
      // Works out the new bookmark in the bytes the service now holds. The added sentence is 33
      // characters long, so the text after it stands 33 further on, and the range found must read
      // "every month" again.
      covers = version2.PositionOf(replaceAfter.startData, replaceAfter.startOffset, &start) &&
               version2.PositionOf(replaceAfter.endData, replaceAfter.endOffset, &end) &&
               Narrow(version2.Text().substr(start, end - start)) == "every month";
    }
    Expect("Grace's replacement moved with its text, " + replaceBefore.ToString() + " to " +
               replaceAfter.ToString() + ", and still covers " + Guillemets("every month"),
           covers && !(replaceAfter == replaceBefore), anchorsPlaced_ ? "" : kNoAnchors);
  }
  return kExitOk;
}

// Removes the marks of Alan's comment by a plain text edit, which is how an author working outside
// the host would drop an annotation, and checks that the merge takes the absence as a resolution.
// Alan's rejected removal, whose anchor the editor took out earlier, should be resolved by the
// same merge.
int Demo::DeleteAnchorAndMerge() {
  {
    const std::string id = Find("comment2").id;
    const fs::path page = project_ / kSetup;
    std::string source = ReadBytes(page);
    bool deleted = false;
    for (const std::string& mark_text :
         {anchors::StartMark(Wide(id)), anchors::EndMark(Wide(id))}) {
      const std::size_t at = source.find(mark_text);
      // Start and end mark are handled apart, so a page that has just one of them is still tidied.
      if (at == std::string::npos) continue;
      source.erase(at, mark_text.size());
      deleted = true;
    }
    if (deleted) {
      WriteBytes(page, source);
      console_.Say("Deleted " + anchors::StartMark(Wide(id)) + " and " +
                   anchors::EndMark(Wide(id)) + " from " + kSetup + ", as in any text editor.");
    } else {
      console_.Say("(There is no anchor of " + id + " to delete.)");
    }
  }
  CmdMerge(*session_, reviewId_, false);
  {
    const StoreView store = session_->ReadStore();
    const AnnotationView* comment2 = store.FindAnnotation(Find("comment2").id, nullptr);
    const AnnotationView* remove = store.FindAnnotation(Find("remove").id, nullptr);
    Expect("the merge resolved Alan's comment, to be sent with the next refresh",
           comment2 != nullptr && comment2->resolved && comment2->dirty,
           anchorsPlaced_ ? "" : kNoAnchors);
    // Resolved but not dirty means that the next refresh would not send it. The flag picks the
    // matching reason here and in the later steps.
    removeResolvedLocally_ = remove != nullptr && remove->resolved && !remove->dirty;
    Expect(
        "the merge resolved Alan's rejected removal too (the editor had removed its anchor), "
        "to be sent with the next refresh",
        remove != nullptr && remove->resolved && remove->dirty,
        !anchorsPlaced_          ? kNoAnchors
        : removeResolvedLocally_ ? kEmptyTextSkipped
                                 : "");
  }
  return kExitOk;
}

// The second refresh has to send what the steps since the first left in the store: the reply and
// the resolutions. The checks look at the service, since the store held these changes already.
int Demo::RefreshAgain() {
  const int status = CmdRefresh(*session_, reviewId_);
  if (status != kExitOk) return status;
  {
    const StoreView store = session_->ReadStore();
    Expect("nothing is left unsent in the store", store.UnsentCount() == 0);
    const std::optional<AnnotationView> comment = ServiceAnnotation(Find("comment").id);
    bool replied = false;
    if (comment.has_value()) {
      for (const CommentView& reply : comment->comments)
        replied = replied || reply.text == kAuthorReply;
    }
    Expect("the service holds the author's reply", replied);
    // Left undecided on purpose, so that CompareHoldings still has an open annotation whose anchor
    // can be compared with the service's bookmark.
    const AnnotationView* replace = store.FindAnnotation(Find("replace").id, nullptr);
    Expect("Grace's replacement is still open, for the author to decide later",
           replace != nullptr && !replace->resolved);
    const StoreView service = ServiceView();
    std::vector<std::string> open;
    for (const char* key : {"comment", "insert", "comment2"}) {
      const AnnotationView* annotation = service.FindAnnotation(Find(key).id, nullptr);
      // An annotation the service does not hold counts as unresolved.
      if (annotation == nullptr || !annotation->resolved) open.push_back(Find(key).id);
    }
    Expect("the service shows Grace's comment and insertion and Alan's comment resolved",
           open.empty(), anchorsPlaced_ && resolveHandled_ ? "" : kNoEditorExchange);
    const AnnotationView* remove = service.FindAnnotation(Find("remove").id, nullptr);
    Expect("the service shows Alan's removal resolved", remove != nullptr && remove->resolved,
           !anchorsPlaced_          ? kNoAnchors
           : removeResolvedLocally_ ? kEmptyTextSkipped
                                    : "");
  }
  return kExitOk;
}

// Compares the two sides twice: the service's data with the store's, which decides agree_ and with
// it the demo's result, and the service's bookmarks with the anchors in the pages on disk, which
// is recorded as an ordinary check.
int Demo::CompareHoldings() {
  {
    const StoreView service = ServiceView();
    const StoreView store = session_->ReadStore();
    ShowHoldings(service, store);
    const std::vector<std::string> differences = Differences(service, store);
    agree_ = differences.empty();
    if (agree_) {
      console_.Say(
          "Compared document by document: versions, annotations (kind, text, quote, "
          "state, position) and replies: no differences.");
    } else {
      console_.Say("Differences:");
      Console::Indent inner(console_);
      for (const std::string& difference : differences) console_.Say("- " + difference);
    }
  }
  Expect("the service and the store agree", agree_);
  {
    std::string problem;
    std::vector<std::string> removedButOpen;
    const bool match = AnchorsMatchService(ServiceView(), &problem, &removedButOpen);
    Expect("the open annotations' anchors stand where the service's bookmarks say" +
               (match ? std::string() : " (" + problem + ")"),
           match, anchorsPlaced_ ? "" : kNoAnchors);
    // Recorded only when there is something to report, so the total number of checks in the
    // summary can differ by one between runs.
    if (!removedButOpen.empty()) {
      Expect(
          "no annotation is open whose anchor the author removed (" + Join(removedButOpen) + " is)",
          false, removeResolvedLocally_ ? kEmptyTextSkipped : "");
    }
  }
  return kExitOk;
}

int Demo::Run() {
  // Lets Console::Trace print, without which the bracketed bus lines announced below would not
  // appear.
  console_.SetVerbose(true);
  console_.Say("VuvuzaZedod demo: one review round, from start to finish.");
  console_.Say("Lines in [brackets] show what travels on the host bus between the host, its");
  console_.Say("review panel and editor, and the review component.");

  for (const StepEntry& step : kSteps) {
    Step(step.title);
    const int status = (this->*step.run)();
    // Both ways out go through Finish, so the session and the service are closed after a stopped
    // step as well.
    if (status != kExitOk) return Finish(status);
  }
  return Finish(kExitOk);
}

}  // namespace

int RunDemo(const CommandLine& line, std::ostream& out, bool outIsTerminal) {
  Demo demo(line, out, outIsTerminal);
  return demo.Run();
}

}  // namespace vzhost
