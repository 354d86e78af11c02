#include "component/unsent_changes.h"

#include "component/service_status.h"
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

// The failure that keeps an unsent change from going into a malformed
// fetched item.
fw::Status NowhereToGo(const char* what) {
  return fw::Status(
      fw::Status::Code::kCorruption, 0,
      std::string("the fetched review item has ") + what + " to take the author's unsent change");
}

// A failure when the stored annotation has unsent replies and the fetched
// one has no reply array to take them.
fw::Status CarryAnnotation(const value& stored, value* fetched) {
  if (IsTrue(stored, params::RESOLVED) && IsTrue(stored, params::DIRTY) &&
      !IsTrue(*fetched, params::RESOLVED)) {
    (*fetched)[params::RESOLVED] = value::boolean(true);
    (*fetched)[params::DIRTY] = value::boolean(true);
  }
  const value* replies = ArrayMember(stored, params::COMMENTS);
  if (replies == nullptr) return fw::Status::Ok();
  value* fetchedReplies = ArrayMember(*fetched, params::COMMENTS);
  for (const value& reply : replies->as_array()) {
    if (!IsUnsentReply(reply)) continue;
    if (fetchedReplies == nullptr) return NowhereToGo("an annotation without a reply array");
    if (FindById(*fetchedReplies, StringMember(reply, params::ID)) == nullptr) {
      (*fetchedReplies)[fetchedReplies->size()] = reply;
    }
  }
  return fw::Status::Ok();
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

fw::Status CarryUnsentChanges(const value& stored, value* fetched) {
  // Out of memory while copying: the stored item is kept.
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("carrying the unsent changes"), [&]() -> fw::Status {
        if (fetched == nullptr) {
          return fw::Status(fw::Status::Code::kInvalidArgument, 0, "no fetched item");
        }
        const value* annotations = ArrayMember(stored, params::ANNOTATIONS);
        if (annotations == nullptr) return fw::Status::Ok();
        value* fetchedAnnotations = ArrayMember(*fetched, params::ANNOTATIONS);
        const bool wellFormed = fetchedAnnotations != nullptr && WellFormed(*fetchedAnnotations);
        for (const value& annotation : annotations->as_array()) {
          const utility::string_t id = StringMember(annotation, params::ID);
          if (id.empty() || !HasUnsentChange(annotation)) continue;
          value* match =
              fetchedAnnotations == nullptr ? nullptr : FindById(*fetchedAnnotations, id);
          if (match == nullptr) {
            if (!wellFormed) return NowhereToGo("no well-formed annotations");
            continue;  // the service no longer holds the annotation
          }
          FW_RETURN_IF_ERROR(CarryAnnotation(annotation, match));
        }
        return fw::Status::Ok();
      });
}

}  // namespace detail
}  // namespace rs
