// The reviewer page's side of the local service: the page's own files under
// /review/, the reviewer's calls under /page/v1/ (each authorised by a
// reviewer credential and acting as that reviewer only), and the uploaded
// documents under /frame/, served so that none of their scripts run and they
// cannot reach the reviewer's credential or call the service.
#ifndef VZ_SERVICE_REVIEWER_PAGE_H_
#define VZ_SERVICE_REVIEWER_PAGE_H_

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_server.h"
#include "local_service.h"
#include "platform/framework/clock.h"
#include "reviewer_credentials.h"
#include "service_state.h"

namespace vz {
namespace service {

class ReviewerPage {
 public:
  ReviewerPage() = default;
  // Where the credential digests are kept (not owned; null: in memory).
  void AttachDigests(CredentialDigests* digests) { credentials_.Attach(digests); }

  // True for the targets this class serves (/review, /review/..., /page/...,
  // /frame/...).
  static bool Handles(const std::string& target);

  // Answers one request. The caller holds the state's lock; `save` is called
  // after an operation that may have changed the state.
  HttpOutcome Handle(const HttpExchange& exchange, ServiceState& state,
                     const std::function<void(Reply*)>& save);

  // Makes a credential for each reviewer of the review (a Review object as
  // sendForReview answers it) and returns their links below base_url.
  std::vector<ReviewerLink> IssueForReview(const web::json::value& review,
                                           const ServiceState& state, const std::string& base_url);
  // Forgets every credential and makes one per reviewer of each review not
  // completed; returns their links.
  std::vector<ReviewerLink> IssueForAll(const ServiceState& state, const std::string& base_url);

 private:
  struct View {
    std::string reviewer_id;
    std::string review_id;
    std::string item_id;
    std::string subject_id;
    std::chrono::steady_clock::time_point expires;
  };

  Reply Api(const HttpExchange& exchange, const std::string& reviewer_id, ServiceState& state,
            const std::function<void(Reply*)>& save);
  HttpOutcome Frame(const HttpExchange& exchange, const std::string& path,
                    const ServiceState& state);
  Reply NewView(const std::string& reviewer_id, const web::json::value& item);

  ReviewerCredentials credentials_;
  std::map<std::string, View> views_;  // by view token
  // View expiries are read on the clock taken when the page was made.
  std::shared_ptr<fw::Clock> clock_ = fw::CurrentClock();
};

}  // namespace service
}  // namespace vz

#endif  // VZ_SERVICE_REVIEWER_PAGE_H_
