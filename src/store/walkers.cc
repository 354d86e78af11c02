// The tree walkers: one level of the store document at a time, in place.
#include <utility>

#include "platform/client/api_keys.h"
#include "platform/framework/json_member.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"
#include "store/store_io.h"

namespace rs {
namespace cache {
namespace {

namespace params = wn::api::params;
using internal::FindMember;
using web::json::value;

// After the inserting pass every member looked up below exists; until the
// callback runs nothing else is inserted, so the references stay valid.
const value& Existing(value& node, const utility::string_t& key) { return *FindMember(node, key); }

bool NonEmptyText(const value& member) { return member.is_string() && !member.as_string().empty(); }

bool FlagOf(const value& member) { return member.is_boolean() && member.as_bool(); }

}  // namespace

bool iterateReviews(value& reviews, ReviewCallback callback) {
  if (reviews.size() == 0) return false;
  for (std::size_t i = 0; i < reviews.size(); ++i) {
    value& node = reviews.at(i);
    if (node.is_null()) continue;
    // Inserting access: a review lacking one of these gains it as null.
    node[params::ID];
    node[params::DESCRIPTION];
    node[params::COMPLETED];
    const value& id = Existing(node, params::ID);
    const value& description = Existing(node, params::DESCRIPTION);
    if (!NonEmptyText(id) || !NonEmptyText(description)) continue;
    if (callback(node, fw::TextOf(id), fw::TextOf(description),
                 FlagOf(Existing(node, params::COMPLETED)))) {
      return true;
    }
  }
  return false;
}

bool iterateReviewItems(value& items, ReviewItemCallback callback) {
  if (items.size() == 0) return false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    value& node = items.at(i);
    if (node.is_null()) continue;
    node[params::DATA];
    node[params::ID];
    node[params::ANNOTATIONS];
    // Only an object can hold a local path; null or anything else gives the
    // empty path.
    value& data = *FindMember(node, params::DATA);
    const bool has_path = data.is_object() && NonEmptyText(data[params::LOCAL_PATH]);
    const value& id = Existing(node, params::ID);
    value& annotations = *FindMember(node, params::ANNOTATIONS);
    if (!has_path || !NonEmptyText(id) || !annotations.is_array()) continue;
    if (callback(node, fw::TextOf(Existing(data, params::LOCAL_PATH)), fw::TextOf(id),
                 annotations)) {
      return true;
    }
  }
  return false;
}

bool iterateAnnotations(value& annotations, AnnotationCallback callback) {
  if (annotations.size() == 0) return false;
  for (std::size_t i = 0; i < annotations.size(); ++i) {
    value& node = annotations.at(i);
    if (node.is_null()) continue;
    node[params::ID];
    node[params::TEXT];
    node[params::DIRTY];
    node[params::RESOLVED];
    node[params::COMMENTS];
    const value& id = Existing(node, params::ID);
    const value& text = Existing(node, params::TEXT);
    value& comments = *FindMember(node, params::COMMENTS);
    if (!NonEmptyText(id) || !NonEmptyText(text) || !comments.is_array()) continue;
    if (callback(node, fw::TextOf(id), fw::TextOf(text), FlagOf(Existing(node, params::RESOLVED)),
                 FlagOf(Existing(node, params::DIRTY)), comments)) {
      return true;
    }
  }
  return false;
}

bool iterateComments(value& comments, CommentCallback callback) {
  if (comments.size() == 0) return false;
  for (std::size_t i = 0; i < comments.size(); ++i) {
    value& node = comments.at(i);
    if (node.is_null()) continue;
    // Throwing access: a reply without one of these raises.
    const value& id = node.at(params::ID);
    const value& text = node.at(params::TEXT);
    const bool dirty = FlagOf(node.at(params::DIRTY));
    if (!NonEmptyText(id) || !NonEmptyText(text)) continue;
    if (callback(node, fw::TextOf(id), fw::TextOf(text), dirty)) return true;
  }
  return false;
}

}  // namespace cache
}  // namespace rs
