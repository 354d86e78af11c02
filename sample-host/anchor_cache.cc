/*
 * Keeps the anchor results of documents in a JSON file, each stored with a fingerprint, so that a
 * result is given back only while the caller's fingerprint equals the stored one. Load replaces
 * the in-memory map with what the file holds, so it belongs before the first Remember. Find and
 * Remember touch only that map; Save prunes it and writes it out. changed_ ties them together: it
 * is set when the map departs from the file and cleared by Load or a successful write.
 */
#include "sample-host/anchor_cache.h"

#include <cpprest/json.h>
#include <openssl/evp.h>

#include <system_error>
#include <utility>

#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/html_reader.h"

namespace vzhost {

namespace fs = std::filesystem;
using web::json::value;

namespace {

// Bumped whenever what an entry holds, or how it is found, changes; the
// program's version is checked too, since a later editor may read anchors
// differently.
constexpr int kFormat = 2;

std::wstring Wide(const fs::path& path) { return fw::FromUtf8(path.string()); }

// The set's order fixes the order of the list, so equal sets give the same text.
value IdList(const std::set<std::wstring>& ids) {
  value list = value::array(ids.size());
  std::size_t i = 0;
  for (const std::wstring& id : ids) list[i++] = value::string(fw::ToUtf8(id));
  return list;
}

// On false, ids may already hold the entries before the bad one, so the caller must discard it. An
// empty list is valid.
bool ReadIds(const value& list, std::set<std::wstring>* ids) {
  if (!list.is_array()) return false;
  for (const value& id : list.as_array()) {
    if (!id.is_string()) return false;
    ids->insert(fw::FromUtf8(id.as_string()));
  }
  return true;
}

// Only the two causes tested below are accepted, so the cast cannot yield another value from a
// damaged file.
bool ReadUnplaced(const value& map, DocumentAnchors* anchors) {
  if (!map.is_object()) return false;
  for (const auto& member : map.as_object()) {
    const value& why = member.second;
    if (!why.is_integer()) return false;
    const int cause = why.as_integer();
    if (cause != static_cast<int>(Unplaced::kBadPosition) &&
        cause != static_cast<int>(Unplaced::kLost)) {
      return false;
    }
    anchors->unplaced.emplace(member.first, static_cast<Unplaced>(cause));
  }
  return true;
}

// Whether every id survives the trip through the file's UTF-8 unchanged (a
// lone surrogate would not, and could then match another id).
bool StoresExactly(const std::set<std::wstring>& ids) {
  for (const std::wstring& id : ids) {
    if (fw::FromUtf8(fw::ToUtf8(id)) != id) return false;
  }
  return true;
}

// A link in the cache file's place is neither read nor written through: the
// write would replace whatever file it leads to.
bool IsLink(const fs::path& path) {
  // symlink_status looks at the path itself, not at its target. A missing file gives false, so a
  // first Save can create it.
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

}  // namespace

AnchorCache::AnchorCache(fs::path file) : file_(std::move(file)) {}

void AnchorCache::Load() {
  // Clearing first means each early return below leaves an empty cache with nothing to save; the
  // rejected file stays on disk until a later change is saved.
  entries_.clear();
  changed_ = false;
  std::string text;
  value root;
  if (IsLink(file_) || !CHtmlFileEx::ReadFile(Wide(file_), &text) || !fw::ParseJson(text, &root) ||
      !root.is_object()) {
    return;
  }
  // An absent member becomes a null value, which fails the type tests below, whereas at() would
  // throw.
  const value format = root.has_field("format") ? root.at("format") : value();
  const value program = root.has_field("program") ? root.at("program") : value();
  if (!format.is_integer() || format.as_integer() != kFormat || !program.is_string() ||
      program.as_string() != VZ_VERSION || !root.has_field("documents") ||
      !root.at("documents").is_object()) {
    return;
  }
  // Entries gather in a local map and move to entries_ only after the last one is read, so damage
  // halfway leaves no partial cache.
  std::map<std::string, Entry> entries;
  for (const auto& member : root.at("documents").as_object()) {
    const value& entry = member.second;
    Entry read;
    if (!entry.is_object() || !entry.has_field("key") || !entry.at("key").is_string() ||
        !entry.has_field("anchored") || !ReadIds(entry.at("anchored"), &read.anchors.anchored) ||
        !entry.has_field("placed") || !ReadIds(entry.at("placed"), &read.anchors.placed)) {
      return;  // damaged: none of it is trusted
    }
    if (!entry.has_field("reference") || !entry.at("reference").is_string() ||
        !entry.has_field("unplaced") || !ReadUnplaced(entry.at("unplaced"), &read.anchors)) {
      return;
    }
    read.anchors.reference = entry.at("reference").as_string();
    read.fingerprint = entry.at("key").as_string();
    entries.emplace(member.first, std::move(read));
  }
  entries_ = std::move(entries);
}

// True means written or nothing to write. After a failed write changed_ stays set, so the next
// call tries again.
bool AnchorCache::Save(const fs::path& folder) {
  // An entry whose document is no longer a regular file under folder is dropped. A failed check
  // counts as gone too, which costs only the stored result. erase returns the next position, so
  // the iterator advances just once.
  for (auto it = entries_.begin(); it != entries_.end();) {
    std::error_code ec;
    if (fs::is_regular_file(folder / it->first, ec)) {
      ++it;
    } else {
      it = entries_.erase(it);
      changed_ = true;
    }
  }
  if (!changed_) return true;
  if (!changed_) return true;
  if (IsLink(file_)) return false;
  value documents = value::object();
  for (const auto& [relative, entry] : entries_) {
    value item = value::object();
    item["key"] = value::string(entry.fingerprint);
    item["anchored"] = IdList(entry.anchors.anchored);
    item["placed"] = IdList(entry.anchors.placed);
    item["reference"] = value::string(entry.anchors.reference);
    value unplaced = value::object();
    for (const auto& [key, why] : entry.anchors.unplaced) {
      unplaced[key] = value::number(static_cast<int>(why));
    }
    item["unplaced"] = std::move(unplaced);
    documents[relative] = std::move(item);
  }
  value root = value::object();
  root["format"] = value::number(kFormat);
  root["program"] = value::string(VZ_VERSION);
  root["documents"] = std::move(documents);
  if (!CHtmlFileEx::WriteFileAtomically(Wide(file_), root.serialize())) return false;
  changed_ = false;
  return true;
}

// The byte count, a colon, then the SHA-256 digest in lower-case hex: three bytes give "3:" and 64
// digits, a digest byte 0xBA becoming "ba". Empty input still gives a non-empty key, so an empty
// result means only that hashing failed.
std::string AnchorCache::Fingerprint(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return std::string();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key = std::to_string(bytes.size()) + ":";
  for (unsigned int i = 0; i < length; ++i) {
    key.push_back(kHex[digest[i] >> 4]);
    key.push_back(kHex[digest[i] & 0xF]);
  }
  return key;
}

// Joins the id with both ends of the range: id an-4 from {0, 0} offset 0 to {0, 0} offset 3 gives
// "an-4|0,0,:0|0,0,:3". The comma after each step keeps {1, 2} apart from {12}. Empty when the id
// would not survive UTF-8.
std::string AnchorCache::AnnotationKey(const rs::Annotation& annotation) {
  if (!StoresExactly({annotation.id})) return std::string();
  std::string key = fw::ToUtf8(annotation.id);
  auto add = [&key](const std::vector<std::int32_t>& data, std::int32_t offset) {
    key += '|';
    for (std::int32_t step : data) key += std::to_string(step) + ",";
    key += ":" + std::to_string(offset);
  };
  add(annotation.startData, annotation.startOffset);
  add(annotation.endData, annotation.endOffset);
  return key;
}

// The pointer leads into entries_, so use it before the next Load, Save or Remember, which may
// drop or overwrite the entry.
const DocumentAnchors* AnchorCache::Find(const std::string& relative,
                                         const std::string& fingerprint) const {
  // Load accepts an empty stored key; this test keeps a failed hash from matching it.
  if (fingerprint.empty()) return nullptr;
  const auto found = entries_.find(relative);
  if (found == entries_.end() || found->second.fingerprint != fingerprint) return nullptr;
  return &found->second.anchors;
}

void AnchorCache::Remember(const std::string& relative, const std::string& fingerprint,
                           DocumentAnchors anchors) {
  const auto found = entries_.find(relative);
  // A result that cannot be stored also removes the older entry for that document.
  if (fingerprint.empty() || !StoresExactly(anchors.anchored) || !StoresExactly(anchors.placed)) {
    if (found != entries_.end()) {
      entries_.erase(found);
      changed_ = true;
    }
    return;
  }
  // An identical result leaves changed_ alone, which spares Save a rewrite.
  if (found != entries_.end() && found->second.fingerprint == fingerprint &&
      found->second.anchors.anchored == anchors.anchored &&
      found->second.anchors.placed == anchors.placed &&
      found->second.anchors.reference == anchors.reference &&
      found->second.anchors.unplaced == anchors.unplaced) {
    return;
  }
  entries_[relative] = Entry{fingerprint, std::move(anchors)};
  changed_ = true;
}

}  // namespace vzhost
