// The service's bounded resources over real sockets: memory through large
// unauthenticated bodies, connections beyond the descriptor limit, read
// timeouts, refusal when every connection is busy, and kills during
// concurrent writes that lose nothing acknowledged.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "http_server.h"
#include "platform/framework/json_parse.h"
#include "raw_http.h"
#include "service_fixture.h"

namespace vz {
namespace service {
namespace testing {
namespace {

using web::json::value;

// Drives the service over raw sockets to the edges of its memory, connections, descriptors and
// time, and checks what its clients get back. The memory, descriptor and kill tests start it as a
// separate ServiceProcess, which can be measured or killed on its own; the timeout and busy tests
// run it inside the test, where options and faults are set directly. The kill test collects what
// was acknowledged and compares it with the data file after every round.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Sends a header announcing `length` body bytes, then the body in 1 MiB
// pieces until the service answers (or the connection ends); the answer.
RawReply SendLargeBody(std::uint16_t port, const std::string& token, std::uint64_t length) {
  RawReply reply;
  const int fd = Connect(port, true);
  if (fd < 0) return reply;
  std::string head = "POST /api/v1/carts/c/uploads HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!token.empty()) head += "Authorization: Bearer " + token + "\r\n";
  head +=
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  const std::string piece(kMiB, 'x');
  std::string out = head;
  std::uint64_t body_left = length;
  std::string in;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // The header goes out by itself first, and a new piece is taken only when the last one is
    // gone. A body of 60 MiB thus goes out as 60 pieces, with at most 1 MiB waiting to be sent.
    if (out.empty() && body_left > 0) {
      const std::uint64_t n = std::min<std::uint64_t>(body_left, piece.size());
      out.assign(piece, 0, n);
      body_left -= n;
    }
    // POLLOUT is asked for only while there is something to send. With everything sent the socket
    // stays writable, and poll would return at once, over and over, instead of waiting for the
    // answer.
    pollfd p{fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    if (::poll(&p, 1, 1000) < 0) break;
    // Reading comes before sending, so an answer that arrives in mid-body, such as an early 401,
    // ends the upload.
    if (p.revents & POLLIN) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      if (ParseReply(in, &reply)) break;
    } else if (p.revents & POLLOUT) {
      // MSG_NOSIGNAL turns a write to a connection the service has closed into an error here;
      // without it SIGPIPE would end the whole test program.
      const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) break;
      if (n > 0) out.erase(0, static_cast<std::size_t>(n));
    } else if (p.revents) {
      break;
    }
  }
  ::close(fd);
  return reply;
}

#ifdef VZ_SLOWDOWN
// A build with VZ_SLOWDOWN=5, say, waits 5 seconds instead of 1 for the good client's reply and
// spreads the kills over 200 ms instead of 40.
constexpr int kSlowdown = VZ_SLOWDOWN;
#else
constexpr int kSlowdown = 1;
#endif

TEST(ServiceLimits, LargeBodiesWithoutValidTokenCostNoMemory) {
  ServiceProcess service;
  ASSERT_TRUE(service.Start({"--port", "0"}, kToken));
  // Sized before the threads start, so each one writes its own element and the vector never moves;
  // no lock is needed.
  std::vector<RawReply> replies(40);
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    senders.emplace_back([&, i] {
      replies[i] = SendLargeBody(service.port(), i % 2 ? "wrong-token" : "", 60 * kMiB);
    });
  }
  for (std::thread& t : senders) t.join();
  for (const RawReply& r : replies) EXPECT_EQ(r.status, 401);
  // The forty senders announce 40 x 60 = 2400 MiB in all, so a peak below 200 MiB shows that the
  // bodies were not kept.
  EXPECT_LT(service.PeakResidentBytes(), 200 * kMiB);

  // A body beyond the limit is refused once its length is known, before
  // any of it is sent; the service goes on serving.
  EXPECT_EQ(SendLargeBody(service.port(), kToken, 65 * kMiB).status, 413);
  const int fd = Connect(service.port());
  EXPECT_EQ(
      Exchange(fd, RequestText("GET", "/api/v1/users/me", kToken), std::chrono::seconds(10)).status,
      200);
  ::close(fd);
}

TEST(ServiceLimits, GoodClientIsServedPastHalfOpenConnectionsBeyondTheDescriptorLimit) {
  constexpr int kHalfOpen = 1100;
  if (RaiseDescriptorLimit(kHalfOpen + 200) < kHalfOpen + 200) {
    GTEST_SKIP() << "this process may not open enough descriptors";
  }
  ServiceProcess service;
  // The limit of 1024 given here is below the 1100 connections about to be opened, while this
  // process has raised its own to hold them all.
  ASSERT_TRUE(service.Start({"--port", "0"}, kToken, 1024));
  std::vector<int> half_open;
  for (int i = 0; i < kHalfOpen; ++i) {
    const int fd = Connect(service.port());
    ASSERT_GE(fd, 0);
    // Part of a header, and then nothing.
    const std::string start = "GET /api/v1/users/me HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ASSERT_GT(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), 0);
    half_open.push_back(fd);
  }
  const int fd = Connect(service.port());
  ASSERT_GE(fd, 0);
  const RawReply reply = Exchange(fd, RequestText("GET", "/api/v1/users/me", kToken),
                                  std::chrono::seconds(1) * kSlowdown);
  EXPECT_EQ(reply.status, 200);
  ::close(fd);
  for (int h : half_open) ::close(h);
}

TEST(HttpServerHandler, AThrowingHandlerIsAnswered500AndTheServerGoesOn) {
  int calls = 0;
  HttpServer server([&calls](const HttpExchange&) -> HttpOutcome {
    if (++calls == 1) throw std::runtime_error("handler failed");
    return HttpOutcome();
  });
  std::string error;
  ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
  // The order matters: the first call throws and gives 500, the second returns a default
  // HttpOutcome, which is sent as 200.
  for (const int expected : {500, 200}) {
    const int fd = Connect(server.port());
    ASSERT_GE(fd, 0);
    const RawReply reply =
        Exchange(fd, RequestText("GET", "/api/v1/users/me", kToken), std::chrono::seconds(5));
    ::close(fd);
    EXPECT_EQ(reply.status, expected);
    if (expected == 500) {
      EXPECT_EQ(reply.body, R"({"error":"internal","message":"the request could not be handled"})");
    }
  }
  server.Stop();
}

class InProcessLimits : public ServiceTest {
 protected:
  // Does nothing, so that each test starts the service itself with the options it needs.
  void SetUp() override {}
};

TEST_F(InProcessLimits, SilentConnectionsAreClosedAfterTheHeaderTimeout) {
  ServiceOptions o;
  o.server.header_timeout = std::chrono::milliseconds(200);
  o.server.idle_timeout = std::chrono::milliseconds(300);
  StartService(o);
  const int silent = Connect(service_->port());
  const int kept = Connect(service_->port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(kept, 0);
  // A kept-alive connection is served, then closed when idle too long.
  EXPECT_EQ(Exchange(kept, RequestText("GET", "/api/v1/users/me", kToken, "", false),
                     std::chrono::seconds(5))
                .status,
            200);
  for (int fd : {silent, kept}) {
    pollfd p{fd, POLLIN, 0};
    // Closing makes a socket readable, so poll returns 1 well within its 5 seconds, against
    // timeouts of 200 and 300 ms. recv must then give 0; a reply sent before closing would give 1
    // and fail.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);  // closed by the service
    ::close(fd);
  }
}

TEST_F(InProcessLimits, NewConnectionIsRefusedAtOnceWhenEveryConnectionIsBusy) {
  ServiceOptions o;
  o.server.max_connections = 2;
  StartService(o);
  Faults slow;
  slow.delay_ms = 1500;
  service_->SetFaults(slow);
  std::vector<std::thread> busy;
  std::atomic<int> served{0};
  for (int i = 0; i < 2; ++i) {
    busy.emplace_back([&] {
      const int fd = Connect(service_->port());
      if (Exchange(fd, RequestText("GET", "/api/v1/users/me", kToken), std::chrono::seconds(10))
              .status == 200) {
        ++served;
      }
      ::close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int fd = Connect(service_->port());
  // The wait ends about 300 + 700 = 1000 ms after the start, before the busy requests finish at
  // about 1500 ms. A service that queued the connection until one came free would miss it.
  const RawReply refused =
      Exchange(fd, RequestText("GET", "/api/v1/users/me", kToken), std::chrono::milliseconds(700));
  ::close(fd);
  EXPECT_EQ(refused.status, 503);
  for (std::thread& t : busy) t.join();
  EXPECT_EQ(served.load(), 2);
}

// Kills the service (SIGKILL) while 200 reviewer replies are in flight, a
// hundred times: the database opens each time, and every reply that was
// acknowledged is in it with its text.
TEST(ServiceKill, EveryAcknowledgedWriteSurvivesAKill) {
  char folder_template[] = "/tmp/vz_service_kill_XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string data = folder + "/service.db";
  std::string annotation;
  {
    // This service must be gone before the first round starts another one, since a data file
    // already in use is refused; the enclosing block sees to that.
    ServiceOptions o;
    o.token = kToken;
    o.data_file = data;
    LocalService seeding(o);
    ASSERT_TRUE(seeding.Open());
    SeedReview seed;
    seed.items.push_back(SeedItem{"up/doc.html", "doc.html", "Doc", std::string("<p>x</p>")});
    const Reply r = seeding.SeedReviewWithItems(seed);
    ASSERT_TRUE(r.ok());
    const std::string item = r.body.at("items").at(0).at("id").as_string();
    annotation = seeding.AddAnnotation(item, "comment", "note", "q", Bookmark{{0}, 0, {0}, 1}).id();
    ASSERT_FALSE(annotation.empty());
  }
  std::mt19937 random(std::random_device{}());
  // Kept across rounds, so round 50 also checks the replies acknowledged in rounds 0 to 49.
  std::map<std::string, std::string> acknowledged;  // comment id -> text
  int rounds_with_both = 0;
  for (int round = 0; round < 100; ++round) {
    ServiceProcess service;
    ASSERT_TRUE(service.Start({"--port", "0", "--data", data}, kToken)) << round;
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) {
      const std::string body =
          R"({"text":"r)" + std::to_string(round) + "-" + std::to_string(i) + R"("})";
      texts.push_back(RequestText("POST", "/reviewer/v1/annotations/" + annotation + "/comments",
                                  kToken, body));
    }
    std::vector<RawReply> replies;
    std::thread writers(
        [&] { replies = SendAtOnce(service.port(), texts, std::chrono::seconds(20)); });
    // An instrumented service takes several times longer to acknowledge its
    // first writes, so the kill's moment spreads as far.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (40000 * kSlowdown)));
    // Killed before the join, while SendAtOnce may still be waiting; replies is read only after
    // the join, when the thread has finished with it.
    service.Kill();
    writers.join();
    int ok = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      // Only a 201 is a promise. A write cut off before its answer may or may not be stored, and a
      // stored one without an answer is no failure.
      if (replies[i].status != 201) continue;
      value comment;
      ASSERT_TRUE(fw::ParseJson(replies[i].body, &comment)) << replies[i].body;
      acknowledged[comment.at("id").as_string()] = comment.at("text").as_string();
      ++ok;
    }
    if (ok > 0 && ok < 200) ++rounds_with_both;

    ServiceOptions o;
    o.token = kToken;
    o.data_file = data;
    LocalService reopened(o);
    std::string error;
    ASSERT_TRUE(reopened.Open(&error)) << "round " << round << ": " << error;
    const value stored = reopened.annotation(annotation).at("comments");
    std::map<std::string, std::string> found;
    for (const value& c : stored.as_array())
      found[c.at("id").as_string()] = c.at("text").as_string();
    for (const auto& [id, text] : acknowledged) {
      // Asked before found[id] below, which would add an empty text for a missing id.
      ASSERT_EQ(found.count(id), 1u) << "round " << round << ": acknowledged " << id << " lost";
      EXPECT_EQ(found[id], text);
    }
  }
  // The kills landed in the middle of the writes, not only before or after.
  EXPECT_GT(rounds_with_both, 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace testing
}  // namespace service
}  // namespace vz
