// Shared by the service targets: a local review service opened without a
// socket and seeded with one review of two documents (ids rv-1, ri-2, ri-3,
// each document at version 1), one annotation (an-4) with a reply (cm-5),
// as tests and the demo start one; and what of its state must survive a
// restart.
#ifndef VZ_FUZZ_SERVICE_SUPPORT_H_
#define VZ_FUZZ_SERVICE_SUPPORT_H_

#include <cpprest/json.h>

#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "local_service.h"
#include "platform/framework/json_parse.h"

namespace vz_fuzz {

inline constexpr char kServiceToken[] = "tok-fuzz-5c1e";

inline vz::service::ServiceOptions FuzzServiceOptions(const std::string& data_file) {
  vz::service::ServiceOptions options;
  options.token = kServiceToken;
  options.data_file = data_file;
  options.request_log_size = 16;
  return options;
}

// One review of two documents, as the services below are seeded.
inline vz::service::SeedReview SeedOfOneReview() {
  vz::service::SeedReview seed;
  seed.description = "Chapter review";
  seed.project_path = "/projects/book";
  vz::service::SeedItem first;
  first.subject_id = "review_upload_t/ch1.html";
  first.local_path = "/projects/book/ch1.html";
  first.file_label = "ch1.html";
  first.content = "<p>One <b>two</b> three.</p>";
  vz::service::SeedItem second = first;
  second.subject_id = "review_upload_t/ch2.html";
  second.local_path = "/projects/book/ch2.html";
  second.file_label = "ch2.html";
  second.content = "<p>Four.</p>";
  seed.items = {first, second};
  return seed;
}

// A service open on data_file (empty: in memory) and seeded.
inline std::unique_ptr<vz::service::LocalService> SeededService(const std::string& data_file) {
  auto service = std::make_unique<vz::service::LocalService>(FuzzServiceOptions(data_file));
  std::string error;
  VZ_REQUIRE(service->Open(&error));
  VZ_REQUIRE(service->SeedReviewWithItems(SeedOfOneReview()).ok());
  vz::service::Bookmark bookmark;
  bookmark.start_data = {0, 0};
  bookmark.end_data = {0, 0};
  bookmark.end_offset = 3;
  VZ_REQUIRE(service->AddAnnotation("ri-2", "comment", "Why?", "One", bookmark).id() == "an-4");
  VZ_REQUIRE(service->AddReply("an-4", "Because.").id() == "cm-5");
  return service;
}

// What a restart must give back: every review, item (with annotations and
// replies), the counts, and the documents' latest contents.
inline std::string Snapshot(const vz::service::LocalService& service) {
  const vz::service::Counts counts = service.counts();
  std::string shot = service.reviews().serialize() + "\n" + service.review_items().serialize() +
                     "\n" + std::to_string(counts.reviews) + " " +
                     std::to_string(counts.review_items) + " " +
                     std::to_string(counts.annotations) + " " + std::to_string(counts.comments) +
                     " " + std::to_string(counts.files) + "\n" + service.org_id();
  for (const char* key : {"review_upload_t/ch1.html", "review_upload_t/ch2.html"}) {
    const std::size_t versions = service.version_count(key);
    shot += "\n" + std::to_string(versions);
    if (versions > 0) shot += ":" + service.file_bytes(key, versions).value_or("<unreadable>");
  }
  return shot;
}

}  // namespace vz_fuzz

#endif  // VZ_FUZZ_SERVICE_SUPPORT_H_
