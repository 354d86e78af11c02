// rs::CReviewItem: one annotation or one reply as the host's review panel
// shows it. An item of level 0 with an empty parent review id is an
// annotation; an item of level 1 whose parent review id names an annotation's
// review id is a reply to it. The class is part of the exported interface: its
// members and the order of its virtual operations are fixed.
#ifndef VZ_MODEL_REVIEW_ITEM_H_
#define VZ_MODEL_REVIEW_ITEM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "model/review_status.h"
#include "model/review_type.h"

namespace rs {

class CReviewItem {
 public:
  // Every text empty, every number 0 (the start and end offsets included),
  // both positions empty.
  CReviewItem();
  // Copies every member, the position vectors included. Assigning an item to
  // itself changes nothing.
  CReviewItem(const CReviewItem& other);
  CReviewItem& operator=(const CReviewItem& other);
  virtual ~CReviewItem();

  // Getters of texts return a copy.
  virtual std::wstring GetReviewID() const;
  virtual std::wstring GetServerReviewID() const;
  virtual std::wstring GetParentReviewID() const;
  virtual eReviewType GetReviewType() const;
  virtual eReviewStatus GetReviewStatus() const;
  virtual std::wstring GetReviewFilePath() const;
  // First name, one blank, last name.
  virtual std::wstring GetReviewerName() const;
  // In client time format (AnnotationConverter::ConvertTimeToClientFormat).
  virtual std::wstring GetModifiedTime() const;
  virtual std::wstring GetReviewColor() const;
  virtual std::wstring GetReviewDetails() const;
  virtual std::int32_t GetPositionInTopic() const;
  virtual std::wstring GetTopicTitle() const;
  virtual std::int32_t GetLevel() const;

  virtual void SetReviewID(std::wstring id);
  virtual void SetServerReviewID(std::wstring id);
  virtual void SetParentReviewID(std::wstring id);
  // Any kind but eComment also sets the status to eEmpty; eComment leaves the
  // status as it is.
  virtual void SetReviewType(eReviewType type);
  // "Accepted", "Rejected" and "Empty" (whole text, case-sensitive) give
  // eAccepted, eRejected and eEmpty; any other text gives eNoStatus. Stores
  // through SetReviewStatus(eReviewStatus).
  virtual void SetReviewStatus(std::wstring status);
  // Stores the value as given, without a range test.
  virtual void SetReviewStatus(eReviewStatus status);
  virtual void SetReviewFilePath(std::wstring path);
  virtual void SetReviewerName(std::wstring name);
  virtual void SetModifiedTime(std::wstring time);
  virtual void SetReviewColor(std::wstring color);
  virtual void SetReviewDetails(std::wstring details);
  virtual void SetPositionInTopic(std::int32_t position);
  virtual void SetTopicTitle(std::wstring title);
  virtual void SetLevel(std::int32_t level);
  // Replace the start (end) position with a copy of data and store the
  // offset. The positions and offsets have no getters.
  virtual void SetStartPosition(const std::vector<int>& data, std::int32_t offset);
  virtual void SetEndPosition(const std::vector<int>& data, std::int32_t offset);

 private:
  std::wstring review_id_;
  std::wstring server_review_id_;
  std::wstring parent_review_id_;
  eReviewType review_type_ = eComment;
  eReviewStatus review_status_ = eNoStatus;
  std::wstring review_file_path_;
  std::wstring reviewer_name_;
  std::wstring modified_time_;
  std::wstring review_color_;
  std::wstring review_details_;
  std::int32_t position_in_topic_ = 0;
  std::wstring topic_title_;
  std::int32_t level_ = 0;
  std::vector<int> start_position_;
  std::int32_t start_offset_ = 0;
  std::vector<int> end_position_;
  std::int32_t end_offset_ = 0;
};

}  // namespace rs

#endif  // VZ_MODEL_REVIEW_ITEM_H_
