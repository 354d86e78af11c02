// The local service's storage interface: the state as rows of a few kinds
// (JSON documents keyed by id, file versions as bytes), loaded once at start
// and changed by one atomic batch per operation. The service knows only this
// interface; SqliteStorage is the engine behind it today, and a server
// engine can take its place without the rest of the service noticing.
#ifndef VZ_SERVICE_STORAGE_H_
#define VZ_SERVICE_STORAGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vz {
namespace service {

// A JSON document of one kind: its id, the id of the document it belongs to
// (a review item's review, an annotation's review item, a comment's
// annotation; empty otherwise), its place among its siblings and its text.
struct StoredDoc {
  std::string id;
  std::string parent;
  std::int64_t seq = 0;
  std::string json;
};

// One stored version of an uploaded file. In a load result `bytes` is left
// empty: contents are read on demand with Storage::ReadFile.
struct StoredFile {
  std::string key;
  std::int64_t version = 0;
  std::string content_type;
  std::string bytes;
};

// An answered request with an idempotency key.
struct StoredIdempotency {
  std::string key;
  std::string annotation_id;
  std::string text;
  std::string reply_json;
};

// Rows of the state: the whole state when loaded, the rows an operation wrote
// when applied (documents and settings replace the row with the same id).
struct StateRows {
  std::vector<std::pair<std::string, std::string>> settings;  // name, JSON text
  std::vector<StoredDoc> reviews;
  std::vector<StoredDoc> items;        // without their annotations
  std::vector<StoredDoc> annotations;  // without their comments
  std::vector<StoredDoc> comments;
  std::vector<StoredDoc> carts;
  std::vector<std::string> carts_removed;
  std::vector<std::string> checked_out;  // item ids checked out
  std::vector<std::string> checked_in;   // item ids no longer checked out
  std::vector<StoredIdempotency> idempotency;
  std::vector<StoredFile> files;
  bool empty() const {
    return settings.empty() && reviews.empty() && items.empty() && annotations.empty() &&
           comments.empty() && carts.empty() && carts_removed.empty() && checked_out.empty() &&
           checked_in.empty() && idempotency.empty() && files.empty();
  }
};

class Storage {
 public:
  virtual ~Storage() = default;
  // Every row, in sibling order; file versions without their bytes.
  virtual bool Load(StateRows* rows, std::string* error) = 0;
  // Writes all rows in one transaction: afterwards either all of them are
  // durable or none is.
  virtual bool Apply(const StateRows& rows, std::string* error) = 0;
  // The bytes of one file version; nullopt with *error set when unknown or
  // unreadable.
  virtual std::optional<std::string> ReadFile(const std::string& key, std::int64_t version,
                                              std::string* error) = 0;
};

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_STORAGE_H_
