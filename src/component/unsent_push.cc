#include "component/unsent_push.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/service_status.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/framework/json_member.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"

namespace rs {
namespace detail {
namespace {

namespace params = wn::api::params;
using fw::IsTrue;
using fw::StringMember;
using web::json::value;

constexpr std::size_t kMaxIdempotencyKey = 200;

// A reply to send: where it stands in its annotation's replies, and what
// goes up.
struct PendingReply {
  std::size_t index = 0;
  utility::string_t localId;
  std::wstring text;
  std::wstring key;
};

// What one annotation has to send, in the order it goes.
struct Job {
  std::wstring annotationId;
  bool resolve = false;
  std::vector<PendingReply> replies;
};

// What the service took of a job: the resolution, and for each reply the
// service's comment (null when it was not taken); and the first failure of
// the job's requests.
struct Outcome {
  bool resolved = false;
  std::vector<value> comments;
  fw::Status status;
};

// Shared by the threads of one push. Each job's outcome is written by the one
// thread that took the job and read only after that thread has ended.
struct Board {
  std::vector<Job> jobs;
  std::vector<Outcome> outcomes;
  std::vector<std::size_t> work;  // the jobs with something to send
  std::atomic<std::size_t> next{0};
};

// The reply's local id as the idempotency key of its push. An id the
// protocol cannot carry as a key (only a hand-edited store holds one) is
// sent without a key rather than never.
std::wstring IdempotencyKey(const utility::string_t& localId) {
  if (localId.size() > kMaxIdempotencyKey) return std::wstring();
  for (char ch : localId) {
    if (ch < 0x21 || ch > 0x7E) return std::wstring();
  }
  return fw::FromUtf8(localId);
}

// Whether replies holds, at another index than self, a reply with that id.
bool HoldsOtherReply(const value& replies, std::size_t self, const utility::string_t& id) {
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (i != self && StringMember(replies.at(i), params::ID) == id) return true;
  }
  return false;
}

// Calls visit(annotation, id, resolved, dirty, replies) for every annotation
// the store's walkers visit, in store order. An exception from a visit leaves
// that annotation; one from the walkers (a node that is neither an object
// nor null) ends the walk.
template <typename Visit>
void EachAnnotation(value& items, Visit visit) {
  try {
    rs::cache::iterateReviewItems(
        items, [&](value&, std::wstring, std::wstring, value& annotations) {
          rs::cache::iterateAnnotations(
              annotations, [&](value& annotation, std::wstring id, std::wstring, bool resolved,
                               bool dirty, value& replies) {
                try {
                  visit(annotation, id, resolved, dirty, replies);
                } catch (...) {
                  // This annotation's changes stay unsent; the others still go.
                }
                return false;
              });
          return false;
        });
  } catch (...) {
    // What came before the node that ended the walk is still pushed.
  }
}

// The annotation's job. The walk over its replies is done here rather than
// with the comment walker, which throws on a reply lacking its id, text or
// dirty member.
Job JobFor(const std::wstring& id, bool resolved, bool dirty, const value& replies) {
  Job job;
  job.annotationId = id;
  job.resolve = resolved && dirty;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const value& reply = replies.at(i);
    utility::string_t localId = StringMember(reply, params::ID);
    const utility::string_t text = StringMember(reply, params::TEXT);
    if (localId.empty() || text.empty() || !IsTrue(reply, params::DIRTY)) continue;
    PendingReply pending;
    pending.index = i;
    pending.text = fw::FromUtf8(text);
    pending.key = IdempotencyKey(localId);
    pending.localId = std::move(localId);
    job.replies.push_back(std::move(pending));
  }
  return job;
}

// Sends one annotation's changes in order, each after the answer to the one
// before, and notes what the service took as soon as it answers. A change
// the service did not take does not hold back the ones after it; the first
// failure is the job's.
fw::Status Send(wn::Client& client, const Job& job, Outcome* outcome) {
  fw::Status status;
  try {
    if (job.resolve) {
      const fw::Status resolved =
          ServiceCallStatus(client, client.resolveAnnotation(job.annotationId));
      outcome->resolved = resolved.ok();
      status.Update(resolved);
    }
    for (std::size_t r = 0; r < job.replies.size(); ++r) {
      const PendingReply& reply = job.replies[r];
      value comment = value::object();
      const fw::Status sent = ServiceCallStatus(
          client, client.addComment(job.annotationId, reply.text, comment, reply.key));
      if (sent.ok()) outcome->comments[r] = std::move(comment);
      status.Update(sent);
    }
  } catch (...) {
    // What was noted stands; the rest of this annotation stays unsent.
    status.Update(StepThrew("sending an annotation's changes"));
  }
  return status;
}

// Takes jobs off the board until none is left.
void Drain(wn::Client& client, Board& board) {
  for (;;) {
    const std::size_t at = board.next.fetch_add(1);
    if (at >= board.work.size()) return;
    const std::size_t job = board.work[at];
    Outcome& outcome = board.outcomes[job];
    outcome.status = Send(client, board.jobs[job], &outcome);
  }
}

// Applies what the service took to the annotation, as sending its changes
// one at a time would have.
void Mark(value& annotation, value& replies, const Job& job, Outcome& outcome) {
  if (outcome.resolved) annotation[params::DIRTY] = value::boolean(false);
  std::vector<std::size_t> superseded;
  for (std::size_t r = 0; r < job.replies.size(); ++r) {
    const PendingReply& reply = job.replies[r];
    value& comment = outcome.comments[r];
    if (comment.is_null()) continue;
    if (reply.index >= replies.size() ||
        StringMember(replies.at(reply.index), params::ID) != reply.localId) {
      continue;
    }
    const utility::string_t serviceId = StringMember(comment, params::ID);
    if (serviceId.empty()) continue;
    comment[params::DIRTY] = value::boolean(false);
    // When an earlier answer was lost, a later fetch may already have brought
    // the service's comment in beside the local copy: the copy then goes.
    if (HoldsOtherReply(replies, reply.index, serviceId)) {
      superseded.push_back(reply.index);
    } else {
      replies.at(reply.index) = std::move(comment);
    }
  }
  for (auto it = superseded.rbegin(); it != superseded.rend(); ++it) {
    replies.as_array().erase(*it);
  }
}

}  // namespace

fw::Status PushUnsentChanges(wn::Client& client, value* items) {
  if (items == nullptr) return fw::Status(fw::Status::Code::kInvalidArgument, 0, "no items");
  // Out of memory before the answers were noted: what was sent stays marked
  // unsent and goes again, under the same idempotency keys.
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("pushing the unsent changes"), [&]() -> fw::Status {
        auto board = std::make_shared<Board>();
        // First what every annotation has to send, in walk order. A job that
        // cannot be noted (out of memory) ends the noting: the annotations after
        // it send nothing this time.
        bool full = false;
        EachAnnotation(
            *items, [&](value&, const std::wstring& id, bool resolved, bool dirty, value& replies) {
              if (full) return;
              try {
                board->jobs.push_back(JobFor(id, resolved, dirty, replies));
              } catch (...) {
                full = true;
              }
            });
        board->outcomes.resize(board->jobs.size());
        for (std::size_t j = 0; j < board->jobs.size(); ++j) {
          const Job& job = board->jobs[j];
          if (!job.resolve && job.replies.empty()) continue;
          board->outcomes[j].comments.resize(job.replies.size());
          board->work.push_back(j);
        }

        const std::size_t threads = std::min(board->work.size(), kMaxPushesInFlight);
        wn::DrainOnHelpers(threads > 1 ? threads - 1 : 0,
                           [&client, &board] { Drain(client, *board); });

        // Then the answers, annotation by annotation in the same walk order: the
        // walk meets the same annotations again, and each job is checked
        // against the one it meets.
        std::size_t seen = 0;
        EachAnnotation(*items,
                       [&](value& annotation, const std::wstring& id, bool, bool, value& replies) {
                         const std::size_t at = seen++;
                         if (at >= board->jobs.size() || board->jobs[at].annotationId != id) return;
                         Mark(annotation, replies, board->jobs[at], board->outcomes[at]);
                       });
        // The outcomes are in store order; the changes not noted come after them.
        fw::Status status;
        for (const Outcome& outcome : board->outcomes) status.Update(outcome.status);
        if (full) status.Update(StepThrew("noting the unsent changes"));
        return status;
      });
}

}  // namespace detail
}  // namespace rs
