/*
 * Carries out annotation commands on the project's HTML files by finding, adding or removing
 * anchors. DoCommand turns a command id back into its name and calls a handler, which resolves the
 * path inside the project, parses the document and records an EditorAction. Placing anchors first
 * reads the documents, on helper threads when there are many, then decides and writes in order,
 * using the cache to avoid parsing. mutex_ guards recorded actions and announced accepts; the
 * cache's contents are used in the ordered part alone. ExpectAccept has to precede the delete it
 * is meant for.
 */
#include "sample-host/editor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>
#include <system_error>
#include <utility>

#include "host/command_ids.h"
#include "host/editor_arguments.h"
#include "platform/bus/event_manager.h"
#include "platform/framework/text_convert.h"
#include "platform/framework/thread.h"
#include "platform/utility/html_reader.h"
#include "platform/utility/paths.h"

namespace vzhost {

namespace fs = std::filesystem;
using ZUREDID::BoundarySide;
using ZUREDID::CDocumentText;

namespace {

// The constructor registers for each of these names. One added here without its own branch in
// DoCommand falls through to AnnotationCommand, which removes the annotation's anchor for a name
// it does not single out.
constexpr const wchar_t* kCommandNames[] = {
    ed::command_names::ADD_COMMENT_TO_ANNOTATION, ed::command_names::GET_COMMENTS_IN_FILES,
    ed::command_names::GET_COMMENTS_IN_FILE,      ed::command_names::SAVE_AS_HTML,
    ed::command_names::DELETE_ANNOTATION,         ed::command_names::REJECT_ANNOTATION,
    ed::command_names::SELECT_ANNOTATION,
};

// Counted in characters of the document's text on each side of the range, before runs of white
// space are collapsed.
constexpr std::size_t kShownContext = 24;

// "insertion" for "insert", and so on.
std::string Noun(const std::string& type) {
  if (type == "insert") return "insertion";
  if (type == "remove") return "removal";
  if (type == "replace") return "replacement";
  return type;
}

std::wstring Wide(const fs::path& path) { return fw::FromUtf8(path.string()); }

std::string Narrow(const std::wstring& text) { return fw::ToUtf8(text); }

std::string JoinIds(const std::vector<std::wstring>& ids) {
  std::string text;
  for (const std::wstring& id : ids) {
    if (!text.empty()) text += ", ";
    text += Narrow(id);
  }
  return text;
}

// The words an action's record gives for what became of each annotation; a
// document answered from the cache must read exactly as one parsed afresh.
struct Placement {
  // Filled by position in brace lists, and all six have the same type, so a changed order would
  // still compile but put ids under the wrong words.
  std::vector<std::wstring> placed, kept, removed, badPosition, lost, unmarkable;
};

// Groups without ids are skipped and the rest joined with semicolons: a and b placed and c lost
// gives "placed a, b; c not placed (their text is no longer in the document)".
std::string PlacementDetail(const Placement& p) {
  std::string detail;
  const auto add = [&detail](const std::vector<std::wstring>& ids, const std::string& prefix,
                             const std::string& words) {
    if (ids.empty()) return;
    detail += (detail.empty() ? "" : "; ") + prefix + JoinIds(ids) + words;
  };
  add(p.placed, "placed ", "");
  add(p.kept, "", " already anchored");
  add(p.removed, "", " left out (anchor removed)");
  add(p.badPosition, "", " not placed (their position is not in the service's copy)");
  add(p.lost, "", " not placed (their text is no longer in the document)");
  add(p.unmarkable, "", " not placed (no anchor can be written there)");
  return detail.empty() ? "nothing to place" : detail;
}

bool LoadDocument(const fs::path& path, CDocumentText* document) {
  return document->LoadFile(Wide(path));
}

bool WriteDocument(const fs::path& path, const std::string& source) {
  return CHtmlFileEx::WriteFileAtomically(Wide(path), source);
}

// The text shown for a range: its quote in guillemets with a little context.
std::string ShownRange(const std::wstring& text, std::size_t start, std::size_t end) {
  // The test keeps the unsigned subtraction from wrapping below zero: a start of 10 gives 0, a
  // start of 30 gives 6. An ellipsis goes in front when text was cut off there.
  const std::size_t from = start > kShownContext ? start - kShownContext : 0;
  const std::size_t to = std::min(text.size(), end + kShownContext);
  std::wstring shown = from > 0 ? L"\x2026" : L"";
  shown += text.substr(from, start - from) + L"\x00AB" + text.substr(start, end - start) +
           L"\x00BB" + text.substr(end, to - end);
  if (to < text.size()) shown += L"\x2026";
  std::wstring collapsed;
  // A run of white space becomes one space, so "a", two line breaks and "b" are shown as "a b" and
  // the range stays on one console line.
  for (wchar_t c : shown) {
    const bool space = c == L' ' || c == L'\n' || c == L'\t' || c == L'\r';
    if (space && !collapsed.empty() && collapsed.back() == L' ') continue;
    collapsed.push_back(space ? L' ' : c);
  }
  return Narrow(collapsed);
}

// Fills in the anchored ids and the ledger only. The reference key and the reasons for unplaced
// annotations are left for the caller, since they depend on the service's copy as well.
DocumentAnchors AnchorsOf(const CDocumentText& document) {
  DocumentAnchors found;
  for (const anchors::Anchor& anchor : anchors::FindAnchors(document)) {
    found.anchored.insert(anchor.id);
  }
  found.placed = anchors::PlacedIds(document);
  return found;
}

}  // namespace

// With project /new/p and path /old/p/docs/a.html, the tails tried are old/p/docs/a.html,
// p/docs/a.html, docs/a.html and a.html, each under /new/p, until one names a regular file. The
// output is written only on success.
bool FindInMovedProject(const fs::path& project, const fs::path& path, fs::path* out) {
  std::vector<fs::path> parts;
  // The root is dropped because joining an absolute path to the project would replace the project
  // folder instead of extending it.
  for (const fs::path& part : path.lexically_normal().relative_path()) parts.push_back(part);
  // From the longest tail down, so that the most specific match wins.
  for (std::size_t first = 0; first < parts.size(); ++first) {
    fs::path tail;
    for (std::size_t i = first; i < parts.size(); ++i) tail /= parts[i];
    if (tail.empty() || tail.begin()->string() == "..") continue;
    const fs::path candidate = (project / tail).lexically_normal();
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    // Links are resolved before the check below, so a link inside the project that leads out of it
    // is judged by its target. The comparison expects project to be canonical too.
    fs::path resolved = fs::weakly_canonical(candidate, ec);
    if (ec) continue;
    const fs::path relative = resolved.lexically_relative(project);
    if (relative.empty() || relative == "." || relative.begin()->string() == "..") continue;
    *out = resolved;
    return true;
  }
  return false;
}

// Replacing single bytes is sound in UTF-8, where the byte of a backslash never forms part of a
// longer character.
std::string UserPath(const std::wstring& path) {
  std::string text = Narrow(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

rs::Annotation AnnotationOfAnchor(const CDocumentText& document, const anchors::Anchor& anchor) {
  rs::Annotation annotation;
  annotation.id = anchor.id;
  ZUREDID::Bookmark bookmark;
  // Each end is looked up on its own. When no bookmark is found for one, its two fields keep their
  // initial values, and the quote and context are still written from the text positions.
  if (document.BookmarkAt(anchor.start, BoundarySide::kStart, &bookmark)) {
    annotation.startData = bookmark.data;
    annotation.startOffset = bookmark.offset;
  }
  if (document.BookmarkAt(anchor.end, BoundarySide::kEnd, &bookmark)) {
    annotation.endData = bookmark.data;
    annotation.endOffset = bookmark.offset;
  }
  ZUREDID::WriteEditorTexts(ZUREDID::AnchorTextsAt(document.Text(), anchor.start, anchor.end),
                            &annotation);
  return annotation;
}

namespace {

// Without a file name there is no cache at all, so code that uses cache_ has to test it for null
// first.
std::unique_ptr<AnchorCache> LoadedCache(const fs::path& cacheFile) {
  if (cacheFile.empty()) return nullptr;
  auto cache = std::make_unique<AnchorCache>(cacheFile);
  cache->Load();
  return cache;
}

}  // namespace

AnchorEditor::AnchorEditor(Console& console, const fs::path& projectFolder,
                           const fs::path& saveFolder, const fs::path& cacheFile)
    : AnchorEditor(console, projectFolder, saveFolder, LoadedCache(cacheFile)) {}

AnchorEditor::AnchorEditor(Console& console, const fs::path& projectFolder,
                           const fs::path& saveFolder, std::unique_ptr<AnchorCache> cache)
    : console_(console), saveFolder_(saveFolder), cache_(std::move(cache)) {
  std::error_code ec;
  // Paths are later compared with this one by their text after links have been resolved. Links
  // must therefore be resolved here as well, or a project opened through a link would seem not to
  // contain its own files.
  project_ = fs::weakly_canonical(fs::absolute(projectFolder, ec), ec);
  if (ec) project_ = projectFolder.lexically_normal();
  hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance;
  // Without a command manager the editor is still usable through its public methods, but ids_
  // stays empty and DoCommand then matches nothing and returns 0.
  if (manager == nullptr) return;
  for (const wchar_t* name : kCommandNames) {
    hsk::CCommandId id = manager->GetCommandID(name);
    // Registration comes before the id is moved into ids_, because id must not be relied on after
    // the move. The stored copy serves DoCommand and the destructor.
    manager->Register(id, this);
    ids_.emplace(Narrow(name), std::move(id));
  }
}

AnchorEditor::~AnchorEditor() {
  // The manager was given a plain pointer to this object, so the registration has to end with it.
  // The global is looked up again because it may be null by now.
  if (hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance) {
    for (const auto& entry : ids_) manager->UnRegister(entry.second, this);
  }
}

int AnchorEditor::DoCommand(hsk::CCommandContext& context) {
  const hsk::CCommandId& id = context.GetCommandID();
  std::string name;
  // The map is keyed by name, so the id is searched for by value. An unknown id leaves name empty,
  // and the command returns 0 without being recorded.
  for (const auto& entry : ids_) {
    if (entry.second == id) name = entry.first;
  }
  try {
    hsk::CCommandArgument* argument = context.GetArgument();
    if (name == Narrow(ed::command_names::ADD_COMMENT_TO_ANNOTATION)) {
      return AddCommentToAnnotation(argument);
    }
    if (name == Narrow(ed::command_names::GET_COMMENTS_IN_FILES))
      return GetCommentsInFiles(argument);
    if (name == Narrow(ed::command_names::GET_COMMENTS_IN_FILE)) return GetCommentsInFile(argument);
    if (name == Narrow(ed::command_names::SAVE_AS_HTML)) return SaveAsHtml(argument);
    if (!name.empty()) return AnnotationCommand(name, argument);
  } catch (const std::exception& error) {
    // A standard exception from a handler becomes a recorded result of 0 and does not reach the
    // caller. Files the handler had already written stay as written.
    Record(EditorAction{name, L"", L"", 0, std::string("failed: ") + error.what()});
  }
  return 0;
}

// Announcements are appended, not replaced. If an id is announced twice, the first delete uses the
// earlier entry and the second delete the later one.
void AnchorEditor::ExpectAccept(const std::wstring& annotationId, const std::string& type,
                                const std::wstring& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back(PendingAccept{annotationId, type, text});
}

// Drops the announcements for all annotations, so a delete that comes afterwards just removes the
// anchor and applies nothing.
void AnchorEditor::ClearAccept() {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.clear();
}

std::vector<EditorAction> AnchorEditor::Actions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return actions_;
}

// Serves as a mark: take the count before sending a command, then pass it to ActionsSince to get
// what was recorded from there on. This works because actions_ only grows.
std::size_t AnchorEditor::ActionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return actions_.size();
}

std::vector<EditorAction> AnchorEditor::ActionsSince(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Besides giving an empty answer when nothing is new, this keeps the iterator arithmetic below
  // within the vector.
  if (index >= actions_.size()) return {};
  return std::vector<EditorAction>(actions_.begin() + static_cast<std::ptrdiff_t>(index),
                                   actions_.end());
}

// Traces a line such as "[editor] ED.DeleteAnnotation 12 in docs/a.html: anchor removed", leaving
// out the id or the document when empty, and then stores the action. It takes mutex_ itself, so a
// caller must not hold it.
void AnchorEditor::Record(EditorAction action) {
  std::string line = "[editor] " + action.command;
  if (!action.annotationId.empty()) line += " " + Narrow(action.annotationId);
  if (!action.document.empty()) line += " in " + ProjectRelative(fs::path(Narrow(action.document)));
  line += ": " + action.detail;
  console_.Trace(line);
  // Locked only now, so that the mutex is not held during console output, and before the action is
  // moved into the list.
  std::lock_guard<std::mutex> lock(mutex_);
  actions_.push_back(std::move(action));
}

// The output is written only on success, and the reason only on failure; GetCommentsInFiles relies
// on both to word its record. Success does not mean that the file exists, which shows when it is
// loaded.
bool AnchorEditor::ResolveDocument(const std::wstring& path, const std::wstring& base,
                                   fs::path* out, std::string* why) const {
  if (path.empty()) {
    *why = "no document path";
    return false;
  }
  std::wstring full = path;
  if (!IsAbsolutePath(full)) full = ConstructPath(base.empty() ? Wide(project_) : base, full);
  const std::string os = ZUZodev::ToOsPath(full);
  if (os.empty()) {
    *why = "not a usable path";
    return false;
  }
  std::error_code ec;
  // Resolving links and ".." parts first means the check below sees where the path really leads.
  // If that fails, the path is only tidied as text.
  fs::path resolved = fs::weakly_canonical(fs::path(os).lexically_normal(), ec);
  if (ec) resolved = fs::path(os).lexically_normal();
  const fs::path relative = resolved.lexically_relative(project_);
  // For a project at /p, /p/docs/a.html gives "docs/a.html" and passes, /q/a.html gives
  // "../q/a.html" and does not, and /p itself gives "." and is refused because it is no document.
  if (relative.empty() || relative == "." || relative.begin()->string() == "..") {
    // Written before the project folder was moved or copied: the same
    // document under the project's new folder.
    if (IsAbsolutePath(path) && FindInMovedProject(project_, resolved, out)) return true;
    *why = "it lies outside the project folder";
    return false;
  }
  *out = resolved;
  return true;
}

// Either output may be null when the caller does not want it. Both come from one parse, and
// neither is touched when the document cannot be loaded.
bool AnchorEditor::ReadAnchors(const fs::path& document, std::vector<anchors::Anchor>* found,
                               std::set<std::wstring>* placed) const {
  CDocumentText text;
  if (!LoadDocument(document, &text)) return false;
  if (found != nullptr) *found = anchors::FindAnchors(text);
  if (placed != nullptr) *placed = anchors::PlacedIds(text);
  return true;
}

std::string AnchorEditor::ProjectRelative(const fs::path& document) const {
  const fs::path relative = document.lexically_relative(project_);
  // A document outside the project is shown by its whole path. For documents that ResolveDocument
  // accepted, the relative form also serves as the cache key and as the path of the clean copy.
  if (relative.empty() || relative.begin()->string() == "..") return document.string();
  return relative.generic_string();
}

// Runs on helper threads, so it only reads members and puts everything it finds into the returned
// value. It reads and fingerprints bytes but does not parse them.
AnchorEditor::DocumentLook AnchorEditor::Look(const ed::FileAnnotations& file,
                                              const std::wstring& storeFolder) const {
  DocumentLook look;
  // An exception turns into the failed flag; the ordered loop then looks at the document once more
  // and reports it as unreadable only if that fails too.
  try {
    look.resolved = ResolveDocument(file.documentPath, storeFolder, &look.path, &look.why);
    if (!look.resolved) return look;
    look.readable = CHtmlFileEx::ReadFile(Wide(look.path), &look.source);
    if (cache_) {
      if (look.readable) look.fingerprint = AnchorCache::Fingerprint(look.source);
      look.referenceKey = AnchorCache::Fingerprint(Narrow(file.content));
    }
  } catch (const std::exception&) {
    look.failed = true;  // out of memory: looked at again in the editor's loop
  }
  return look;
}

int AnchorEditor::AddCommentToAnnotation(hsk::CCommandArgument* argument) {
  const std::string name = Narrow(ed::command_names::ADD_COMMENT_TO_ANNOTATION);
  auto* records = dynamic_cast<ed::CAnnotationsCommandArgument*>(argument);
  if (records == nullptr) return 0;
  // The command's own result drops to 0 when a document is refused or cannot be read, or when
  // adding its anchors fails as a whole. Single annotations that cannot be placed lower only the
  // result recorded for their document.
  int result = 1;
  if (records->files.empty()) {
    Record(EditorAction{name, L"", L"", 1, "no documents with open annotations"});
  }
  // Every document is found, read and fingerprinted first, several at once
  // (a project of hundreds of documents comes at every start-up); what is
  // decided and written then goes in order.
  const std::size_t count = records->files.size();
  // Sized in advance so that each thread moves its finding into its own slot and the vector is
  // never resized while they work.
  std::vector<DocumentLook> looks(count);
  std::atomic<std::size_t> next{0};
  // The bytes read ahead are bounded; a document beyond that is read when
  // its turn comes, as it was before.
  std::atomic<std::size_t> held{0};
  const auto lookAll = [&] {
    // The atomic counter hands each index to one thread, and a thread stops once the index it
    // draws is past the end.
    for (std::size_t i = next++; i < count; i = next++) {
      DocumentLook look = Look(records->files[i], records->storeFolder);
      const std::size_t size = look.source.size();
      // The size is added first and taken back if the total is too high. With 60 MiB held, a
      // document of 10 MiB is deferred, while one of 3 MiB that comes later still fits under the
      // 64 MiB limit.
      if (held.fetch_add(size) + size > kLookAheadBytes) {
        held.fetch_sub(size);
        look = DocumentLook();
        look.deferred = true;
      }
      looks[i] = std::move(look);
    }
  };
  if (count >= kLookInPartsFrom) {
    fw::DrainOnHelpers(kLookHelpers, lookAll);
  } else {
    lookAll();
  }
  std::set<fs::path> changed;  // documents this command wrote
  for (std::size_t i = 0; i < count; ++i) {
    const ed::FileAnnotations& file = records->files[i];
    // Moved out of the vector, so the bytes read ahead for this document are released with its
    // turn and do not stay until the end of the command.
    DocumentLook look = std::move(looks[i]);
    // A document that an earlier record of the same path changed is read
    // again, as it is now.
    if (look.failed || look.deferred || (look.resolved && changed.count(look.path) != 0)) {
      look = Look(file, records->storeFolder);
    }
    EditorAction action{name, L"", L"", 0, ""};
    if (look.failed) {
      action.detail = "cannot read the document";
      Record(std::move(action));
      result = 0;
      continue;
    }
    const fs::path& path = look.path;
    if (!look.resolved) {
      action.detail = "refused " + UserPath(file.documentPath) + ": " + look.why;
      Record(std::move(action));
      result = 0;
      continue;
    }
    action.document = Wide(path);
    // What the document held when it was last parsed, if its bytes are the
    // same: enough when every annotation is anchored or was placed before,
    // since nothing is then placed and the document is not needed.
    const std::string relative = ProjectRelative(path);
    std::string source = std::move(look.source);
    const bool readable = look.readable;
    const std::string& fingerprint = look.fingerprint;
    const std::string& referenceKey = look.referenceKey;
    const DocumentAnchors* known = cache_ ? cache_->Find(relative, fingerprint) : nullptr;
    // Here AnswerFromKnown has recorded the action itself. When it returns false it has recorded
    // nothing, and the same action is completed after parsing.
    if (known != nullptr && AnswerFromKnown(action, file.annotations, *known, referenceKey)) {
      continue;
    }
    CDocumentText local;
    if (!readable || !local.Load(std::move(source))) {
      action.detail = "cannot read the document";
      Record(std::move(action));
      result = 0;
      continue;
    }
    // Positions are in the service's copy; the local document may have moved on.
    // The copy is parsed only when an annotation is to be placed: once every
    // annotation is anchored (each start after the first) it is not needed.
    CDocumentText content;
    const CDocumentText* reference = nullptr;
    bool sameText = true;
    // The first call chooses the service's copy, or the local document if that copy is empty or
    // does not load, and sets sameText. The loop must therefore call it before it reads sameText;
    // comparing the local document with itself gives true.
    auto referenceText = [&]() -> const CDocumentText& {
      if (reference == nullptr) {
        const bool haveContent = !file.content.empty() && content.Load(Narrow(file.content));
        reference = haveContent ? &content : &local;
        sameText = reference->Text() == local.Text();
      }
      return *reference;
    };

    DocumentAnchors found = AnchorsOf(local);
    // Ties the reasons collected in found.unplaced to this service's copy, so that AnswerFromKnown
    // does not use them for another one.
    found.reference = referenceKey;
    const std::set<std::wstring>& anchored = found.anchored;
    const std::set<std::wstring>& ledger = found.placed;
    std::vector<anchors::Placement> placements;
    std::vector<std::wstring> kept;
    std::vector<std::wstring> removed;
    std::vector<std::wstring> badPosition;  // the bookmark leads nowhere in the service's copy
    std::vector<std::wstring> lost;         // its text is no longer in the document
    std::vector<std::wstring> unmarkable;   // markup cannot be written where it stands
    for (const rs::Annotation& annotation : file.annotations) {
      if (annotation.id.empty()) continue;
      // Asked before the ledger: an id with an anchor counts as kept even if the ledger names it
      // too, and only a ledger entry without an anchor counts as removed.
      if (anchored.count(annotation.id) != 0) {
        kept.push_back(annotation.id);
        continue;
      }
      // Placed once and gone since: the author removed it, and the merge
      // will resolve it; placing it again would undo the author's work.
      if (ledger.count(annotation.id) != 0) {
        removed.push_back(annotation.id);
        continue;
      }
      std::size_t start = 0;
      std::size_t end = 0;
      const CDocumentText& reference = referenceText();
      // Both ends must be found, and the end must not come before the start. Equal positions are
      // accepted, so an annotation may stand at a point.
      if (!reference.PositionOf(annotation.startData, annotation.startOffset, &start) ||
          !reference.PositionOf(annotation.endData, annotation.endOffset, &end) || end < start) {
        badPosition.push_back(annotation.id);
        found.unplaced[AnchorCache::AnnotationKey(annotation)] = Unplaced::kBadPosition;
        continue;
      }
      // The positions count in the service's copy, so the quote and context are taken there and
      // searched for in the local text. If 50 characters were added above a range from 100 to 110,
      // the anchor belongs at 150 to 160.
      if (!sameText) {
        const ZUREDID::AnchorTexts texts = ZUREDID::AnchorTextsAt(reference.Text(), start, end);
        std::size_t localStart = 0;
        std::size_t localEnd = 0;
        if (!ZUREDID::LocateAnchor(local.Text(), texts, start, &localStart, &localEnd)) {
          lost.push_back(annotation.id);
          found.unplaced[AnchorCache::AnnotationKey(annotation)] = Unplaced::kLost;
          continue;
        }
        start = localStart;
        end = localEnd;
      }
      // Positions refer to the document as parsed, so they are gathered first and passed on in a
      // single call. The file is then written at most once for each record.
      placements.push_back(anchors::Placement{annotation.id, start, end});
    }

    found.unplaced.erase(std::string());  // ids the cache cannot hold
    std::vector<std::wstring> placed;
    bool written = false;
    if (!placements.empty()) {
      std::string updated;
      std::vector<std::wstring> failed;
      // The file is written only if the anchors could be inserted. Ids that come back in failed
      // are reported as unmarkable and the others as placed; if either step fails, none counts as
      // placed.
      if (anchors::InsertAnchors(local, placements, &updated, &failed) &&
          WriteDocument(path, updated)) {
        written = true;
        changed.insert(path);
        // What the new bytes hold; whether the others can be placed there
        // is found out again next time.
        CDocumentText now;
        // The new bytes are parsed again so that the cache describes what is now on disk, under
        // the fingerprint of those bytes.
        if (cache_ && now.Load(updated)) {
          cache_->Remember(relative, AnchorCache::Fingerprint(updated), AnchorsOf(now));
        }
        for (const anchors::Placement& placement : placements) {
          if (std::find(failed.begin(), failed.end(), placement.id) == failed.end()) {
            placed.push_back(placement.id);
          }
        }
        unmarkable.insert(unmarkable.end(), failed.begin(), failed.end());
      } else {
        for (const anchors::Placement& placement : placements) unmarkable.push_back(placement.id);
        result = 0;
      }
    }
    // After a write, found describes bytes that are gone, so it is remembered only when the file
    // was left as it was. Unmarkable annotations are not among its reasons and are tried again
    // next time.
    if (cache_ && !written) cache_->Remember(relative, fingerprint, std::move(found));
    // Anchors already there or removed by the author count as settled; only annotations that could
    // not be placed make the result 0.
    action.result = lost.empty() && badPosition.empty() && unmarkable.empty() ? 1 : 0;
    action.placed = placed.size();
    action.detail = PlacementDetail({placed, kept, removed, badPosition, lost, unmarkable});
    Record(std::move(action));
  }
  if (cache_) cache_->Save(project_);
  return result;
}

// Sorts annotations in the same order as AddCommentToAnnotation: anchored first, then ledger, then
// stored reasons. The two must stay in step, or the same document would be reported differently
// with and without the cache.
bool AnchorEditor::AnswerFromKnown(const EditorAction& action,
                                   const std::vector<rs::Annotation>& annotations,
                                   const DocumentAnchors& known, const std::string& referenceKey) {
  std::vector<std::wstring> kept;
  std::vector<std::wstring> removed;
  std::vector<std::wstring> badPosition;
  std::vector<std::wstring> lost;
  for (const rs::Annotation& annotation : annotations) {
    if (annotation.id.empty()) continue;
    if (known.anchored.count(annotation.id) != 0) {
      kept.push_back(annotation.id);
      continue;
    }
    if (known.placed.count(annotation.id) != 0) {
      removed.push_back(annotation.id);
      continue;
    }
    const std::string key = AnchorCache::AnnotationKey(annotation);
    const auto unplaced = known.unplaced.find(key);
    // A stored reason came from positions in one service's copy and says nothing about another, so
    // both keys must exist and match. An annotation without a stored reason may be new and
    // placeable.
    if (key.empty() || referenceKey.empty() || known.reference != referenceKey ||
        unplaced == known.unplaced.end()) {
      return false;  // it would be placed, or might be: the document is needed
    }
    (unplaced->second == Unplaced::kLost ? lost : badPosition).push_back(annotation.id);
  }
  EditorAction answer = action;
  answer.result = lost.empty() && badPosition.empty() ? 1 : 0;
  answer.detail = PlacementDetail({{}, kept, removed, badPosition, lost, {}});
  Record(std::move(answer));
  return true;
}

// Works in two passes: every document is read into answers first, and the caller's records are
// filled only after all succeeded. One failure returns 0 and leaves the records as they came.
int AnchorEditor::GetCommentsInFiles(hsk::CCommandArgument* argument) {
  const std::string name = Narrow(ed::command_names::GET_COMMENTS_IN_FILES);
  auto* records = dynamic_cast<ed::CAnnotationsCommandArgument*>(argument);
  if (records == nullptr) return 0;
  // Every document must be read: an unreadable one would make all of its
  // annotations look deleted.
  std::vector<std::vector<rs::Annotation>> answers;
  std::size_t total = 0;
  for (const ed::FileAnnotations& file : records->files) {
    fs::path path;
    std::string why;
    CDocumentText document;
    if (!ResolveDocument(file.documentPath, records->storeFolder, &path, &why) ||
        !LoadDocument(path, &document)) {
      // An empty reason here means the path was resolved and loading failed, since ResolveDocument
      // gives a reason whenever it refuses.
      if (why.empty()) why = "cannot read it";
      Record(EditorAction{
          name, path.empty() ? L"" : Wide(path), L"", 0,
          "no answer: " + (file.documentPath.empty() ? std::string("a document has no path")
                                                     : UserPath(file.documentPath) + ": " + why)});
      return 0;
    }
    std::vector<rs::Annotation> found;
    for (const anchors::Anchor& anchor : anchors::FindAnchors(document)) {
      found.push_back(AnnotationOfAnchor(document, anchor));
    }
    total += found.size();
    answers.push_back(std::move(found));
  }
  for (std::size_t i = 0; i < answers.size(); ++i) records->files[i].annotations = answers[i];
  EditorAction action{name, L"", L"", 1,
                      std::to_string(total) + " anchors in " +
                          std::to_string(records->files.size()) + " documents"};
  action.reported = total;
  Record(std::move(action));
  return 1;
}

bool AnchorEditor::OpenForCommand(const std::string& name, const std::wstring& path,
                                  const char* failure, fs::path* out, CDocumentText* document) {
  std::string why;
  if (ResolveDocument(path, L"", out, &why) && LoadDocument(*out, document)) return true;
  Record(EditorAction{name, L"", L"", 0,
                      std::string(failure) + ": " + UserPath(path) + ": " +
                          (why.empty() ? std::string("cannot read it") : why)});
  return false;
}

int AnchorEditor::GetCommentsInFile(hsk::CCommandArgument* argument) {
  const std::string name = Narrow(ed::command_names::GET_COMMENTS_IN_FILE);
  auto* request = dynamic_cast<ed::CGetCommentsCommandArgument*>(argument);
  if (request == nullptr) return 0;
  fs::path path;
  CDocumentText document;
  if (!OpenForCommand(name, request->documentPath, "no answer", &path, &document)) return 0;
  // Cleared only once the document is open, so a failed command leaves the request's annotations
  // alone and a successful one does not mix old entries with new.
  request->annotations.clear();
  for (const anchors::Anchor& anchor : anchors::FindAnchors(document)) {
    request->annotations.push_back(AnnotationOfAnchor(document, anchor));
  }
  request->text = fw::FromUtf8(document.Source());
  // The clean copy that was uploaded has the same text content, so these
  // positions already describe it.
  request->flag = true;
  std::vector<std::wstring> ids;
  for (const rs::Annotation& annotation : request->annotations) ids.push_back(annotation.id);
  EditorAction action{name, Wide(path), L"", 1,
                      ids.empty() ? std::string("no anchors") : "positions of " + JoinIds(ids)};
  action.reported = ids.size();
  Record(std::move(action));
  return 1;
}

int AnchorEditor::SaveAsHtml(hsk::CCommandArgument* argument) {
  const std::string name = Narrow(ed::command_names::SAVE_AS_HTML);
  auto* request = dynamic_cast<ed::CDocumentCommandArgument*>(argument);
  if (request == nullptr) return 0;
  fs::path path;
  CDocumentText document;
  if (!OpenForCommand(name, request->documentPath, "not saved", &path, &document)) return 0;
  // Keeping the folders stops files of the same name from overwriting each other: docs/a.html and
  // old/a.html get separate copies. The path was resolved inside the project, so the relative part
  // cannot climb out of saveFolder_.
  const fs::path copy = saveFolder_ / fs::path(ProjectRelative(path));
  std::error_code ec;
  // Folders that already exist are not an error. If ec is set, the test below skips the write.
  fs::create_directories(copy.parent_path(), ec);
  if (ec || !WriteDocument(copy, anchors::CleanCopy(document))) {
    Record(EditorAction{name, Wide(path), L"", 0, "cannot write the clean copy"});
    return 0;
  }
  // The component uploads this file; the document itself has not moved.
  request->outputText = Wide(copy);
  Record(EditorAction{name, Wide(path), L"", 1, "clean copy written without anchors"});
  return 1;
}

// Selecting only shows the anchor and returns early. Deleting and rejecting build the new source
// in memory and share one write at the end, so the file is untouched if an earlier step fails.
int AnchorEditor::AnnotationCommand(const std::string& name, hsk::CCommandArgument* argument) {
  auto* request = dynamic_cast<ed::CAnnotationCommandArgument*>(argument);
  if (request == nullptr) return 0;
  EditorAction action{name, L"", request->annotationId, 0, ""};
  fs::path path;
  std::string why;
  CDocumentText document;
  if (!ResolveDocument(request->documentPath, L"", &path, &why)) {
    action.detail = "refused " + UserPath(request->documentPath) + ": " + why;
    Record(std::move(action));
    return 0;
  }
  action.document = Wide(path);
  if (!LoadDocument(path, &document)) {
    action.detail = "cannot read the document";
    Record(std::move(action));
    return 0;
  }

  if (name == Narrow(ed::command_names::SELECT_ANNOTATION)) {
    anchors::Anchor anchor;
    if (!anchors::FindAnchor(document, request->annotationId, &anchor)) {
      action.detail = "no anchor of it in the document";
      Record(std::move(action));
      return 0;
    }
    std::size_t line = 0;
    std::size_t column = 0;
    // This offset counts in the source with its markup, unlike anchor.start and anchor.end, which
    // count in the text. It points just past the start marker: offset 200 and length 30 give 230.
    // Without a start marker the end marker's offset is used.
    const std::size_t offset =
        anchor.hasStart ? anchor.startOffset + anchor.startLength : anchor.endOffset;
    anchors::LineAndColumn(document.Source(), offset, &line, &column);
    console_.Say(ProjectRelative(path) + ", line " + std::to_string(line) + ", column " +
                 std::to_string(column) + ":");
    {
      // The inner block ends the indentation right after the shown text, so later console lines
      // are not indented.
      Console::Indent indent(console_);
      console_.Say(ShownRange(document.Text(), anchor.start, anchor.end));
    }
    // Selecting shows the document in the editor pane, which makes it the
    // active one for the component.
    if (hsk::CEventManager* events = hsk::CEventManager::m_pGlobalInstance) {
      hsk::CActivePodChangedEvent event(L"editor", request->documentPath);
      events->NotifyAll(&event);
    }
    action.result = 1;
    action.detail = "selected at line " + std::to_string(line);
    Record(std::move(action));
    return 1;
  }

  PendingAccept accept;
  bool accepting = false;
  if (name == Narrow(ed::command_names::DELETE_ANNOTATION)) {
    // The lock must end with this block, because Record takes the same non-recursive mutex further
    // down and would otherwise block forever.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(pending_.begin(), pending_.end(), [&](const PendingAccept& p) {
      return p.id == request->annotationId;
    });
    if (found != pending_.end()) {
      accept = *found;
      accepting = true;
      // An announcement serves one delete and is used up here, whatever comes of applying it. A
      // reject does not look at the list and leaves the entry in place.
      pending_.erase(found);
    }
  }

  std::string updated;
  bool changed = false;
  if (accepting) {
    // The first two outcomes leave the new source in updated. For a range that holds markup,
    // RemoveAnchor produces it instead, and if that finds nothing, the detail set here is replaced
    // by the "no anchor" text below.
    switch (anchors::ApplySuggestion(document, accept.id, accept.type, accept.text, &updated)) {
      case anchors::ApplyResult::kApplied:
        changed = true;
        action.detail = "applied the " + Noun(accept.type) + " and removed the anchor";
        break;
      case anchors::ApplyResult::kNothingToApply:
        changed = true;
        action.detail = "anchor removed (nothing to apply for a " + Noun(accept.type) + ")";
        break;
      case anchors::ApplyResult::kSpansMarkup:
        changed = anchors::RemoveAnchor(document, accept.id, &updated);
        action.detail = "anchor removed; the text was not changed because the range holds markup";
        break;
      case anchors::ApplyResult::kNoAnchor:
        break;
    }
  } else if (anchors::RemoveAnchor(document, request->annotationId, &updated)) {
    changed = true;
    action.detail = "anchor removed";
  }
  if (!changed) {
    action.detail = "no anchor of it in the document";
    Record(std::move(action));
    return 0;
  }
  // The only write for delete and reject. The result becomes 1 after it succeeds, so a recorded
  // success means the new source is on disk.
  if (!WriteDocument(path, updated)) {
    action.detail = "cannot write the document";
    Record(std::move(action));
    return 0;
  }
  action.result = 1;
  Record(std::move(action));
  return 1;
}

}  // namespace vzhost
