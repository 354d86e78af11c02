// Storage in one SQLite database file: WAL journal, every Apply one
// transaction flushed to disk before it returns, file contents as blobs, and
// a schema versioned by numbered migrations (PRAGMA user_version). While a
// service holds the file open no second one can open it.
#ifndef VZ_SERVICE_SQLITE_STORAGE_H_
#define VZ_SERVICE_SQLITE_STORAGE_H_

#include <memory>
#include <string>

#include "reviewer_credentials.h"
#include "storage.h"

struct sqlite3;

namespace vz {
namespace service {

class SqliteStorage : public Storage, public CredentialDigests {
 public:
  // The schema version this build writes; a database of a later version is
  // refused rather than changed.
  static int SchemaVersion();

  // Opens (creating it, private to its owner, when missing) the database at
  // path, or an in-memory database for ":memory:", and brings its schema up
  // to date. `exclusive`: fail when another service holds the file; keep it
  // held until destruction. Null with *error set on failure.
  static std::unique_ptr<SqliteStorage> Open(const std::string& path, bool exclusive,
                                             std::string* error);
  // True when the file at path begins with the SQLite database header.
  static bool LooksLikeDatabase(const std::string& path);

  ~SqliteStorage() override;
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  bool Load(StateRows* rows, std::string* error) override;
  bool Apply(const StateRows& rows, std::string* error) override;
  std::optional<std::string> ReadFile(const std::string& key, std::int64_t version,
                                      std::string* error) override;

  // Reviewer credential digests (sqlite_credential_digests.cc); each change
  // is its own transaction.
  bool Add(const CredentialRecord& record) override;
  std::optional<CredentialRecord> Find(const std::string& digest) const override;
  void Clear() override;
  std::vector<CredentialRecord> All() const override;

 private:
  SqliteStorage(sqlite3* db, int lock_fd);
  bool Migrate(std::string* error);

  sqlite3* db_;
  int lock_fd_;
};

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_SQLITE_STORAGE_H_
