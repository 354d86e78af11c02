/*
 * Opens a SQLite file, brings its schema up to date, and then loads and changes the service's
 * state through one connection. Open prepares the file, takes the optional lock, connects and runs
 * Migrate before handing out an object, so Load, Apply and ReadFile can rely on the current
 * tables. Statement wraps prepared SQL for them, while LoadDocs, WriteDocs and WriteIds handle the
 * repeated row shapes. Apply groups its writes in one transaction and rolls back on failure. Load
 * leaves file contents out, and ReadFile fetches them by key and version.
 */
#include "sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/framework/file_system.h"

namespace vz {
namespace service {

namespace {

// Migration N (1-based) brings a database of schema version N-1 to N. Append
// new migrations at the end; never change one that has shipped.
const char* const kMigrations[] = {
    // 1: the first schema.
    "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE reviews (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE review_items (id TEXT PRIMARY KEY, review_id TEXT NOT NULL,"
    "  seq INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE annotations (id TEXT PRIMARY KEY, review_item_id TEXT NOT NULL,"
    "  seq INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE comments (id TEXT PRIMARY KEY, annotation_id TEXT NOT NULL,"
    "  seq INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE carts (id TEXT PRIMARY KEY, body TEXT NOT NULL);"
    "CREATE TABLE checked_out (review_item_id TEXT PRIMARY KEY);"
    "CREATE TABLE idempotency (key TEXT PRIMARY KEY, annotation_id TEXT NOT NULL,"
    "  text TEXT NOT NULL, reply TEXT NOT NULL);"
    "CREATE TABLE file_versions (key TEXT NOT NULL, version INTEGER NOT NULL,"
    "  content_type TEXT NOT NULL, content BLOB NOT NULL, PRIMARY KEY (key, version));",
    // 2: the digests of reviewers' credentials (never the credentials).
    "CREATE TABLE reviewer_credentials (digest TEXT PRIMARY KEY, reviewer_id TEXT NOT NULL,"
    "  review_id TEXT NOT NULL);",
};

// Longest wait, in milliseconds, for another connection's lock before a statement fails as busy.
constexpr int kBusyTimeoutMs = 1000;
// The array holds 15 characters plus the terminating NUL, so sizeof gives the 16 bytes that
// LooksLikeDatabase reads and compares.
constexpr char kHeader[] = "SQLite format 3";  // followed by a NUL in the file

struct Finalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// A prepared statement; Bind* take 1-based positions.
class Statement {
 public:
  // A failed prepare leaves stmt_ null, so callers check ok() before binding or stepping. The
  // reason stays with the connection, where Why can fetch it.
  Statement(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) stmt_.reset(s);
  }
  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_.get(); }
  // SQLITE_TRANSIENT has SQLite copy the bytes, so the argument may be gone before the statement
  // runs.
  void Text(int at, const std::string& text) {
    sqlite3_bind_text(stmt_.get(), at, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void Blob(int at, const std::string& bytes) {
    // A zero-length blob still binds as a blob (not NULL) with this pointer.
    static const char kEmpty = 0;
    // An empty string must not end up as NULL here: file_versions.content is NOT NULL, and the
    // insert of an empty file would be refused.
    sqlite3_bind_blob(stmt_.get(), at, bytes.empty() ? &kEmpty : bytes.data(),
                      static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  void Int(int at, std::int64_t n) { sqlite3_bind_int64(stmt_.get(), at, n); }
  // Runs a statement that returns no rows, ready to be bound again after.
  bool Run() {
    // The result is kept before the reset, which makes the statement reusable. Clearing the
    // bindings keeps one row's values from leaking into the next.
    const int rc = sqlite3_step(stmt_.get());
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
    return rc == SQLITE_DONE;
  }
  // Unlike Run, this leaves the statement on its row so that the Column methods can read it. Their
  // columns count from 0, while bind positions count from 1.
  int Step() { return sqlite3_step(stmt_.get()); }
  std::string ColumnText(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its byte count.
    const int n = sqlite3_column_bytes(stmt_.get(), col);
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
  }
  std::string ColumnBlob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_.get(), col));
    const int n = sqlite3_column_bytes(stmt_.get(), col);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both become an
    // empty string. ReadFile therefore tells an empty file from a missing one by the step result,
    // not by the bytes.
    return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
  }
  std::int64_t ColumnInt(int col) const { return sqlite3_column_int64(stmt_.get(), col); }

 private:
  // Finalizes the statement when the Statement goes out of scope. A statement left alive would
  // make sqlite3_close_v2 put off the real close of the connection.
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// The text describes the latest failed call on this connection, so it has to be fetched before
// another call replaces it. A null db means that SQLite could not even allocate the handle.
std::string Why(sqlite3* db, const std::string& what) {
  return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

// Runs a script of one or more statements and stops at the first that fails, which can leave a
// transaction open for the caller to roll back. Result rows are dropped, and *error is written
// only on failure.
bool Exec(sqlite3* db, const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = std::string("database statement failed: ") + (message ? message : "unknown error");
  // SQLite allocated the message, so SQLite must free it, after the text has been copied into
  // *error. Freeing null does nothing.
  sqlite3_free(message);
  return false;
}

// Loads the rows of one document table into *out, in sibling order.
bool LoadDocs(sqlite3* db, const char* sql, bool has_parent, std::vector<StoredDoc>* out,
              std::string* error) {
  // The query must select id, then the parent if has_parent is set, then seq and body, because the
  // columns are read by position. With a parent, seq is column 2 and body column 3; without one
  // they are 1 and 2.
  Statement s(db, sql);
  if (!s.ok()) {
    *error = Why(db, "cannot read the database");
    return false;
  }
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    StoredDoc d;
    d.id = s.ColumnText(0);
    if (has_parent) {
      d.parent = s.ColumnText(1);
      d.seq = s.ColumnInt(2);
      d.json = s.ColumnText(3);
    } else {
      d.seq = s.ColumnInt(1);
      d.json = s.ColumnText(2);
    }
    out->push_back(std::move(d));
  }
  // The loop also ends on an error, and only SQLITE_DONE means that the rows were complete. Rows
  // already appended stay in *out; Load discards them by not handing its result over.
  if (rc != SQLITE_DONE) {
    *error = Why(db, "cannot read the database");
    return false;
  }
  return true;
}

// Upserts documents with one prepared statement.
bool WriteDocs(sqlite3* db, const char* sql, bool has_parent, const std::vector<StoredDoc>& docs) {
  // Without documents nothing is prepared, so a kind that an operation did not touch costs
  // nothing.
  if (docs.empty()) return true;
  Statement s(db, sql);
  if (!s.ok()) return false;
  for (const StoredDoc& d : docs) {
    s.Text(1, d.id);
    if (has_parent) {
      s.Text(2, d.parent);
      s.Int(3, d.seq);
      s.Text(4, d.json);
    } else {
      s.Int(2, d.seq);
      s.Text(3, d.json);
    }
    // Stops at the first failed row. Rows already written are undone by the rollback in Apply, so
    // this must run inside its transaction.
    if (!s.Run()) return false;
  }
  return true;
}

// Runs a statement with a single parameter once per id; Apply uses it for deletions and for
// marking items as checked out.
bool WriteIds(sqlite3* db, const char* sql, const std::vector<std::string>& ids) {
  if (ids.empty()) return true;
  Statement s(db, sql);
  if (!s.ok()) return false;
  for (const std::string& id : ids) {
    s.Text(1, id);
    if (!s.Run()) return false;
  }
  return true;
}

// Creates a missing database file private to its owner (SQLite gives its
// journal files the same permissions), after removing journal files that a
// database deleted by hand may have left: they belong to no database now and
// would otherwise be replayed into the new one.
bool CreatePrivateFile(const std::string& path, std::string* error) {
  const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
  fw::FileSystem::Info info;
  const int looked = fs->Stat(path, true, &info);
  // An existing file is left as it is, with its permissions and its journal files, which may hold
  // commits not yet copied into the database.
  if (looked == 0) return true;
  if (looked != ENOENT) {
    *error = "cannot read the data file " + path + ": " + std::strerror(looked);
    return false;
  }
  fs->Remove(path + "-wal");
  fs->Remove(path + "-shm");
  int fd = -1;
  // O_EXCL makes the creation fail with EEXIST if the file appeared after the Stat. That is
  // accepted below, and the file is then opened like any existing one.
  const int created = fs->OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600, &fd);
  if (created != 0 && created != EEXIST) {
    *error = "cannot create the data file " + path + ": " + std::strerror(created);
    return false;
  }
  // The file stays empty, which SQLite treats as a new database.
  if (created == 0) ::close(fd);
  return true;
}

}  // namespace

// Counts the entries of kMigrations, so appending a migration raises the version by itself. Two
// entries give version 2.
int SqliteStorage::SchemaVersion() {
  return static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
}

bool SqliteStorage::LooksLikeDatabase(const std::string& path) {
  int fd = -1;
  // O_NONBLOCK keeps a FIFO under the name from blocking the open.
  if (fw::CurrentFileSystem()->OpenFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, &fd) != 0) {
    return false;
  }
  char head[sizeof kHeader] = {};
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so it repeats until 16 have arrived. A signal
  // only retries; end of file or another error ends the loop.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file shorter than the header is no match. That includes an empty file, although Open would
  // accept it as a new database.
  return got == sizeof head && std::memcmp(head, kHeader, sizeof head) == 0;
}

// Takes ownership of both handles; lock_fd is -1 when no lock is held.
SqliteStorage::SqliteStorage(sqlite3* db, int lock_fd) : db_(db), lock_fd_(lock_fd) {}

SqliteStorage::~SqliteStorage() {
  // Closing the last connection checkpoints the WAL into the database and
  // removes the journal files. The lock goes only after that.
  sqlite3_close_v2(db_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::unique_ptr<SqliteStorage> SqliteStorage::Open(const std::string& path, bool exclusive,
                                                   std::string* error) {
  // An in-memory database has no file to create or lock, so `exclusive` has no effect on it.
  const bool memory = path == ":memory:";
  if (!memory && !CreatePrivateFile(path, error)) return nullptr;
  int lock_fd = -1;
  if (!memory && exclusive) {
    // flock is independent of the POSIX record locks SQLite takes, and the
    // descriptor stays open until the database is closed, so closing it can
    // never drop SQLite's locks.
    const std::shared_ptr<fw::FileSystem> fs = fw::CurrentFileSystem();
    if (const int opened = fs->OpenFile(path, O_RDONLY, 0, &lock_fd)) {
      *error = "cannot open the data file " + path + ": " + std::strerror(opened);
      return nullptr;
    }
    // The lock is taken before SQLite opens the file, so a second service is turned away before it
    // could migrate anything. No object owns the descriptor yet, hence the explicit close on
    // failure.
    if (fs->TryLock(lock_fd) != 0) {
      ::close(lock_fd);
      *error = "the data file " + path + " is in use by another service";
      return nullptr;
    }
  }
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX turns off SQLite's locking around the connection, so two threads must not
  // use this object at the same time.
  const int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Built before rc is checked, because SQLite usually returns a handle even when opening fails.
  // From here on the destructor releases the connection and the lock on each return.
  std::unique_ptr<SqliteStorage> storage(new SqliteStorage(db, lock_fd));
  if (rc != SQLITE_OK) {
    *error = Why(db, "cannot open the data file " + path);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  if (!storage->Migrate(error)) {
    *error += " (" + path + ")";
    return nullptr;
  }
  return storage;
}

bool SqliteStorage::Migrate(std::string* error) {
  // The lambda's scope finalizes both queries before the journal mode changes. They stop on a row
  // without being reset, and SQLite refuses to switch to WAL while another statement is active.
  const std::int64_t current = [&]() -> std::int64_t {
    // Reading the version reads the file's header: a file that is no
    // database fails here, before anything is written to it.
    Statement version(db_, "PRAGMA user_version");
    if (!version.ok() || version.Step() != SQLITE_ROW) {
      *error = Why(db_, "the data file is not a readable database");
      return -1;
    }
    const std::int64_t found = version.ColumnInt(0);
    if (found > SchemaVersion()) {
      *error = "the data file was written by a later version of the service (schema " +
               std::to_string(found) + ")";
      return -1;
    }
    // A database of ours has the settings table, a new one no table at all;
    // anything else is refused rather than written into.
    Statement probe(
        db_, found > 0 ? "SELECT count(*) FROM settings" : "SELECT count(*) FROM sqlite_master");
    // With version 0 the count must be 0, so a file with tables but no version is refused. With a
    // higher version the query itself fails if there is no settings table.
    if (!probe.ok() || probe.Step() != SQLITE_ROW || (found == 0 && probe.ColumnInt(0) != 0)) {
      *error = "the data file is a database of another program";
      return -1;
    }
    return found;
  }();
  if (current < 0) return false;
  // The journal mode is written into the file: only a database found to be
  // ours (or empty) gets it.
  if (!Exec(db_, "PRAGMA journal_mode=WAL", error) ||
      !Exec(db_, "PRAGMA synchronous=FULL", error)) {
    return false;
  }
  // Version v is also the index of the next migration. A new database starts at 0 and runs
  // kMigrations[0] and then kMigrations[1]; one at version 1 runs only the second.
  for (std::int64_t v = current; v < SchemaVersion(); ++v) {
    // The version number changes in the same transaction as the tables, so an interrupted
    // migration leaves the previous schema with its matching version, and the next Open starts
    // there again.
    const std::string script = std::string("BEGIN IMMEDIATE;") + kMigrations[v] +
                               "PRAGMA user_version=" + std::to_string(v + 1) + ";COMMIT;";
    if (!Exec(db_, script.c_str(), error)) {
      // The rollback's own error is dropped so that *error keeps the reason for the failure. If
      // BEGIN itself failed there is nothing to roll back.
      std::string ignored;
      Exec(db_, "ROLLBACK", &ignored);
      return false;
    }
  }
  return true;
}

bool SqliteStorage::Load(StateRows* rows, std::string* error) {
  // Filled aside and moved into *rows at the end, so a failed load leaves the caller's rows
  // untouched.
  StateRows out;
  {
    Statement s(db_, "SELECT name, value FROM settings ORDER BY name");
    if (!s.ok()) {
      *error = Why(db_, "cannot read the database");
      return false;
    }
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
      out.settings.emplace_back(s.ColumnText(0), s.ColumnText(1));
    if (rc != SQLITE_DONE) {
      *error = Why(db_, "cannot read the database");
      return false;
    }
  }
  if (!LoadDocs(db_, "SELECT id, seq, body FROM reviews ORDER BY seq", false, &out.reviews,
                error) ||
      !LoadDocs(db_, "SELECT id, review_id, seq, body FROM review_items ORDER BY seq", true,
                &out.items, error) ||
      !LoadDocs(db_,
                "SELECT id, review_item_id, seq, body FROM annotations "
                "ORDER BY review_item_id, seq",
                true, &out.annotations, error) ||
      !LoadDocs(db_,
                "SELECT id, annotation_id, seq, body FROM comments ORDER BY annotation_id, seq",
                true, &out.comments, error) ||
      !LoadDocs(db_, "SELECT id, rowid, body FROM carts ORDER BY rowid", false, &out.carts,
                error)) {
    return false;
  }
  {
    Statement s(db_, "SELECT review_item_id FROM checked_out ORDER BY review_item_id");
    if (!s.ok()) {
      *error = Why(db_, "cannot read the database");
      return false;
    }
    while (s.Step() == SQLITE_ROW) out.checked_out.push_back(s.ColumnText(0));
  }
  {
    Statement s(db_, "SELECT key, annotation_id, text, reply FROM idempotency ORDER BY key");
    if (!s.ok()) {
      *error = Why(db_, "cannot read the database");
      return false;
    }
    while (s.Step() == SQLITE_ROW) {
      out.idempotency.push_back(
          StoredIdempotency{s.ColumnText(0), s.ColumnText(1), s.ColumnText(2), s.ColumnText(3)});
    }
  }
  {
    Statement s(db_, "SELECT key, version, content_type FROM file_versions ORDER BY key, version");
    if (!s.ok()) {
      *error = Why(db_, "cannot read the database");
      return false;
    }
    while (s.Step() == SQLITE_ROW) {
      // The bytes stay empty and the query does not select the content, which keeps stored files
      // out of memory until ReadFile asks for one.
      out.files.push_back(StoredFile{s.ColumnText(0), s.ColumnInt(1), s.ColumnText(2), ""});
    }
  }
  *rows = std::move(out);
  return true;
}

bool SqliteStorage::Apply(const StateRows& rows, std::string* error) {
  if (rows.empty()) return true;
  // IMMEDIATE takes the write lock at once, so a competing writer is met here, before any row is
  // written, and not halfway through the batch.
  if (!Exec(db_, "BEGIN IMMEDIATE", error)) return false;
  bool ok = true;
  if (!rows.settings.empty()) {
    Statement s(db_, "INSERT OR REPLACE INTO settings (name, value) VALUES (?, ?)");
    ok = s.ok();
    for (const auto& [name, json] : rows.settings) {
      if (!ok) break;
      s.Text(1, name);
      s.Text(2, json);
      ok = s.Run();
    }
  }
  // The && chain stops at the first failure, and ok carries it past the remaining steps to the
  // rollback.
  ok = ok &&
       WriteDocs(db_, "INSERT OR REPLACE INTO reviews (id, seq, body) VALUES (?, ?, ?)", false,
                 rows.reviews) &&
       WriteDocs(db_,
                 "INSERT OR REPLACE INTO review_items (id, review_id, seq, body) "
                 "VALUES (?, ?, ?, ?)",
                 true, rows.items) &&
       WriteDocs(db_,
                 "INSERT OR REPLACE INTO annotations (id, review_item_id, seq, body) "
                 "VALUES (?, ?, ?, ?)",
                 true, rows.annotations) &&
       WriteDocs(db_,
                 "INSERT OR REPLACE INTO comments (id, annotation_id, seq, body) "
                 "VALUES (?, ?, ?, ?)",
                 true, rows.comments) &&
       WriteIds(db_, "DELETE FROM carts WHERE id = ?", rows.carts_removed);
  if (ok && !rows.carts.empty()) {
    // Carts are loaded in rowid order and their seq is not stored. An update in place keeps the
    // rowid, whereas INSERT OR REPLACE would assign a new one: with carts 1, 2 and 3, changing the
    // first would move it to 4, the end. Removals run earlier, so a cart in both lists is inserted
    // anew.
    Statement s(db_,
                "INSERT INTO carts (id, body) VALUES (?, ?) "
                "ON CONFLICT (id) DO UPDATE SET body = excluded.body");
    ok = s.ok();
    for (const StoredDoc& d : rows.carts) {
      if (!ok) break;
      s.Text(1, d.id);
      s.Text(2, d.json);
      ok = s.Run();
    }
  }
  // Check-ins run after check-outs, so an item listed in both ends up checked in. IGNORE lets an
  // item already checked out be marked again.
  ok = ok &&
       WriteIds(db_, "INSERT OR IGNORE INTO checked_out (review_item_id) VALUES (?)",
                rows.checked_out) &&
       WriteIds(db_, "DELETE FROM checked_out WHERE review_item_id = ?", rows.checked_in);
  if (ok && !rows.idempotency.empty()) {
    Statement s(db_,
                "INSERT OR REPLACE INTO idempotency (key, annotation_id, text, reply) "
                "VALUES (?, ?, ?, ?)");
    ok = s.ok();
    for (const StoredIdempotency& r : rows.idempotency) {
      if (!ok) break;
      s.Text(1, r.key);
      s.Text(2, r.annotation_id);
      s.Text(3, r.text);
      s.Text(4, r.reply_json);
      ok = s.Run();
    }
  }
  if (ok && !rows.files.empty()) {
    // A plain INSERT: a key and version already stored violate the primary key and fail the whole
    // batch, so a stored version is not overwritten.
    Statement s(db_,
                "INSERT INTO file_versions (key, version, content_type, content) "
                "VALUES (?, ?, ?, ?)");
    ok = s.ok();
    for (const StoredFile& f : rows.files) {
      if (!ok) break;
      s.Text(1, f.key);
      s.Int(2, f.version);
      s.Text(3, f.content_type);
      s.Blob(4, f.bytes);
      ok = s.Run();
    }
  }
  if (ok) ok = Exec(db_, "COMMIT", error);
  if (!ok) {
    // A failed COMMIT has already filled *error, while a failed row write has not. The message
    // must be fetched before the ROLLBACK, which would replace it.
    if (error->empty()) *error = Why(db_, "cannot write the database");
    std::string ignored;
    Exec(db_, "ROLLBACK", &ignored);
  }
  return ok;
}

std::optional<std::string> SqliteStorage::ReadFile(const std::string& key, std::int64_t version,
                                                   std::string* error) {
  Statement s(db_, "SELECT content FROM file_versions WHERE key = ? AND version = ?");
  if (!s.ok()) {
    *error = Why(db_, "cannot read the database");
    return std::nullopt;
  }
  s.Text(1, key);
  s.Int(2, version);
  // Key and version form the primary key, so there is at most one row. SQLITE_DONE at this first
  // step means no such version, and other codes are read errors.
  const int rc = s.Step();
  if (rc == SQLITE_ROW) return s.ColumnBlob(0);
  *error = rc == SQLITE_DONE ? "no such file version" : Why(db_, "cannot read the database");
  return std::nullopt;
}

}  // namespace service
}  // namespace vz
