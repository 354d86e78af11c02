#include "component/unsent_changes.h"

#include "platform/client/api_keys.h"

namespace rs {
namespace detail {
namespace {

namespace params = wn::api::params;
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

void CarryAnnotation(const value& stored, value* fetched) {
  if (IsTrue(stored, params::RESOLVED) && IsTrue(stored, params::DIRTY) &&
      !IsTrue(*fetched, params::RESOLVED)) {
    (*fetched)[params::RESOLVED] = value::boolean(true);
    (*fetched)[params::DIRTY] = value::boolean(true);
  }
  const value* replies = ArrayMember(stored, params::COMMENTS);
  value* fetchedReplies = ArrayMember(*fetched, params::COMMENTS);
  if (replies == nullptr || fetchedReplies == nullptr) return;
  for (const value& reply : replies->as_array()) {
    const utility::string_t id = StringMember(reply, params::ID);
    if (id.empty() || StringMember(reply, params::TEXT).empty() || !IsTrue(reply, params::DIRTY)) {
      continue;
    }
    if (FindById(*fetchedReplies, id) == nullptr) {
      (*fetchedReplies)[fetchedReplies->size()] = reply;
    }
  }
}

}  // namespace

utility::string_t StringMember(const value& object, const utility::string_t& key) {
  if (!object.is_object() || !object.has_field(key)) return utility::string_t();
  const value& member = object.at(key);
  return member.is_string() ? member.as_string() : utility::string_t();
}

bool IsTrue(const value& object, const utility::string_t& key) {
  if (!object.is_object() || !object.has_field(key)) return false;
  const value& member = object.at(key);
  return member.is_boolean() && member.as_bool();
}

value FindStoredItem(const value& items, const utility::string_t& id) {
  if (id.empty() || !items.is_array()) return value();
  for (const value& item : items.as_array()) {
    if (StringMember(item, params::ID) == id) return item;
  }
  return value();
}

void CarryUnsentChanges(const value& stored, value* fetched) {
  try {
    if (fetched == nullptr) return;
    const value* annotations = ArrayMember(stored, params::ANNOTATIONS);
    value* fetchedAnnotations = ArrayMember(*fetched, params::ANNOTATIONS);
    if (annotations == nullptr || fetchedAnnotations == nullptr) return;
    for (const value& annotation : annotations->as_array()) {
      const utility::string_t id = StringMember(annotation, params::ID);
      if (id.empty()) continue;
      value* match = FindById(*fetchedAnnotations, id);
      if (match != nullptr && match->is_object()) CarryAnnotation(annotation, match);
    }
  } catch (...) {
    // Out of memory while copying: what was carried over so far stays.
  }
}

}  // namespace detail
}  // namespace rs
