// The sample host's editor: the receiver of the seven "ED." commands that the
// component sends. It works on the project's HTML files on disk and keeps
// each annotation's anchor in the document (see anchors.h):
//
//   ED.AddCommentToAnnotation  places anchors for the annotations it is given
//                              (once per annotation and document)
//   ED.GetCommentsInFiles      the annotations whose anchors each document holds
//   ED.GetCommentsInFile       the same for one document, with positions,
//                              quote and context, and the document's source
//   ED.SaveAsHTML              a clean copy (without anchors) in its save folder
//   ED.DeleteAnnotation        removes the anchor; for an accepted suggestion
//                              the host announced, applies it first
//   ED.RejectAnnotation        removes the anchor, text unchanged
//   ED.SelectAnnotation        shows where the anchor stands and makes its
//                              document the active one
//
// It changes only files inside its project folder, whatever path a command
// names, and writes every file atomically. Commands run on the host's thread.
#ifndef VZ_SAMPLE_HOST_EDITOR_H_
#define VZ_SAMPLE_HOST_EDITOR_H_

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/editor_arguments.h"
#include "platform/bus/command_manager.h"
#include "platform/utility/zuredid.h"
#include "sample-host/anchor_cache.h"
#include "sample-host/anchors.h"
#include "sample-host/console.h"

namespace vzhost {

// One command the editor answered, for the host's reports.
struct EditorAction {
  std::string command;        // "ED.DeleteAnnotation"
  std::wstring document;      // the document's operating-system path; empty when none
  std::wstring annotationId;  // empty for commands about documents
  int result = 0;
  std::string detail;        // what it did, in a few words
  std::size_t placed = 0;    // ED.AddCommentToAnnotation: anchors placed
  std::size_t reported = 0;  // ED.GetComments*: annotations reported
};

class AnchorEditor : public hsk::ICommandReceiver {
 public:
  // projectFolder: the only folder whose files it changes. saveFolder: where
  // ED.SaveAsHTML writes clean copies (kept under their project-relative
  // paths). cacheFile, when not empty: where it remembers what it found in
  // each document (see anchor_cache.h), so that ED.AddCommentToAnnotation
  // need not parse a document that did not change. Registers for the seven
  // commands.
  AnchorEditor(Console& console, const std::filesystem::path& projectFolder,
               const std::filesystem::path& saveFolder,
               const std::filesystem::path& cacheFile = std::filesystem::path());
  // The same with a cache already loaded (null: none).
  AnchorEditor(Console& console, const std::filesystem::path& projectFolder,
               const std::filesystem::path& saveFolder, std::unique_ptr<AnchorCache> cache);
  ~AnchorEditor() override;
  AnchorEditor(const AnchorEditor&) = delete;
  AnchorEditor& operator=(const AnchorEditor&) = delete;

  int DoCommand(hsk::CCommandContext& context) override;
  int CanDoCommand(hsk::CCommandContext& context) override { return 1; }

  // The host is accepting this annotation: the next ED.DeleteAnnotation for
  // it applies the suggestion (type "insert", "remove" or "replace", with
  // its text) before removing the anchor.
  void ExpectAccept(const std::wstring& annotationId, const std::string& type,
                    const std::wstring& text);
  void ClearAccept();

  std::vector<EditorAction> Actions() const;
  std::size_t ActionCount() const;
  // The actions from index on.
  std::vector<EditorAction> ActionsSince(std::size_t index) const;

  // The document's operating-system path for a path as the host and the
  // component write it (either separator; relative to base, or to the project
  // folder when base is empty). An absolute path from before the project
  // folder was moved or copied is found by its path relative to the project:
  // the longest tail of it that names a file inside the project. False, with
  // the reason, when it is empty or lies outside the project folder.
  bool ResolveDocument(const std::wstring& path, const std::wstring& base,
                       std::filesystem::path* out, std::string* why) const;
  // Resolves and loads the document at path (relative to the project folder)
  // for the editor command name. When that fails, records the command as not
  // done, its note starting with failure, and returns false.
  bool OpenForCommand(const std::string& name, const std::wstring& path, const char* failure,
                      std::filesystem::path* out, ZUREDID::CDocumentText* document);
  // The anchors and the ledger of a document; false when it cannot be read.
  bool ReadAnchors(const std::filesystem::path& document, std::vector<anchors::Anchor>* found,
                   std::set<std::wstring>* placed) const;
  // The document's path relative to the project folder, with '/'.
  std::string ProjectRelative(const std::filesystem::path& document) const;

  // One document of ED.AddCommentToAnnotation as it is found before anything
  // is decided: where it is, its bytes and the keys the cache knows it by.
  struct DocumentLook {
    bool failed = false;    // out of memory on the way
    bool deferred = false;  // not read ahead: beyond kLookAheadBytes
    bool resolved = false;
    std::filesystem::path path;
    std::string why;  // when not resolved
    bool readable = false;
    std::string source;
    std::string fingerprint;   // of source, with a cache
    std::string referenceKey;  // of the service's copy, with a cache
  };
  // Safe on several threads at once.
  DocumentLook Look(const ed::FileAnnotations& file, const std::wstring& storeFolder) const;
  // From this many documents on they are looked at on helper threads too.
  static constexpr std::size_t kLookInPartsFrom = 8;
  static constexpr std::size_t kLookHelpers = 3;
  // At most this many document bytes are held read ahead at once.
  static constexpr std::size_t kLookAheadBytes = std::size_t{64} << 20;

  const std::filesystem::path& projectFolder() const { return project_; }

 private:
  int AddCommentToAnnotation(hsk::CCommandArgument* argument);
  // Records the answer for a document whose bytes the cache knows, when
  // what it knows settles every annotation (anchored, placed before, or not
  // placeable in the same service's copy, whose fingerprint is
  // referenceKey); false, recording nothing, when one might be placed.
  bool AnswerFromKnown(const EditorAction& action, const std::vector<rs::Annotation>& annotations,
                       const DocumentAnchors& known, const std::string& referenceKey);
  int GetCommentsInFiles(hsk::CCommandArgument* argument);
  int GetCommentsInFile(hsk::CCommandArgument* argument);
  int SaveAsHtml(hsk::CCommandArgument* argument);
  int AnnotationCommand(const std::string& name, hsk::CCommandArgument* argument);
  void Record(EditorAction action);

  struct PendingAccept {
    std::wstring id;
    std::string type;
    std::wstring text;
  };

  Console& console_;
  std::filesystem::path project_;  // canonical
  std::filesystem::path saveFolder_;
  std::map<std::string, hsk::CCommandId> ids_;  // by name
  mutable std::mutex mutex_;                    // guards actions_ and pending_
  std::vector<EditorAction> actions_;
  std::vector<PendingAccept> pending_;
  std::unique_ptr<AnchorCache> cache_;  // null without a cache file
};

// The file inside project that the longest tail of path names (a path
// stored before the project folder was moved or copied elsewhere); false
// when no tail of it names a file there.
bool FindInMovedProject(const std::filesystem::path& project, const std::filesystem::path& path,
                        std::filesystem::path* out);

// A path as the user writes it: forward slashes.
std::string UserPath(const std::wstring& path);

// The annotation record the editor reports for an anchor: id, bookmarks of
// its range, quote and context in the editor texts.
rs::Annotation AnnotationOfAnchor(const ZUREDID::CDocumentText& document,
                                  const anchors::Anchor& anchor);

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_EDITOR_H_
