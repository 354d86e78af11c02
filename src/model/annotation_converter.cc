#include "model/annotation_converter.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "platform/client/api_keys.h"
#include "platform/framework/text_convert.h"
#include "platform/framework/time_zone.h"

namespace {

namespace review_type = wn::api::consts::review_type;

rs::eReviewType KindFromServiceText(const std::wstring& type) {
  const std::string text = fw::ToUtf8(type);
  if (text == review_type::TYPE_COMMENT) return rs::eComment;
  if (text == review_type::TYPE_INSERT) return rs::eInsert;
  if (text == review_type::TYPE_REMOVE) return rs::eRemove;
  return rs::eReplace;
}

std::wstring ServiceTextFromKind(rs::eReviewType type) {
  switch (type) {
    case rs::eComment:
      return fw::FromUtf8(review_type::TYPE_COMMENT);
    case rs::eInsert:
      return fw::FromUtf8(review_type::TYPE_INSERT);
    case rs::eRemove:
      return fw::FromUtf8(review_type::TYPE_REMOVE);
    case rs::eReplace:
      return fw::FromUtf8(review_type::TYPE_REPLACE);
  }
  return std::wstring();
}

// The fields that an annotation record and a reply record take from an item.
void FillCommentFields(const rs::CReviewItem& item, wn::api::data::Comment* record) {
  record->reviewId = item.GetReviewID();
  record->filePath = item.GetReviewFilePath();
  record->createdTime = item.GetModifiedTime();
  record->createdBy.firstName = item.GetReviewerName();
  record->auxValue2 = item.GetLevel();
  record->text = item.GetReviewDetails();
  record->id = item.GetServerReviewID();
}

// Reads min_digits to max_digits decimal digits at *pos into *value.
bool ReadNumber(const std::wstring& text, std::size_t* pos, std::size_t min_digits,
                std::size_t max_digits, int* value) {
  std::size_t count = 0;
  int result = 0;
  while (count < max_digits && *pos < text.size() && text[*pos] >= L'0' && text[*pos] <= L'9') {
    result = result * 10 + static_cast<int>(text[*pos] - L'0');
    ++*pos;
    ++count;
  }
  if (count < min_digits) return false;
  *value = result;
  return true;
}

bool ReadLiteral(const std::wstring& text, std::size_t* pos, wchar_t expected) {
  if (*pos >= text.size() || text[*pos] != expected) return false;
  ++*pos;
  return true;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Parses "%Y-%m-%dT%H:%M:%S" from the start of text as the C library reads
// that pattern (four-digit year, one or two digits for the other fields),
// ignoring whatever follows the seconds. Fields out of their calendar range
// do not match, so no impossible date is silently moved to another day.
bool ParseServiceTime(const std::wstring& text, std::tm* fields) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(text, &pos, 4, 4, &year) || !ReadLiteral(text, &pos, L'-') ||
      !ReadNumber(text, &pos, 1, 2, &month) || !ReadLiteral(text, &pos, L'-') ||
      !ReadNumber(text, &pos, 1, 2, &day) || !ReadLiteral(text, &pos, L'T') ||
      !ReadNumber(text, &pos, 1, 2, &hour) || !ReadLiteral(text, &pos, L':') ||
      !ReadNumber(text, &pos, 1, 2, &minute) || !ReadLiteral(text, &pos, L':') ||
      !ReadNumber(text, &pos, 1, 2, &second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return false;
  }
  *fields = std::tm{};
  fields->tm_year = year - 1900;
  fields->tm_mon = month - 1;
  fields->tm_mday = day;
  fields->tm_hour = hour;
  fields->tm_min = minute;
  fields->tm_sec = second;
  return true;
}

}  // namespace

bool AnnotationConverter::AnnotationsToReviewItems(
    const std::vector<wn::api::data::Annotation>& annotations,
    kd::SharedPtrVector<rs::CReviewItem>* out) {
  if (out == nullptr) return false;
  for (const wn::api::data::Annotation& annotation : annotations) {
    if (annotation.resolved) continue;
    auto item = std::make_shared<rs::CReviewItem>();
    item->SetReviewID(annotation.reviewId);
    item->SetServerReviewID(annotation.id);
    item->SetReviewDetails(annotation.text);
    item->SetReviewFilePath(annotation.filePath);
    // SetReviewType marks every kind but a comment eEmpty; the item has not
    // been decided yet, so the status is then cleared.
    item->SetReviewType(KindFromServiceText(annotation.type));
    item->SetReviewStatus(rs::eNoStatus);
    item->SetModifiedTime(ConvertTimeToClientFormat(annotation.createdTime));
    item->SetReviewerName(annotation.createdBy.firstName + L" " + annotation.createdBy.lastName);
    item->SetLevel(0);
    item->SetParentReviewID(std::wstring());
    item->SetStartPosition(annotation.bookmark.startData, annotation.bookmark.startOffset);
    item->SetEndPosition(annotation.bookmark.endData, annotation.bookmark.endOffset);
    out->push_back(std::move(item));
  }
  return true;
}

bool AnnotationConverter::ReviewItemsToAnnotations(
    const kd::SharedPtrVector<rs::CReviewItem>& items,
    std::vector<wn::api::data::Annotation>* out) {
  if (out == nullptr) return false;
  for (const std::shared_ptr<rs::CReviewItem>& item : items) {
    if (!item) continue;
    const int level = item->GetLevel();
    const bool has_parent = !item->GetParentReviewID().empty();
    if (level == 0 && !has_parent) {
      wn::api::data::Annotation record;
      FillCommentFields(*item, &record);
      record.type = ServiceTextFromKind(item->GetReviewType());
      const rs::eReviewStatus status = item->GetReviewStatus();
      record.resolved = status == rs::eAccepted || status == rs::eRejected;
      out->push_back(std::move(record));
    } else if (level == 1 && has_parent) {
      // A reply belongs to its annotation: it joins the record already output
      // for it, and is dropped when there is none.
      const std::wstring parent = item->GetParentReviewID();
      for (wn::api::data::Annotation& record : *out) {
        if (record.reviewId == parent) {
          wn::api::data::Comment reply;
          FillCommentFields(*item, &reply);
          record.comments.push_back(std::move(reply));
          break;
        }
      }
    }
  }
  return true;
}

std::wstring AnnotationConverter::ConvertTimeToClientFormat(std::wstring time) {
  return ClientTimeFormat().Convert(time);
}

ClientTimeFormat::ClientTimeFormat() : bias_(fw::StandardBiasMinutes()) {}

std::wstring ClientTimeFormat::Convert(const std::wstring& time) const {
  std::tm utc{};
  if (!ParseServiceTime(time, &utc)) return std::wstring();
  std::time_t value = 0;
  std::tm local{};
  if (!fw::UtcFieldsToTime(utc, &value) || !fw::TimeToLocalFieldsAsRead(value, &local)) {
    return std::wstring();
  }

  // The bias is UTC minus local time: a zone ahead of UTC has a negative bias
  // and is written with "+".
  const char sign = bias_ < 0 ? '+' : '-';
  const int offset_hours = std::abs(bias_ / 60);
  const int offset_minutes = std::abs(bias_) % 60;

  char buffer[64];
  const int length =
      std::snprintf(buffer, sizeof(buffer), "%04d%02d%02d%02d%02d%02d%c%02d%02d",
                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, sign, offset_hours, offset_minutes);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof(buffer)) return std::wstring();
  return fw::FromUtf8(std::string(buffer, static_cast<std::size_t>(length)));
}
