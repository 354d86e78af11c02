// The data file: loaded at start, saved atomically after every change, and
// a damaged file refused rather than overwritten.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "service_fixture.h"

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

TEST_F(PersistenceTest, EveryChangeIsOnDiskBeforeItsReply) {
  StartService(WithData());
  auto [review_id, item_id] = SeedOneItem();
  const std::string ann = AddAnnotation(item_id);
  value body = value::object();
  body["text"] = value::string("saved at once");
  ASSERT_EQ(Send("POST", "/api/v1/annotations/" + ann + "/comments", body).status, 200u);
  // Read the file while the service still runs, as after a crash.
  const value saved = Json(ReadAll(data_file_));
  const value& annotation = saved.at("review_items").at(0).at("annotations").at(0);
  ASSERT_EQ(annotation.at("comments").size(), 1u);
  EXPECT_EQ(annotation.at("comments").at(0).at("text").as_string(), "saved at once");
  // Reads change nothing and do not rewrite the file.
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(data_file_.c_str(), &before), 0);
  ASSERT_EQ(Get("/api/v1/review-items/" + item_id).status, 200u);
  ASSERT_EQ(::stat(data_file_.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(PersistenceTest, DamagedDataFileIsRefusedAndLeftAlone) {
  const std::string cases[] = {
      "{not json",
      "[]",
      R"({"format":99})",
      R"({"format":1,"org_id":"o","author":{},"reviewers":[],"reviews":[],
          "review_items":[{"id":"ri-1"}],"files":{},"carts":{},"checked_out":[],
          "idempotency":{},"next_id":3})",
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

TEST_F(PersistenceTest, FailedSaveAnswers500AndKeepsTheChangeInMemory) {
  ServiceOptions o;
  o.data_file = folder_.path() + "/missing-folder/state.json";
  StartService(o);
  value upload = Json(R"({"name":"up","files":[{"path":"a.html","content":"PGE+"}]})");
  HttpResult r = Send("POST", "/api/v1/carts/c/uploads", upload);
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.error(), "internal");
  EXPECT_EQ(service_->version_count("up/a.html"), 1u);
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
