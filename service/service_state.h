// The local service's data and the protocol operations on it, without any
// networking: every operation takes decoded path and query values and the
// parsed request body and answers a Reply (status and JSON body) as
// docs/service-protocol.md says. The state is held in memory except for file
// contents, which are read from the attached Storage; the rows an operation
// changed are handed out with TakeChanges for the owner to store. Not
// thread-safe; the owner serialises calls.
#ifndef VZ_SERVICE_SERVICE_STATE_H_
#define VZ_SERVICE_SERVICE_STATE_H_

#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "local_service.h"
#include "storage.h"

namespace vz {
namespace service {

// The error body {"error": code, "message": message} with its status.
Reply ErrorReply(unsigned status, const std::string& code, const std::string& message);

class ServiceState {
 public:
  // Fresh state: the options' organisation, author and reviewers, nothing else.
  explicit ServiceState(const ServiceOptions& options);

  // Where file contents are read; must outlive the state's use.
  void AttachStorage(Storage* storage) { storage_ = storage; }

  // Replaces the state with stored rows. An empty store takes the
  // constructor's organisation and users, which are then pending as changes.
  // On malformed rows the state is unchanged and false comes with a reason.
  bool Restore(const StateRows& rows, std::string* error);
  // Replaces the state with the JSON data file of earlier versions of the
  // service, its values as their stored text reads back; the whole state
  // (file contents included) is then pending as changes. On a malformed
  // value the state is unchanged and false comes with a reason.
  bool FromJson(const web::json::value& file, std::string* error);

  // The rows changed since the last call (empty when nothing changed). False
  // when a changed document would not read back as JSON: the rows must then
  // not be stored.
  bool TakeChanges(StateRows* rows);

  // Author operations.
  Reply Session() const;
  Reply UserMe() const;
  Reply DefaultOrg() const;
  Reply SentReviews(const std::string& org_id) const;
  Reply ReviewItems(const std::string& review_id) const;
  Reply GetReviewItem(const std::string& id) const;
  Reply Reviewers() const;
  Reply Upload(const std::string& cart_id, const web::json::value& body);
  Reply GetCart(const std::string& cart_id) const;
  Reply SendCart(const std::string& cart_id, const web::json::value& body);
  Reply Checkout(const std::string& item_id, const web::json::value& body);
  Reply Checkin(const std::string& item_id, const web::json::value& body);
  Reply LatestVersion(const std::optional<std::string>& file,
                      const std::optional<std::string>& item) const;
  Reply FileContent(const std::optional<std::string>& file,
                    const std::optional<std::string>& version,
                    const std::optional<std::string>& item) const;
  Reply UpdateReviewItem(const std::string& id, const web::json::value& body);
  Reply AddComment(const std::string& annotation_id, const web::json::value& body,
                   const std::optional<std::string>& idempotency_key);
  Reply Resolve(const std::string& annotation_id);
  Reply UpdateBookmark(const std::string& annotation_id, const web::json::value& body);

  // Reviewer side.
  Reply ReviewerAddAnnotation(const std::string& item_id, const web::json::value& body);
  Reply ReviewerAddReply(const std::string& annotation_id, const web::json::value& body);
  Reply CompleteReview(const std::string& review_id);

  // Seeding.
  Reply Seed(const SeedReview& seed);
  Reply SeedFile(const std::string& key, const std::string& bytes, const std::string& content_type);

  // State and request queries.
  Counts counts() const;
  web::json::value reviews() const;
  web::json::value review_items() const;
  web::json::value review(const std::string& id) const;
  web::json::value review_item(const std::string& id) const;
  web::json::value annotation(const std::string& id) const;
  web::json::value cart(const std::string& id) const;
  std::size_t version_count(const std::string& key) const;
  std::optional<std::string> file_bytes(const std::string& key, std::size_t version) const;
  bool checked_out(const std::string& item_id) const;
  std::string org_id() const { return org_id_; }
  ServiceUser author() const;
  std::vector<ServiceUser> reviewer_users() const;

 private:
  struct FileVersion {
    std::string content_type;
  };
  struct IdempotentCall {
    std::string annotation_id;
    std::string text;
    web::json::value reply;
  };
  struct AnnotationPos {
    std::size_t item = 0;
    std::size_t annotation = 0;
  };

  std::string NewId(const char* prefix);
  void Reindex();
  web::json::value* FindReview(const std::string& id);
  const web::json::value* FindReview(const std::string& id) const;
  web::json::value* FindItem(const std::string& id);
  const web::json::value* FindItem(const std::string& id) const;
  web::json::value* FindAnnotation(const std::string& id);
  const web::json::value* FindAnnotation(const std::string& id) const;
  bool ReviewCompleted(const std::string& review_id) const;
  const web::json::value* FindUser(const std::string& id) const;
  // The acting reviewer of a reviewer request: the named one, else the first.
  bool ActingReviewer(const web::json::value& body, web::json::value* user, Reply* error) const;
  // Decodes and checks the files of an upload or check-in; nothing stored.
  bool ParseFiles(const web::json::value& body,
                  std::vector<std::pair<std::string, std::string>>* files, std::string* name,
                  Reply* error) const;
  std::size_t StoreVersion(const std::string& key, std::string bytes,
                           const std::string& content_type);
  void MarkReview(const std::string& id) { dirty_reviews_.insert(id); }
  void MarkItem(const std::string& id) { dirty_items_.insert(id); }
  void MarkAnnotation(const std::string& id) { dirty_annotations_.insert(id); }
  void MarkCart(const std::string& id);
  void MarkAll();

  std::string org_id_;
  web::json::value author_;
  std::vector<web::json::value> reviewers_;
  std::vector<web::json::value> reviews_;
  std::vector<web::json::value> items_;
  std::map<std::string, std::size_t> review_index_;
  std::map<std::string, std::size_t> item_index_;
  std::map<std::string, AnnotationPos> annotation_index_;
  std::size_t comment_count_ = 0;
  std::map<std::string, std::vector<FileVersion>> files_;
  std::map<std::string, web::json::value> carts_;
  std::set<std::string> checked_out_;
  std::map<std::string, IdempotentCall> idempotency_;
  std::uint64_t next_id_ = 1;

  Storage* storage_ = nullptr;
  // What changed since the last TakeChanges.
  StateRows pending_;
  std::set<std::string> dirty_reviews_;
  std::set<std::string> dirty_items_;
  std::set<std::string> dirty_annotations_;
  std::vector<std::pair<std::string, std::size_t>> new_comments_;  // annotation id, index
  std::set<std::string> dirty_carts_;
  bool dirty_ids_ = false;
  bool dirty_users_ = false;
};

// Checks a relative path of an upload or check-in: not empty, not absolute,
// no backslash, NUL, empty, "." or ".." segment.
bool IsSafeRelativePath(const std::string& path);
// Parses a version text ("3", "3.000000"); nullopt when malformed or 0.
std::optional<std::size_t> ParseVersion(const std::string& text);

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_SERVICE_STATE_H_
