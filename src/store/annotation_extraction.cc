#include "store/annotation_extraction.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

#include "platform/client/api_keys.h"
#include "platform/framework/text_convert.h"

namespace rs {
namespace cache {
namespace {

namespace params = wn::api::params;
using web::json::value;

// Every read goes through at(), which raises for a missing member or a node
// that is not an object; only the type of a present member is forgiven.
std::wstring TextOf(const value& node, const utility::string_t& key) {
  const value& member = node.at(key);
  return member.is_string() ? fw::FromUtf8(member.as_string()) : std::wstring();
}

bool FlagOf(const value& node, const utility::string_t& key) {
  const value& member = node.at(key);
  return member.is_boolean() && member.as_bool();
}

// A number as a 32-bit integer: fractions are cut toward zero; anything that
// is not a number, or lies outside the 32-bit range, is 0.
std::int32_t Int32Of(const value& member) {
  if (!member.is_number()) return 0;
  const web::json::number& number = member.as_number();
  if (number.is_integral()) return number.is_int32() ? number.to_int32() : 0;
  const double truncated = std::trunc(number.to_double());
  if (!(truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
        truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    return 0;
  }
  return static_cast<std::int32_t>(truncated);
}

std::vector<std::int32_t> Int32ArrayOf(const value& member) {
  std::vector<std::int32_t> result;
  if (!member.is_array()) return result;
  const web::json::array& elements = member.as_array();
  result.reserve(elements.size());
  for (const value& element : elements) result.push_back(Int32Of(element));
  return result;
}

void FillUser(const value& node, wn::api::data::User* user) {
  const value& author = node.at(params::CREATED_BY);
  if (author.is_null()) return;
  user->firstName = TextOf(author, params::FIRST_NAME);
  user->lastName = TextOf(author, params::LAST_NAME);
  user->pictureUrl = TextOf(author, params::PICTURE_URL);
  user->userId = TextOf(author, params::ID);
}

void FillBookmark(const value& node, wn::api::data::Bookmark* bookmark) {
  const value& data = node.at(params::DATA);
  if (data.is_null()) return;
  const value& mark = data.at(params::BOOKMARK);
  if (mark.is_null()) return;
  bookmark->startOffset = Int32Of(mark.at(params::START_OFFSET));
  bookmark->endOffset = Int32Of(mark.at(params::END_OFFSET));
  bookmark->startData = Int32ArrayOf(mark.at(params::START_DATA));
  bookmark->endData = Int32ArrayOf(mark.at(params::END_DATA));
}

// The document path of a subject id: the text after its first "/", or the
// whole text when it has none.
std::wstring FilePathOfSubject(const std::wstring& subject) {
  const std::wstring::size_type slash = subject.find(L'/');
  return slash == std::wstring::npos ? subject : subject.substr(slash + 1);
}

wn::api::data::Annotation ReadAnnotation(const value& item, const value& node) {
  wn::api::data::Annotation record;
  record.id = TextOf(node, params::ID);
  record.type = TextOf(node, params::TYPE);
  record.text = TextOf(node, params::TEXT);
  record.createdTime = TextOf(node, params::CREATED_TIME);
  record.resolved = FlagOf(node, params::RESOLVED);
  record.reviewItemId = TextOf(node, params::REVIEW_ITEM_ID);
  FillUser(node, &record.createdBy);
  FillBookmark(node, &record.bookmark);
  record.reviewId = record.id;
  // as_string raises when the subject id is not a string, which ends the item.
  record.filePath = FilePathOfSubject(fw::FromUtf8(item.at(params::SUBJECT_ID).as_string()));

  const value& replies = node.at(params::COMMENTS);
  if (replies.is_array()) {
    for (const value& reply_node : replies.as_array()) {
      wn::api::data::Comment reply;
      reply.id = TextOf(reply_node, params::ID);
      reply.text = TextOf(reply_node, params::TEXT);
      reply.createdTime = TextOf(reply_node, params::CREATED_TIME);
      FillUser(reply_node, &reply.createdBy);
      reply.reviewId = reply.id;
      reply.filePath = record.filePath;
      record.comments.push_back(std::move(reply));
    }
  }
  return record;
}

}  // namespace

bool AppendItemAnnotations(const value& item, std::vector<wn::api::data::Annotation>* out) {
  if (out == nullptr) return false;
  // Deliberately outside the guarded region: an item without the member is a
  // store that is not in the expected shape, and the caller has to know.
  const value& annotations = item.at(params::ANNOTATIONS);
  if (!annotations.is_array()) return true;
  try {
    for (const value& node : annotations.as_array()) {
      out->push_back(ReadAnnotation(item, node));
    }
  } catch (const std::exception&) {
    // Bad data ends this item only; what was appended before stays.
  }
  return true;
}

bool AnnotationsFromJson(const value& items, std::vector<wn::api::data::Annotation>* out) {
  if (out == nullptr) return false;
  out->clear();
  if (!items.is_array()) return false;
  for (const value& item : items.as_array()) {
    if (item.is_null()) continue;
    if (!AppendItemAnnotations(item, out)) return false;
  }
  return true;
}

std::wstring GetReviewSubjectId(const value& items) {
  if (!items.is_array()) return std::wstring();
  for (const value& item : items.as_array()) {
    if (item.is_null()) continue;
    if (!item.at(params::ANNOTATIONS).is_array()) return std::wstring();
    try {
      return fw::FromUtf8(item.at(params::SUBJECT_ID).as_string());
    } catch (const std::exception&) {
      return std::wstring();
    }
  }
  return std::wstring();
}

}  // namespace cache
}  // namespace rs
