// What the editor last found in each project document: the ids of the
// anchors it holds and the ids its ledger lists, remembered for the
// document's exact bytes (their size and SHA-256 digest). It is kept in one
// small file in the project folder, so that a start-up whose announcement
// finds a document unchanged since the last run need not parse it again.
//
// An entry is used only for bytes with the same size and digest, read by a
// program of the same version; anything else (no file, an unreadable or
// damaged one, another version, a document that changed) is a miss, and the
// caller parses the document as it would without the cache.
#ifndef VZ_SAMPLE_HOST_ANCHOR_CACHE_H_
#define VZ_SAMPLE_HOST_ANCHOR_CACHE_H_

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/utility/editor_annotation.h"

namespace vzhost {

// The name of the cache file in the project folder.
inline constexpr char kAnchorCacheFile[] = ".vuvuzazedod-host-cache.json";

// Why an annotation was not placed, when that follows from the two texts.
enum class Unplaced { kBadPosition = 1, kLost = 2 };

struct DocumentAnchors {
  std::set<std::wstring> anchored;  // ids of the anchors in the document
  std::set<std::wstring> placed;    // ids its ledger lists
  // Fingerprint of the service's copy the outcomes below were found with
  // (empty when none were recorded).
  std::string reference;
  // Annotations that could not be placed, by AnnotationKey, with the cause.
  std::map<std::string, Unplaced> unplaced;
};

class AnchorCache {
 public:
  // file: where the cache is kept. Nothing is read until Load.
  explicit AnchorCache(std::filesystem::path file);

  // Reads the file; a missing, unreadable or damaged file, or one written by
  // another version, leaves the cache empty.
  void Load();
  // Writes the file atomically when an entry changed since Load, leaving out
  // documents that no longer exist under folder. False when a write was
  // needed and failed (the cache then only misses next time).
  bool Save(const std::filesystem::path& folder);

  // The key of a document's bytes.
  static std::string Fingerprint(const std::string& bytes);
  // The key of an annotation's id and bookmarks: the placement of one
  // annotation depends on nothing else besides the two texts. Empty for an
  // id that the cache file cannot hold exactly.
  static std::string AnnotationKey(const rs::Annotation& annotation);
  // What was found in the document at relative (its path in the project)
  // when its bytes had this fingerprint; null when not known.
  const DocumentAnchors* Find(const std::string& relative, const std::string& fingerprint) const;
  // Remembers what a parse of the document's bytes found.
  void Remember(const std::string& relative, const std::string& fingerprint,
                DocumentAnchors anchors);

 private:
  struct Entry {
    std::string fingerprint;
    DocumentAnchors anchors;
  };
  std::filesystem::path file_;
  std::map<std::string, Entry> entries_;  // by project-relative path
  bool changed_ = false;
};

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_ANCHOR_CACHE_H_
