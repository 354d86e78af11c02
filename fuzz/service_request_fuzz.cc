// Requests to the local review service, answered in-process without
// sockets. The input is up to eight requests separated by a line "--"; each
// is a line "METHOD TARGET [IDEMPOTENCY-KEY]" followed by the body. They run
// in order on a service seeded with one review (see service_support.h):
// mostly on the pure request handler (route matching and the state's
// operations, with file contents kept in memory), as the server's handler
// calls it; for one input in 64 (by size) through the service's own
// request handler (LocalService::Handle) on a database file (a copy of one
// seeded once), which is then opened again. What must hold for every request, however malformed:
// - nothing throws out of the handler, and no answer is a 5xx (the service
//   answers 500 for anything it did not foresee, or for a change it cannot
//   store);
// - every change an answer reports can be stored: its rows read back;
// - every answer's JSON body (the reviewer page also answers with pages and
//   plain text) is JSON the client can parse again;
// - what the service holds after the requests is what it holds when it
//   starts again on its database file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/service_support.h"
#include "router.h"
#include "service_state.h"
#include "storage.h"

namespace {

constexpr std::size_t kMaxRequests = 8;

// File contents as the state stores and reads them, in memory.
class MemoryStorage : public vz::service::Storage {
 public:
  bool Load(vz::service::StateRows* rows, std::string*) override {
    *rows = vz::service::StateRows();
    return true;
  }
  bool Apply(const vz::service::StateRows& rows, std::string*) override {
    for (const vz::service::StoredFile& file : rows.files) {
      files_[{file.key, file.version}] = file.bytes;
    }
    return true;
  }
  std::optional<std::string> ReadFile(const std::string& key, std::int64_t version,
                                      std::string* error) override {
    auto it = files_.find({key, version});
    if (it == files_.end()) {
      *error = "no such file version";
      return std::nullopt;
    }
    return it->second;
  }

 private:
  std::map<std::pair<std::string, std::int64_t>, std::string> files_;
};

// The seeded state of SeededService, made on the state itself: the same
// operations in the same order give the same ids.
struct PureService {
  vz::service::ServiceState state{vz_fuzz::FuzzServiceOptions(std::string())};
  MemoryStorage storage;

  PureService() = default;
  PureService(const PureService& other) : state(other.state), storage(other.storage) {
    state.AttachStorage(&storage);
  }
  PureService& operator=(const PureService&) = delete;

  void Commit() {
    vz::service::StateRows rows;
    VZ_REQUIRE(state.TakeChanges(&rows));
    std::string error;
    VZ_REQUIRE(storage.Apply(rows, &error));
  }
};

const PureService& SeededPureService() {
  static const PureService* const seeded = [] {
    auto* pure = new PureService();
    pure->state.AttachStorage(&pure->storage);
    pure->Commit();
    vz::service::SeedReview seed = vz_fuzz::SeedOfOneReview();
    VZ_REQUIRE(pure->state.Seed(seed).ok());
    pure->Commit();
    web::json::value annotation;
    VZ_REQUIRE(fw::ParseJson(
        R"({"type":"comment","text":"Why?","quote":"One","bookmark":{"start_data":[0,0],)"
        R"("start_offset":0,"end_data":[0,0],"end_offset":3}})",
        &annotation));
    VZ_REQUIRE(pure->state.ReviewerAddAnnotation("ri-2", annotation).id() == "an-4");
    pure->Commit();
    web::json::value reply = web::json::value::object();
    reply["text"] = web::json::value::string("Because.");
    VZ_REQUIRE(pure->state.ReviewerAddReply("an-4", reply).id() == "cm-5");
    pure->Commit();
    return pure;
  }();
  return *seeded;
}

// The answer's body as it goes on the wire (a list the service wrote as text
// itself, or the serialised value) is a JSON object or array that parses.
void RequireSoundBody(const vz::service::Reply& reply) {
  web::json::value back;
  if (!reply.body_text.empty()) {
    VZ_REQUIRE(fw::ParseJson(reply.body_text, &back));
  } else {
    VZ_REQUIRE(fw::ParseJson(reply.body.serialize(), &back));
  }
  VZ_REQUIRE(back.is_object() || back.is_array());
}

// The requests on the pure handler, as LocalService::Handle runs them once
// the token has been checked.
void RunPure(const std::vector<vz::service::HttpExchange>& requests) {
  PureService service(SeededPureService());
  for (const vz::service::HttpExchange& request : requests) {
    vz::service::RouteMatch match;
    vz::service::Reply reply;
    if (!vz::service::MatchRoute(request.method, request.target, &match, &reply)) {
      VZ_REQUIRE(reply.status >= 400 && reply.status < 500);
      RequireSoundBody(reply);
      continue;
    }
    web::json::value body;
    if (!request.body.empty() && !fw::ParseJson(request.body, &body)) continue;
    std::optional<std::string> key;
    for (const auto& [name, text] : request.headers) {
      if (name == "Idempotency-Key") key = text;
    }
    reply = vz::service::Invoke(service.state, match, body, key);
    VZ_REQUIRE(reply.status >= 200 && reply.status < 500);
    RequireSoundBody(reply);
    service.Commit();
  }
}

std::vector<vz::service::HttpExchange> SplitRequests(const std::string& input) {
  std::vector<vz::service::HttpExchange> requests;
  std::size_t start = 0;
  while (start <= input.size() && requests.size() < kMaxRequests) {
    std::size_t end = input.find("\n--\n", start);
    if (end == std::string::npos) end = input.size();
    const std::string part = input.substr(start, end - start);
    start = end + 4;
    const std::size_t eol = part.find('\n');
    const std::string line = part.substr(0, eol);
    vz::service::HttpExchange request;
    request.body = eol == std::string::npos ? std::string() : part.substr(eol + 1);
    const std::size_t space = line.find(' ');
    request.method = line.substr(0, space);
    request.headers.emplace_back("Authorization", std::string("Bearer ") + vz_fuzz::kServiceToken);
    if (space != std::string::npos) {
      const std::size_t second = line.find(' ', space + 1);
      request.target = line.substr(space + 1, second - space - 1);
      if (second != std::string::npos) {
        request.headers.emplace_back("Idempotency-Key", line.substr(second + 1));
      }
    }
    if (!request.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    // The test hooks under /control/ answer what they are told to.
    if (request.target.compare(0, 9, "/control/") == 0) continue;
    requests.push_back(std::move(request));
  }
  return requests;
}

void RemoveDatabase(const std::string& database) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::remove((database + suffix).c_str());
  }
}

// The database of a seeded service, made once and closed: an input on the
// database starts from a copy of it instead of creating the schema and
// seeding it again, which costs more than the requests.
const std::string& SeededDatabase(const std::string& database) {
  static const std::string bytes = [&database] {
    RemoveDatabase(database);
    vz_fuzz::SeededService(database)->Stop();
    // Closed, the database has taken in its write-ahead log.
    VZ_REQUIRE(!vz_fuzz::FileExists(database + "-wal"));
    return vz_fuzz::ReadBytes(database);
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vz_fuzz::ScratchDir scratch;
  static const std::string database = scratch.File("service.db");
  const std::vector<vz::service::HttpExchange> requests =
      SplitRequests(std::string(reinterpret_cast<const char*>(data), size));
  if (size % 64 != 0) {
    RunPure(requests);
    return 0;
  }
  const std::string& seeded = SeededDatabase(database);
  RemoveDatabase(database);
  vz_fuzz::WriteBytes(database, reinterpret_cast<const unsigned char*>(seeded.data()),
                      seeded.size());
  auto service = std::make_unique<vz::service::LocalService>(vz_fuzz::FuzzServiceOptions(database));
  std::string opening;
  VZ_REQUIRE(service->Open(&opening));
  for (const vz::service::HttpExchange& request : requests) {
    const vz::service::HttpOutcome outcome = service->Handle(request);
    web::json::value body;
    const bool sound = outcome.status >= 200 && outcome.status < 500 &&
                       (outcome.content_type != "application/json" || outcome.body.empty() ||
                        fw::ParseJson(outcome.body, &body));
    if (!sound) {
      std::fprintf(stderr, "%s %s answered %u: %s\n", request.method.c_str(),
                   request.target.c_str(), outcome.status, outcome.body.c_str());
    }
    VZ_REQUIRE(sound);
  }
  const std::string before = vz_fuzz::Snapshot(*service);
  service->Stop();
  service.reset();
  vz::service::LocalService again(vz_fuzz::FuzzServiceOptions(database));
  std::string error;
  VZ_REQUIRE(again.Open(&error));
  VZ_REQUIRE(vz_fuzz::Snapshot(again) == before);
  return 0;
}
