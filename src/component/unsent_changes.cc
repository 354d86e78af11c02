#include "component/unsent_changes.h"

#include "platform/client/api_keys.h"
#include "platform/framework/json_member.h"
#include "platform/framework/no_exception.h"

namespace rs {
namespace detail {
namespace {

namespace params = wn::api::params;
using fw::IsTrue;
using fw::StringMember;
using web::json::value;

// The array member key of object, or null when there is none.
const value* ArrayMember(const value& object, const utility::string_t& key) {
  if (!object.is_object() || !object.has_field(key)) return nullptr;
  const value& member = object.at(key);
  return member.is_array() ? &member : nullptr;
}

value* ArrayMember(value& object, const utility::string_t& key) {
  if (!object.is_object() || !object.has_field(key)) return nullptr;
  value& member = object.at(key);
  return member.is_array() ? &member : nullptr;
}

value* FindById(value& array, const utility::string_t& id) {
  for (std::size_t i = 0; i < array.size(); ++i) {
    value& node = array.at(i);
    if (StringMember(node, params::ID) == id) return &node;
  }
  return nullptr;
}

bool IsUnsentReply(const value& reply) {
  return !StringMember(reply, params::ID).empty() && !StringMember(reply, params::TEXT).empty() &&
         IsTrue(reply, params::DIRTY);
}

// Whether the stored annotation holds a change the service has not had.
bool HasUnsentChange(const value& annotation) {
  if (IsTrue(annotation, params::RESOLVED) && IsTrue(annotation, params::DIRTY)) return true;
  const value* replies = ArrayMember(annotation, params::COMMENTS);
  if (replies == nullptr) return false;
  for (const value& reply : replies->as_array()) {
    if (IsUnsentReply(reply)) return true;
  }
  return false;
}

// Whether every node of annotations is an object with a string id, so that
// an annotation missing from it is one the service no longer holds.
bool WellFormed(const value& annotations) {
  for (const value& node : annotations.as_array()) {
    if (StringMember(node, params::ID).empty()) return false;
  }
  return true;
}

// False when the stored annotation has unsent replies and the fetched one
// has no reply array to take them.
bool CarryAnnotation(const value& stored, value* fetched) {
  if (IsTrue(stored, params::RESOLVED) && IsTrue(stored, params::DIRTY) &&
      !IsTrue(*fetched, params::RESOLVED)) {
    (*fetched)[params::RESOLVED] = value::boolean(true);
    (*fetched)[params::DIRTY] = value::boolean(true);
  }
  const value* replies = ArrayMember(stored, params::COMMENTS);
  if (replies == nullptr) return true;
  value* fetchedReplies = ArrayMember(*fetched, params::COMMENTS);
  for (const value& reply : replies->as_array()) {
    if (!IsUnsentReply(reply)) continue;
    if (fetchedReplies == nullptr) return false;
    if (FindById(*fetchedReplies, StringMember(reply, params::ID)) == nullptr) {
      (*fetchedReplies)[fetchedReplies->size()] = reply;
    }
  }
  return true;
}

}  // namespace

const value& FindStoredItem(const value& items, const utility::string_t& id) {
  static const value kNone;
  if (id.empty() || !items.is_array()) return kNone;
  for (const value& item : items.as_array()) {
    if (StringMember(item, params::ID) == id) return item;
  }
  return kNone;
}

bool CarryUnsentChanges(const value& stored, value* fetched) {
  // Out of memory while copying: the stored item is kept.
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    if (fetched == nullptr) return false;
    const value* annotations = ArrayMember(stored, params::ANNOTATIONS);
    if (annotations == nullptr) return true;
    value* fetchedAnnotations = ArrayMember(*fetched, params::ANNOTATIONS);
    const bool wellFormed = fetchedAnnotations != nullptr && WellFormed(*fetchedAnnotations);
    for (const value& annotation : annotations->as_array()) {
      const utility::string_t id = StringMember(annotation, params::ID);
      if (id.empty() || !HasUnsentChange(annotation)) continue;
      value* match = fetchedAnnotations == nullptr ? nullptr : FindById(*fetchedAnnotations, id);
      if (match == nullptr) {
        if (!wellFormed) return false;
        continue;  // the service no longer holds the annotation
      }
      if (!CarryAnnotation(annotation, match)) return false;
    }
    return true;
  });
}

}  // namespace detail
}  // namespace rs
