// The reviewer credential digests of SqliteStorage: the table of schema
// migration 2, one row per kept digest.
#include <sqlite3.h>

#include <memory>

#include "sqlite_storage.h"

namespace vz {
namespace service {

namespace {

// Lets Stmt finalize its statement on each return path of the methods below.
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

// Yields an empty Stmt when the SQL cannot be compiled, so callers test it before binding.
Stmt Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return Stmt();
  return Stmt(s);
}

// Positions count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so text need not outlive
// the call.
void BindText(sqlite3_stmt* s, int at, const std::string& text) {
  sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Positions count from 0 here, unlike in BindText. A NULL column becomes an empty string, and
// taking the length from SQLite keeps embedded NULs.
std::string Column(sqlite3_stmt* s, int at) {
  const unsigned char* text = sqlite3_column_text(s, at);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(s, at)))
              : std::string();
}

}  // namespace

// The digest is the primary key, so adding a known digest replaces its row, reviewer and review
// included.
bool SqliteStorage::Add(const CredentialRecord& record) {
  Stmt s = Prepare(db_,
                   "INSERT OR REPLACE INTO reviewer_credentials (digest, reviewer_id, review_id) "
                   "VALUES (?, ?, ?)");
  if (!s) return false;
  BindText(s.get(), 1, record.digest);
  BindText(s.get(), 2, record.reviewer_id);
  BindText(s.get(), 3, record.review_id);
  return sqlite3_step(s.get()) == SQLITE_DONE;
}

// Answers nullopt both for an unknown digest and for a failed query. The key allows at most one
// row, so a single step is enough.
std::optional<CredentialRecord> SqliteStorage::Find(const std::string& digest) const {
  Stmt s = Prepare(db_,
                   "SELECT digest, reviewer_id, review_id FROM reviewer_credentials "
                   "WHERE digest = ?");
  if (!s) return std::nullopt;
  BindText(s.get(), 1, digest);
  if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
  return CredentialRecord{Column(s.get(), 0), Column(s.get(), 1), Column(s.get(), 2)};
}

void SqliteStorage::Clear() {
  Stmt s = Prepare(db_, "DELETE FROM reviewer_credentials");
  if (s) sqlite3_step(s.get());
}

std::vector<CredentialRecord> SqliteStorage::All() const {
  std::vector<CredentialRecord> all;
  Stmt s = Prepare(db_,
                   "SELECT digest, reviewer_id, review_id FROM reviewer_credentials "
                   "ORDER BY digest");
  while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
    // Column copies the text, because the next step invalidates SQLite's own pointers.
    all.push_back({Column(s.get(), 0), Column(s.get(), 1), Column(s.get(), 2)});
  }
  return all;
}

}  // namespace service
}  // namespace vz
