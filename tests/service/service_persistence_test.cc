// The data file: a database loaded at start and written in one transaction
// per change before its reply, a JSON data file of earlier versions imported
// once, and a damaged file refused rather than overwritten.
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/framework/json_parse.h"
#include "service_fixture.h"
#include "service_state.h"
#include "sqlite_storage.h"

namespace vz {
namespace service {
namespace testing {
namespace {

using web::json::value;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "vz_service_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = ::mkdtemp(name.data()) ? name.data() : "";
  }
  ~TempFolder() {
    for (const std::string& f : Files()) ::unlink((path_ + "/" + f).c_str());
    ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PersistenceTest : public ServiceTest {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  ServiceOptions WithData() {
    ServiceOptions o;
    o.data_file = data_file_;
    return o;
  }
  TempFolder folder_;
  const std::string data_file_ = folder_.path() + "/state.json";
};

TEST_F(PersistenceTest, RestartFromTheDataFileKeepsEverything) {
  StartService(WithData());
  auto [review_id, item_id] = SeedOneItem("<p>one</p>");
  const std::string ann = AddAnnotation(item_id, "remove");
  ASSERT_EQ(service_->AddReply(ann, "reviewer says").status, 201u);
  CallOptions keyed;
  keyed.headers = {{"Idempotency-Key", "reply-77"}};
  value body = value::object();
  body["text"] = value::string("author says");
  HttpResult first = Send("POST", "/api/v1/annotations/" + ann + "/comments", body, keyed);
  ASSERT_EQ(first.status, 200u);
  ASSERT_EQ(Send("POST", "/api/v1/review-items/" + item_id + "/checkout").status, 200u);
  ASSERT_EQ(service_->SeedFile("up/img.png", std::string("\x89PNG\0\x01", 6), "image/png").status,
            200u);
  const value items_before = service_->review_items();
  const value reviews_before = service_->reviews();
  service_->Stop();

  // The file is the only thing in the folder (no temporary left), private to
  // its owner, and free of the token.
  EXPECT_EQ(folder_.Files(), std::vector<std::string>{"state.json"});
  struct stat st {};
  ASSERT_EQ(::stat(data_file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(ReadAll(data_file_).find(kToken), std::string::npos);

  StartService(WithData());
  EXPECT_EQ(service_->review_items(), items_before);
  EXPECT_EQ(service_->reviews(), reviews_before);
  EXPECT_TRUE(service_->checked_out(item_id));
  EXPECT_EQ(service_->file_bytes("up/img.png", 1), std::string("\x89PNG\0\x01", 6));
  EXPECT_EQ(service_->version_count("up/doc.html"), 1u);
  // The idempotency record survived: a retry after the restart adds nothing.
  HttpResult retried = Send("POST", "/api/v1/annotations/" + ann + "/comments", body, keyed);
  ASSERT_EQ(retried.status, 200u);
  EXPECT_EQ(retried.body, first.body);
  EXPECT_EQ(service_->annotation(ann).at("comments").size(), 2u);
  // New ids do not collide with loaded ones.
  const std::string second = AddAnnotation(item_id);
  EXPECT_NE(second, ann);
  EXPECT_EQ(service_->counts().annotations, 2u);
}

// The rows stored in the database at path, read through a second connection
// as another process (a backup, a crash inspection) would.
StateRows StoredRows(const std::string& path) {
  std::string error;
  std::unique_ptr<SqliteStorage> db = SqliteStorage::Open(path, false, &error);
  StateRows rows;
  EXPECT_TRUE(db && db->Load(&rows, &error)) << error;
  return rows;
}

TEST_F(PersistenceTest, EveryChangeIsOnDiskBeforeItsReply) {
  StartService(WithData());
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  value body = value::object();
  body["text"] = value::string("saved at once");
  HttpResult reply = Send("POST", "/api/v1/annotations/" + ann + "/comments", body);
  ASSERT_EQ(reply.status, 200u);
  // Read the database while the service still runs, as after a crash.
  const StateRows rows = StoredRows(data_file_);
  ASSERT_EQ(rows.comments.size(), 1u);
  EXPECT_EQ(rows.comments[0].parent, ann);
  EXPECT_EQ(Json(rows.comments[0].json), reply.body);
  ASSERT_EQ(rows.files.size(), 1u);
  // A reviewer reply writes its own rows only, not the documents around it.
  ASSERT_TRUE(service_->SeedFile("up/big.bin", std::string(1 << 20, 'x'), "x/y").ok());
  ASSERT_EQ(service_->AddReply(ann, "second").status, 201u);
  EXPECT_EQ(StoredRows(data_file_).comments.size(), 2u);
  EXPECT_EQ(service_->file_bytes("up/big.bin", 1), std::string(1 << 20, 'x'));
}

TEST_F(PersistenceTest, DamagedDataFileIsRefusedAndLeftAlone) {
  const std::string cases[] = {
      "{not json",
      "[]",
      R"({"format":99})",
      R"({"format":1,"org_id":"o","author":{},"reviewers":[],"reviews":[],
          "review_items":[{"id":"ri-1"}],"files":{},"carts":{},"checked_out":[],
          "idempotency":{},"next_id":3})",
      std::string("SQLite format 3\0\x10\x00\x01\x01 damaged beyond the header", 46),
      "\x89PNG not a data file at all",
  };
  for (const std::string& text : cases) {
    { std::ofstream(data_file_, std::ios::binary) << text; }
    ServiceOptions o = WithData();
    o.token = kToken;
    LocalService service(o);
    std::string error;
    EXPECT_FALSE(service.Start(&error)) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find(kToken), std::string::npos);
    EXPECT_EQ(ReadAll(data_file_), text);
  }
}

// Databases that are not ours, or of a later schema, are refused unchanged.
TEST_F(PersistenceTest, ForeignOrNewerDatabaseIsRefused) {
  const char* scripts[] = {
      "CREATE TABLE photos (id INTEGER PRIMARY KEY, name TEXT)",
      "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT); PRAGMA user_version = 999",
  };
  for (const char* script : scripts) {
    ::unlink(data_file_.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(data_file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, script, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::string before = ReadAll(data_file_);
    ServiceOptions o = WithData();
    o.token = kToken;
    LocalService service(o);
    std::string error;
    EXPECT_FALSE(service.Start(&error)) << script;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(ReadAll(data_file_) == before) << script;
  }
}

// A database of an earlier schema version is brought up to date in place at
// start, keeping its data.
TEST_F(PersistenceTest, EarlierSchemaIsMigratedKeepingTheData) {
  StartService(WithData());
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  service_->Stop();
  // Take the database back to schema 1: the tables of later migrations go.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(data_file_.c_str(), &db), SQLITE_OK);
  std::vector<std::string> later_tables;
  sqlite3_exec(
      db,
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('settings', "
      "'reviews', 'review_items', 'annotations', 'comments', 'carts', 'checked_out', "
      "'idempotency', 'file_versions')",
      [](void* out, int, char** values, char**) {
        static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
        return 0;
      },
      &later_tables, nullptr);
  for (const std::string& table : later_tables) {
    ASSERT_EQ(sqlite3_exec(db, ("DROP TABLE " + table).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  StartService(WithData());
  EXPECT_TRUE(service_->annotation(ann).is_object());
  EXPECT_EQ(service_->AddReply(ann, "after the upgrade").status, 201u);
  service_->Stop();
  ASSERT_EQ(sqlite3_open(data_file_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(version, 0), SqliteStorage::SchemaVersion());
  sqlite3_finalize(version);
  sqlite3_close(db);
}

TEST_F(PersistenceTest, SecondServiceOnTheSameFileIsRefused) {
  StartService(WithData());
  ServiceOptions o = WithData();
  o.token = kToken;
  LocalService second(o);
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST_F(PersistenceTest, JsonDataFileOfEarlierVersionsIsImportedOnce) {
  const std::string old_state = R"({"format":1,"org_id":"org-7",
    "author":{"id":"u-1","first_name":"Ada","last_name":"L","email":"a@x","picture_url":""},
    "reviewers":[{"id":"u-2","first_name":"Grace","last_name":"H","email":"g@x","picture_url":""}],
    "reviews":[{"id":"rv-1","description":"Old review","completed":false,"reviewers":["u-2"]}],
    "review_items":[{"id":"ri-2","review_id":"rv-1","subject_id":"up/doc.html",
      "data":{"version":"1","local_path":"C:/doc.html"},
      "annotations":[{"id":"an-3","type":"comment","text":"old note","review_item_id":"ri-2",
        "resolved":false,"data":{"quote":"q"},"comments":[{"id":"cm-4","text":"old reply"}]}]}],
    "files":{"up/doc.html":[{"content_type":"text/html","content":"PHA+b2xkPC9wPg=="}]},
    "carts":{"c-9":{"id":"c-9","text":"pending","items":[]}},
    "checked_out":["ri-2"],
    "idempotency":{"key-1":{"annotation_id":"an-3","text":"old reply",
                            "reply":{"id":"cm-4","text":"old reply"}}},
    "next_id":5})";
  { std::ofstream(data_file_, std::ios::binary) << old_state; }

  for (int start = 0; start < 2; ++start) {
    StartService(WithData());
    EXPECT_TRUE(SqliteStorage::LooksLikeDatabase(data_file_));
    EXPECT_EQ(ReadAll(data_file_ + ".imported.json"), old_state);
    EXPECT_EQ(service_->org_id(), "org-7");
    EXPECT_EQ(service_->reviewer_users().at(0).first_name, "Grace");
    EXPECT_EQ(service_->review("rv-1").at("description").as_string(), "Old review");
    const value annotation = service_->annotation("an-3");
    ASSERT_TRUE(annotation.is_object());
    EXPECT_EQ(annotation.at("comments").at(0).at("text").as_string(), "old reply");
    EXPECT_EQ(service_->file_bytes("up/doc.html", 1), "<p>old</p>");
    EXPECT_TRUE(service_->checked_out("ri-2"));
    EXPECT_TRUE(service_->cart("c-9").is_object());
    CallOptions keyed;
    keyed.headers = {{"Idempotency-Key", "key-1"}};
    value body = value::object();
    body["text"] = value::string("old reply");
    HttpResult retried = Send("POST", "/api/v1/annotations/an-3/comments", body, keyed);
    EXPECT_EQ(retried.status, 200u);
    EXPECT_EQ(retried.body.at("id").as_string(), "cm-4");
    if (start == 0) {
      EXPECT_EQ(AddAnnotation("ri-2"), "an-5");  // ids continue after the imported ones
    } else {
      EXPECT_EQ(service_->counts().annotations, 2u);  // nothing imported twice
    }
    service_->Stop();
  }
  std::vector<std::string> files = folder_.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"state.json", "state.json.imported.json"}));
}

// An annotation is stored under the review item that holds it, whatever its
// own review_item_id member says (absent, or naming another item, in a hand-
// edited or older data file), and a file without versions is not imported:
// the imported data loads again, the same, at the next start.
TEST_F(PersistenceTest, ImportedDataLoadsTheSameAtTheNextStart) {
  const std::string old_state = R"({"format":1,"org_id":"org-1","author":{"id":"u-1"},
    "reviewers":[],"reviews":[{"id":"rv-1"}],
    "review_items":[{"id":"ri-2","review_id":"rv-1","annotations":[
        {"id":"an-3","text":"no item named","comments":[{"id":"cm-4","text":"r"}]},
        {"id":"an-5","text":"another item named","review_item_id":"ri-9","comments":[]}]}],
    "files":{"empty.html":[]},"carts":{},"checked_out":[],"idempotency":{},"next_id":6})";
  { std::ofstream(data_file_, std::ios::binary) << old_state; }
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    StartService(WithData());
    EXPECT_EQ(service_->counts().files, 0u);  // a file without versions is nothing to keep
    EXPECT_EQ(service_->annotation("an-3").at("comments").size(), 1u);
    EXPECT_TRUE(service_->annotation("an-5").is_object());
    EXPECT_EQ(service_->review_item("ri-2").at("annotations").size(), 2u);
    service_->Stop();
  }
}

// The imported state is the state its rows load as at the next start, number
// for number: the JSON library writes -0.0 as "-0" and 3.0 as "3", and reads
// those back as the integers 0 and 3. A number it cannot write back (one too
// large, read as infinity) refuses the file.
TEST(ImportedState, NumbersAreTakenAsTheirStoredTextReadsBack) {
  const auto data_file = [](const std::string& number) {
    std::string text = R"({"format":1,"org_id":"o","author":{"id":"u-1"},"reviewers":[],
      "reviews":[{"id":"rv-1","n":N}],
      "review_items":[{"id":"ri-2","review_id":"rv-1","n":N,"annotations":[
        {"id":"an-3","n":N,"comments":[{"id":"cm-4","n":N}]}]}],
      "files":{},"carts":{},"checked_out":[],"idempotency":{},"next_id":5})";
    for (std::size_t at = text.find(":N"); at != std::string::npos; at = text.find(":N", at)) {
      text.replace(at + 1, 1, number);
    }
    return text;
  };
  for (const char* number : {"-0.0", "-0e400", "-1e-400", "3.0", "1e2", "0.5", "-7"}) {
    SCOPED_TRACE(number);
    value data;
    ASSERT_TRUE(fw::ParseJson(data_file(number), &data));
    ServiceState imported{ServiceOptions{}};
    std::string error;
    ASSERT_TRUE(imported.FromJson(data, &error)) << error;
    StateRows rows;
    ASSERT_TRUE(imported.TakeChanges(&rows));
    ServiceState reloaded{ServiceOptions{}};
    ASSERT_TRUE(reloaded.Restore(rows, &error)) << error;
    EXPECT_EQ(imported.reviews().serialize(), reloaded.reviews().serialize());
    EXPECT_EQ(imported.review_items().serialize(), reloaded.review_items().serialize());
    const auto integer = [](const value& doc) { return doc.at("n").is_integer(); };
    EXPECT_EQ(integer(imported.review("rv-1")), integer(reloaded.review("rv-1")));
    EXPECT_EQ(integer(imported.review_item("ri-2")), integer(reloaded.review_item("ri-2")));
    EXPECT_EQ(integer(imported.annotation("an-3")), integer(reloaded.annotation("an-3")));
  }
  value data;
  ASSERT_TRUE(fw::ParseJson(data_file("1e400"), &data));
  ServiceState state{ServiceOptions{}};
  std::string error;
  EXPECT_FALSE(state.FromJson(data, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(state.counts().reviews, 0u);
}

// A write the database refuses (here: another connection holds the write
// lock) answers 500, and the change is undone in memory as well, so that
// memory and disk never disagree; the service goes on serving.
TEST_F(PersistenceTest, FailedWriteAnswers500AndIsUndone) {
  StartService(WithData());
  sqlite3* blocker = nullptr;
  ASSERT_EQ(sqlite3_open(data_file_.c_str(), &blocker), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  value upload = Json(R"({"name":"up","files":[{"path":"a.html","content":"PGE+"}]})");
  HttpResult r = Send("POST", "/api/v1/carts/c/uploads", upload);
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.error(), "internal");
  EXPECT_EQ(service_->version_count("up/a.html"), 0u);
  sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(blocker);

  EXPECT_EQ(Send("POST", "/api/v1/carts/c/uploads", upload).status, 201u);
  service_->Stop();
  StartService(WithData());
  EXPECT_EQ(service_->version_count("up/a.html"), 1u);
}

// Requests whose ids or texts could not be read back (bytes that are not
// UTF-8, lone surrogates, texts beyond the stated lengths) answer 400, store
// nothing, and the service starts again on its data afterwards.
TEST_F(PersistenceTest, UnreadableInputIsRefusedAndTheDataStaysLoadable) {
  StartService(WithData());
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  const std::string upload = R"({"name":"up","files":[{"path":"a.html","content":"PGE+"}]})";
  const std::string reply = "/reviewer/v1/annotations/" + ann + "/comments";
  struct Case {
    std::string method, target, body;
  };
  const Case cases[] = {
      {"POST", "/api/v1/carts/%FF/uploads", upload},        // a cart id of one raw byte
      {"POST", "/api/v1/carts/c%C0%AF/uploads", upload},    // an overlong form
      {"POST", "/api/v1/carts/%ED%A0%80/uploads", upload},  // an encoded surrogate
      {"GET", "/api/v1/files/latest?file=up%FE", ""},
      {"POST", "/api/v1/session", R"({"x":"\ud800\ud800"})"},  // lone surrogate escapes
      {"POST", reply, R"({"text":"\udc00\ud800"})"},
      {"POST", reply, "{\"text\":\"\xff\xfe\"}"},  // raw bytes in a text
      {"POST", "/api/v1/carts/c/uploads",
       "{\"name\":\"up\xc3\",\"files\":[]}"},  // a cut-off sequence
      {"POST", reply, "{\"text\":\"" + std::string(70000, 'a') + "\"}"},
      {"POST", "/api/v1/carts/c/uploads",
       R"({"name":"up","files":[{"path":")" + std::string(3000, 'p') + R"(","content":""}]})"},
  };
  const Counts before = service_->counts();
  for (const Case& c : cases) {
    web::http::client::http_client client(service_->base_url());
    web::http::http_request request(c.method);
    request.set_request_uri(c.target);
    request.headers().add("Authorization", "Bearer " + kToken);
    if (!c.body.empty()) request.set_body(c.body, "application/json");
    web::http::http_response response = client.request(request).get();
    EXPECT_EQ(response.status_code(), 400) << c.method << " " << c.target;
  }
  const Counts after = service_->counts();
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.comments, before.comments);
  EXPECT_TRUE(service_->cart("\xff").is_null());
  service_->Stop();

  StartService(WithData());
  EXPECT_EQ(service_->counts().annotations, 1u);
  EXPECT_EQ(service_->AddReply(ann, "still served").status, 201u);
}

// A copy made with SQLite's backup API or VACUUM INTO while the service runs
// and writes is a complete database the service starts on.
TEST_F(PersistenceTest, OnlineCopiesAreCompleteDatabases) {
  StartService(WithData());
  auto [review_id, item_id] = SeedOneItem("<p>backed up</p>");
  const std::string ann = AddAnnotation(item_id);
  ASSERT_EQ(service_->AddReply(ann, "in the copy").status, 201u);
  const std::string by_api = folder_.path() + "/copy-api.db";
  const std::string by_vacuum = folder_.path() + "/copy-vacuum.db";
  sqlite3* source = nullptr;
  ASSERT_EQ(sqlite3_open(data_file_.c_str(), &source), SQLITE_OK);
  sqlite3* target = nullptr;
  ASSERT_EQ(sqlite3_open(by_api.c_str(), &target), SQLITE_OK);
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  ASSERT_NE(backup, nullptr);
  EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
  sqlite3_backup_finish(backup);
  sqlite3_close(target);
  const std::string vacuum = "VACUUM INTO '" + by_vacuum + "'";
  EXPECT_EQ(sqlite3_exec(source, vacuum.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(source);
  // The service goes on writing meanwhile; the copies hold what was before.
  ASSERT_EQ(service_->AddReply(ann, "after the copy").status, 201u);

  for (const std::string& copy : {by_api, by_vacuum}) {
    ServiceOptions o;
    o.token = kToken;
    o.data_file = copy;
    LocalService restored(o);
    std::string error;
    ASSERT_TRUE(restored.Open(&error)) << copy << ": " << error;
    const value comments = restored.annotation(ann).at("comments");
    ASSERT_EQ(comments.size(), 1u) << copy;
    EXPECT_EQ(comments.at(0).at("text").as_string(), "in the copy");
    EXPECT_EQ(restored.file_bytes("up/doc.html", 1), "<p>backed up</p>");
    restored.Stop();
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((copy + suffix).c_str());
  }
}

TEST(ServiceStart, RefusesAnEmptyTokenAndABadAddress) {
  LocalService no_token{ServiceOptions{}};
  std::string error;
  EXPECT_FALSE(no_token.Start(&error));
  EXPECT_NE(error.find("token"), std::string::npos);

  ServiceOptions bad;
  bad.token = kToken;
  bad.host = "not-an-address";
  LocalService bad_host(bad);
  EXPECT_FALSE(bad_host.Start(&error));
  EXPECT_FALSE(bad_host.running());
}

}  // namespace
}  // namespace testing
}  // namespace service
}  // namespace vz
