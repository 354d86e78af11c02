/*
 * Stores the fields of one review item and hands them back, with no setter checking its argument.
 * The fields are independent except for kind and status: choosing a kind can overwrite the status,
 * so a caller that wants a particular status sets it after the kind, as AnnotationConverter does.
 * Status given as text is translated first and then stored through the enum setter.
 */
#include "model/review_item.h"

#include <utility>

namespace rs {

// The member initialisers in the class supply the start state, which is kind eComment with status
// eNoStatus.
CReviewItem::CReviewItem() = default;
CReviewItem::CReviewItem(const CReviewItem& other) = default;
// Member-wise copy: assigning an item to itself copies each member onto itself.
CReviewItem& CReviewItem::operator=(const CReviewItem& other) = default;
CReviewItem::~CReviewItem() = default;

std::wstring CReviewItem::GetReviewID() const { return review_id_; }
std::wstring CReviewItem::GetServerReviewID() const { return server_review_id_; }
std::wstring CReviewItem::GetParentReviewID() const { return parent_review_id_; }
eReviewType CReviewItem::GetReviewType() const { return review_type_; }
eReviewStatus CReviewItem::GetReviewStatus() const { return review_status_; }
std::wstring CReviewItem::GetReviewFilePath() const { return review_file_path_; }
std::wstring CReviewItem::GetReviewerName() const { return reviewer_name_; }
std::wstring CReviewItem::GetModifiedTime() const { return modified_time_; }
std::wstring CReviewItem::GetReviewColor() const { return review_color_; }
std::wstring CReviewItem::GetReviewDetails() const { return review_details_; }
std::int32_t CReviewItem::GetPositionInTopic() const { return position_in_topic_; }
std::wstring CReviewItem::GetTopicTitle() const { return topic_title_; }
std::int32_t CReviewItem::GetLevel() const { return level_; }

// Text setters take their argument by value and move it in, so a temporary is stored without
// copying its characters.
void CReviewItem::SetReviewID(std::wstring id) { review_id_ = std::move(id); }
void CReviewItem::SetServerReviewID(std::wstring id) { server_review_id_ = std::move(id); }
void CReviewItem::SetParentReviewID(std::wstring id) { parent_review_id_ = std::move(id); }

void CReviewItem::SetReviewType(eReviewType type) {
  review_type_ = type;
  // An eAccepted item set to eInsert becomes eEmpty. Setting it back to eComment leaves eEmpty in
  // place, because this step keeps no earlier status.
  if (type != eComment) review_status_ = eEmpty;
}

void CReviewItem::SetReviewStatus(std::wstring status) {
  // Unmatched text keeps this value, so passing "accepted" clears an earlier decision instead of
  // leaving it.
  eReviewStatus value = eNoStatus;
  if (status == L"Accepted") {
    value = eAccepted;
  } else if (status == L"Rejected") {
    value = eRejected;
  } else if (status == L"Empty") {
    value = eEmpty;
  }
  // This call is virtual, so an override of the enum setter also receives statuses given as text.
  SetReviewStatus(value);
}

void CReviewItem::SetReviewStatus(eReviewStatus status) { review_status_ = status; }
void CReviewItem::SetReviewFilePath(std::wstring path) { review_file_path_ = std::move(path); }
void CReviewItem::SetReviewerName(std::wstring name) { reviewer_name_ = std::move(name); }
void CReviewItem::SetModifiedTime(std::wstring time) { modified_time_ = std::move(time); }
void CReviewItem::SetReviewColor(std::wstring color) { review_color_ = std::move(color); }
void CReviewItem::SetReviewDetails(std::wstring details) { review_details_ = std::move(details); }
void CReviewItem::SetPositionInTopic(std::int32_t position) { position_in_topic_ = position; }
void CReviewItem::SetTopicTitle(std::wstring title) { topic_title_ = std::move(title); }
void CReviewItem::SetLevel(std::int32_t level) { level_ = level; }

void CReviewItem::SetStartPosition(const std::vector<int>& data, std::int32_t offset) {
  // Assignment replaces the whole vector, so a shorter position leaves no old elements behind.
  start_position_ = data;
  start_offset_ = offset;
}

void CReviewItem::SetEndPosition(const std::vector<int>& data, std::int32_t offset) {
  end_position_ = data;
  end_offset_ = offset;
}

}  // namespace rs
