// The local review service's write path over loopback, with its database on
// a real disk:
//
// 1. The cost of one reviewer reply with an empty state and with 28 MB of
//    uploaded files stored, as a ratio (the empty state is the floor). Both
//    services run side by side and are measured in alternating rounds, so
//    that drift of the machine falls on both alike.
// 2. 200 writers, each on its own kept-alive connection, posting reviewer
//    replies for 30 s: writes per second, latency p50 and p99, and how many
//    acknowledged writes the database lacks after a restart (must be 0).
//    Floors measured alongside: the same writers sending a request that
//    writes nothing, and one flushed write of a small file on the same disk
//    (each stored change costs at least one such flush).
//
// Usage: service_bench [--seconds N] [--dir FOLDER] [--report FILE.md]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "local_service.h"
#include "platform/framework/json_parse.h"
#include "tests/service/raw_http.h"

namespace {

namespace svc = vz::service;
using svc::testing::Connect;
using svc::testing::Exchange;
using svc::testing::RawReply;
using svc::testing::RequestText;
using Clock = std::chrono::steady_clock;

// Given both to each service at start and to each request, so the two must stay the same value.
const char kToken[] = "tok-bench-service-8d1f";

// All three stay 0 when there are no samples, so a median used as a divisor must come from a
// non-empty set.
struct Stats {
  double median = 0, low = 0, high = 0;
};

// Takes its own copy of the samples, so sorting leaves the caller's vector in measuring order.
Stats Summarise(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  // With an even count this is the upper of the two middle values: for the ten round ratios it
  // picks index 5, the sixth smallest.
  s.median = v[v.size() / 2];
  s.low = v.front();
  s.high = v.back();
  return s;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The index is p times the count, rounded down: 250 samples at 0.99 give 247.5, hence index 247.
  // The cap keeps p = 1 on the last element instead of one past it.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A service on a fresh database with one review item and one annotation.
struct Running {
  // Owned here, so the service lives exactly as long as the Running that holds it; the annotation
  // id is only meaningful for this service's database.
  std::unique_ptr<svc::LocalService> service;
  std::string annotation;
};

// Seeds in a fixed order, because each step needs the one before: the service must be up, the
// item's id comes out of the seeding reply, and the annotation is attached to that id. A failed
// start ends the whole process, so callers get a running service without checking.
Running StartService(const std::string& data_file, std::size_t upload_bytes) {
  // A database left by an earlier run would bring its old replies and uploads into a state that is
  // meant to start empty. A file that does not exist is no error here.
  std::filesystem::remove(data_file);
  svc::ServiceOptions o;
  o.token = kToken;
  o.data_file = data_file;
  // Leaves room for the 200 writers, which all hold their connections open at the same time.
  o.server.max_connections = 1024;
  Running r;
  r.service = std::make_unique<svc::LocalService>(o);
  std::string error;
  if (!r.service->Start(&error)) {
    std::fprintf(stderr, "service_bench: %s\n", error.c_str());
    std::exit(1);
  }
  svc::SeedReview seed;
  seed.items.push_back(svc::SeedItem{"up/doc.html", "doc.html", "Doc", std::string("<p>x</p>")});
  const svc::Reply review = r.service->SeedReviewWithItems(seed);
  const std::string item = review.body.at("items").at(0).at("id").as_string();
  r.annotation =
      r.service->AddAnnotation(item, "comment", "note", "q", svc::Bookmark{{0}, 0, {0}, 1}).id();
  // Uploads in 1 MB files of random bytes (nothing for the file system or
  // the database to squeeze).
  std::mt19937 random(7);
  std::string bytes(1 << 20, '\0');
  // Adds whole files until the target is reached: 28u << 20 is 29,360,128 bytes, which gives 28
  // files, file0 to file27. A target of 0 adds none, and a target that is not a multiple of 1 MB
  // is rounded up.
  for (std::size_t done = 0, n = 0; done < upload_bytes; done += bytes.size(), ++n) {
    // Refilled for every file, so the files do not repeat each other's content; the fixed seed
    // makes the bytes the same in each run.
    for (char& c : bytes) c = static_cast<char>(random());
    r.service->SeedFile("up/file" + std::to_string(n) + ".bin", bytes, "application/octet-stream");
  }
  return r;
}

// The text goes into the JSON body without escaping, so it must not contain quotes, backslashes or
// control characters. The callers build it from letters, digits and hyphens, such as "w3-17".
std::string ReplyRequest(const Running& r, const std::string& text) {
  return RequestText("POST", "/reviewer/v1/annotations/" + r.annotation + "/comments", kToken,
                     "{\"text\":\"" + text + "\"}", false);
}

// Milliseconds of each of n replies sent one after another on one connection.
std::vector<double> ReplyTimes(const Running& r, int n, int round) {
  std::vector<double> times;
  // Connecting happens before the first clock reading, so no reply's time includes it.
  const int fd = Connect(r.service->port());
  for (int i = 0; i < n; ++i) {
    const auto start = Clock::now();
    const RawReply reply =
        Exchange(fd, ReplyRequest(r, "r" + std::to_string(round) + "-" + std::to_string(i)),
                 std::chrono::seconds(30));
    // Anything but 201 means no reply was created; its time would distort the medians, so the run
    // ends here.
    if (reply.status != 201) {
      std::fprintf(stderr, "service_bench: reply %d of round %d answered %d\n", i, round,
                   reply.status);
      std::exit(1);
    }
    times.push_back(Ms(Clock::now() - start));
  }
  ::close(fd);
  return times;
}

// One flushed write of a small file beside the database: the floor of a
// stored change.
double FsyncMs(const std::string& folder) {
  // The file is created and removed again on each call. Opening, closing and unlinking lie outside
  // the timed stretch, which covers the write and its fsync alone.
  const std::string path = folder + "/fsync-probe";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char block[512] = {};
  const auto start = Clock::now();
  // Also catches a failed open: the write on descriptor -1 then fails. A short write counts as a
  // failure too, and fsync is not tried after one.
  if (::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block) || ::fsync(fd) != 0) {
    std::fprintf(stderr, "service_bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  const double ms = Ms(Clock::now() - start);
  ::close(fd);
  ::unlink(path.c_str());
  return ms;
}

// Serves both as one writer's tally and as the total over all writers. For the requests that store
// nothing, writes counts the successful answers and acknowledged stays empty.
struct WriterResult {
  double seconds = 0;
  std::size_t writes = 0;
  std::size_t failed = 0;
  std::vector<double> latencies;
  std::map<std::string, std::string> acknowledged;  // id -> text
};

// `writers` connections sending requests for `seconds`; write: reviewer
// replies (acknowledged ids collected), else a request that stores nothing.
WriterResult RunWriters(const Running& r, int writers, double seconds, bool write) {
  // One slot per thread, sized before any thread starts and not resized afterwards, so the writers
  // fill their own slots without a lock.
  std::vector<WriterResult> each(static_cast<std::size_t>(writers));
  // Holds the writers back until all threads exist. Each takes its start time only after
  // connecting and passing this gate, so a slow connect does not shorten its share of sending.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  const auto end_after =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (int w = 0; w < writers; ++w) {
    // The writer number is copied because the loop changes it; the rest is captured by reference,
    // which holds because the threads are joined before this function returns.
    threads.emplace_back([&, w] {
      WriterResult& mine = each[static_cast<std::size_t>(w)];
      const int fd = Connect(r.service->port());
      while (!go.load()) std::this_thread::yield();
      const auto start = Clock::now();
      // The deadline is checked only between requests. One that is under way when time runs out is
      // still finished and counted, and the writer's measured seconds, read after the loop,
      // include it.
      for (int i = 0; Clock::now() - start < end_after; ++i) {
        const std::string text = "w" + std::to_string(w) + "-" + std::to_string(i);
        const std::string request = write
                                        ? ReplyRequest(r, text)
                                        : RequestText("GET", "/api/v1/users/me", kToken, "", false);
        const auto t0 = Clock::now();
        const RawReply reply = Exchange(fd, request, std::chrono::seconds(60));
        // Recorded before the status is looked at, so a failed request appears among the latencies
        // but not among the writes.
        mine.latencies.push_back(Ms(Clock::now() - t0));
        if (reply.status != (write ? 201 : 200)) {
          // A writer stops at its first unexpected status, so it adds at most 1 to the total of
          // failures, and its remaining time goes unused.
          ++mine.failed;
          break;
        }
        ++mine.writes;
        if (write) {
          web::json::value body;
          if (fw::ParseJson(reply.body, &body)) {
            // Keeps the text that was sent under the id the service answered with, so that the
            // check after the restart can compare content as well as presence.
            mine.acknowledged[body.at("id").as_string()] = text;
          }
        }
      }
      mine.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      ::close(fd);
    });
  }
  go.store(true);
  // After the joins no thread touches the slots any more, so they can be added up without locking.
  for (std::thread& t : threads) t.join();
  WriterResult all;
  for (WriterResult& e : each) {
    // The writers run at the same time, so their seconds are not summed. The longest one is the
    // divisor for the total: 200 writers with 10 writes each in at most 4 s make 500 writes per
    // second.
    all.seconds = std::max(all.seconds, e.seconds);
    all.writes += e.writes;
    all.failed += e.failed;
    all.latencies.insert(all.latencies.end(), e.latencies.begin(), e.latencies.end());
    all.acknowledged.insert(e.acknowledged.begin(), e.acknowledged.end());
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30;
  std::string dir = (std::filesystem::temp_directory_path() / "vz-service-bench").string();
  std::string report;
  // Arguments are read in pairs. An unknown name is skipped together with its value, and a last
  // name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    if (arg == "--dir") dir = argv[i + 1];
    if (arg == "--report") report = argv[i + 1];
  }
  std::filesystem::create_directories(dir);
  std::ostringstream out;
  std::string load;
  // Read before any service starts, so that the benchmark's own work is not in the figure. The
  // text stays empty where the file cannot be read.
  std::getline(std::ifstream("/proc/loadavg"), load);

  // 1. Reply cost, empty state against 28 MB of uploads.
  constexpr int kRounds = 10;
  constexpr int kPerRound = 50;
  std::vector<double> empty_all, loaded_all, ratios;
  {
    // The enclosing block destroys both services at its end, so neither is running when the
    // flushes are timed below.
    Running empty = StartService(dir + "/empty.db", 0);
    Running loaded = StartService(dir + "/loaded.db", 28u << 20);
    // The times are dropped. Both services get the same number of replies here and in each round,
    // so their annotations grow alike and only the uploads differ.
    ReplyTimes(empty, 20, -1);  // warm both up
    ReplyTimes(loaded, 20, -1);
    for (int round = 0; round < kRounds; ++round) {
      // Which goes first alternates, so that an order effect falls on both.
      std::vector<double> e, l;
      if (round % 2 == 0) {
        e = ReplyTimes(empty, kPerRound, round);
        l = ReplyTimes(loaded, kPerRound, round);
      } else {
        l = ReplyTimes(loaded, kPerRound, round);
        e = ReplyTimes(empty, kPerRound, round);
      }
      empty_all.insert(empty_all.end(), e.begin(), e.end());
      loaded_all.insert(loaded_all.end(), l.begin(), l.end());
      // Taken within one round, so a slowdown that covers the whole round cancels out: medians of
      // 2.2 and 2.0 ms give 1.1, and so do 4.4 and 4.0.
      ratios.push_back(Summarise(l).median / Summarise(e).median);
    }
  }
  const Stats empty = Summarise(empty_all), loaded = Summarise(loaded_all),
              ratio = Summarise(ratios);
  std::vector<double> fsyncs;
  for (int i = 0; i < 200; ++i) fsyncs.push_back(FsyncMs(dir));
  const Stats fsync = Summarise(fsyncs);

  out << "# Local review service: write path\n\n"
      << "Database on the disk of " << dir << "; requests over loopback from this process; "
      << std::thread::hardware_concurrency() << " CPUs, load average at start " << load
      << " (other work on the machine shows as spread in the ranges).\n\n"
      << "## One reviewer reply, empty state against 28 MB of uploads\n\n"
      << kRounds << " alternating rounds of " << kPerRound
      << " replies on one kept-alive connection per service; times are median [min - max] over "
         "all replies, the ratio is the median [min - max] of the rounds' median ratios.\n\n"
      << "| State | Reply (ms) |\n|---|---|\n";
  // One buffer for every formatted line, so each must be appended to a stream before the next
  // snprintf overwrites it.
  char line[1024];
  std::snprintf(line, sizeof line, "| empty (floor) | %.3f [%.3f - %.3f] |\n", empty.median,
                empty.low, empty.high);
  out << line;
  std::snprintf(line, sizeof line, "| 28 MB of uploads | %.3f [%.3f - %.3f] |\n", loaded.median,
                loaded.low, loaded.high);
  out << line;
  std::snprintf(line, sizeof line,
                "\nRatio 28 MB / empty: **%.2f** [%.2f - %.2f] (goal: at most 1.2).\n",
                ratio.median, ratio.low, ratio.high);
  out << line;
  std::snprintf(line, sizeof line,
                "A flushed 512-byte write on the same disk (the floor of any stored change): "
                "%.3f ms [%.3f - %.3f]; one reply on the empty state is %.1f such writes.\n\n",
                fsync.median, fsync.low, fsync.high, empty.median / fsync.median);
  out << line;
  // Shown before the long second part, so these results are on the screen even if that part ends
  // early.
  std::fputs(out.str().c_str(), stdout);
  std::fflush(stdout);

  // 2. 200 concurrent writers.
  constexpr int kWriters = 200;
  Running running = StartService(dir + "/writers.db", 0);
  // Runs before the writers and stores nothing, so they still start from the freshly seeded state.
  // It is capped at 5 s however long the writers run.
  const WriterResult reads = RunWriters(running, kWriters, std::min(seconds, 5.0), false);
  std::vector<double> fsyncs_before;
  for (int i = 0; i < 200; ++i) fsyncs_before.push_back(FsyncMs(dir));
  const WriterResult writes = RunWriters(running, kWriters, seconds, true);
  std::vector<double> fsyncs_after;
  for (int i = 0; i < 200; ++i) fsyncs_after.push_back(FsyncMs(dir));
  const Stats flush_before = Summarise(fsyncs_before), flush_after = Summarise(fsyncs_after);
  // The disk is timed just before and just after the writers, and the mean of both medians stands
  // for its speed in between.
  const double flush_ms = (flush_before.median + flush_after.median) / 2;
  // The first service must be done with the file before a second one opens it; what the second
  // finds is what reached the database.
  running.service->Stop();
  svc::ServiceOptions o;
  o.token = kToken;
  o.data_file = dir + "/writers.db";
  svc::LocalService reopened(o);
  std::string error;
  if (!reopened.Open(&error)) {
    std::fprintf(stderr, "service_bench: the database does not open again: %s\n", error.c_str());
    return 1;
  }
  std::map<std::string, std::string> stored;
  const web::json::value annotation = reopened.annotation(running.annotation);
  // Without the annotation there are no comments to compare, so this is reported apart from lost
  // replies. This early return, like the one above, leaves the folder in place.
  if (!annotation.is_object()) {
    std::fprintf(stderr,
                 "service_bench: the annotation %s is gone after the restart (%zu annotations)\n",
                 running.annotation.c_str(), reopened.counts().annotations);
    return 1;
  }
  for (const web::json::value& c : annotation.at("comments").as_array()) {
    stored[c.at("id").as_string()] = c.at("text").as_string();
  }
  std::size_t lost = 0;
  for (const auto& [id, text] : writes.acknowledged) {
    auto it = stored.find(id);
    // A reply stored with another text counts as lost too. The check goes one way only: stored
    // replies that no writer recorded as acknowledged are not counted.
    if (it == stored.end() || it->second != text) ++lost;
  }
  const double write_rate = static_cast<double>(writes.writes) / writes.seconds;
  const double read_rate = static_cast<double>(reads.writes) / reads.seconds;
  std::ostringstream w;
  w << "## " << kWriters << " concurrent writers\n\n"
    << "Each writer posts reviewer replies on its own kept-alive connection, one after another, "
       "for "
    << seconds << " s; then the service is stopped, the database opened again and every "
    << "acknowledged reply looked up.\n\n"
    << "| Requests | Per second | p50 (ms) | p99 (ms) | Failed |\n|---|---|---|---|---|\n";
  std::snprintf(line, sizeof line, "| replies (writes) | %.0f | %.2f | %.2f | %zu |\n", write_rate,
                Percentile(writes.latencies, 0.5), Percentile(writes.latencies, 0.99),
                writes.failed);
  w << line;
  std::snprintf(line, sizeof line,
                "| users/me (stores nothing; floor) | %.0f | %.2f | %.2f | %zu |\n", read_rate,
                Percentile(reads.latencies, 0.5), Percentile(reads.latencies, 0.99), reads.failed);
  w << line;
  // For example, 400 writes per second with a flush of 2 ms give 400 * 2 / 1000 = 0.80 of the 500
  // flushes per second that the disk manages one after another.
  std::snprintf(line, sizeof line,
                "\nWrites per second: %.3f of the floor's requests per second; %.2f of the rate of "
                "one flushed write (%.0f/s: 512 bytes and fsync, median %.3f ms just before the "
                "writers and %.3f ms just after). Every reply is one transaction, flushed before "
                "its answer, under the service's one lock: the writes are serialised, and the "
                "writers queue for them.\n",
                write_rate / read_rate, write_rate * flush_ms / 1000.0, 1000.0 / flush_ms,
                flush_before.median, flush_after.median);
  w << line;
  std::snprintf(line, sizeof line, "Acknowledged writes: %zu; missing after restart: **%zu**.\n",
                writes.acknowledged.size(), lost);
  w << line;
  std::fputs(w.str().c_str(), stdout);
  // Only this second part was printed just now; the report gets both, since out still holds the
  // first.
  out << w.str();
  if (!report.empty()) std::ofstream(report) << out.str();
  // Deletes the folder itself with everything in it, so --dir must name one that holds nothing
  // else of value, and --report a path outside it.
  std::filesystem::remove_all(dir);
  // The exit code depends on lost and failed writes alone; a ratio above the goal or a failed
  // users/me request shows only in the text.
  return lost == 0 && writes.failed == 0 ? 0 : 1;
}
