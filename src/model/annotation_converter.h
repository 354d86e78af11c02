// AnnotationConverter: turns the service's annotation records into the host's
// review items and back, and service times into the client time format. Static
// operations only, no state.
#ifndef VZ_MODEL_ANNOTATION_CONVERTER_H_
#define VZ_MODEL_ANNOTATION_CONVERTER_H_

#include <string>
#include <vector>

#include "model/annotation.h"
#include "model/review_item.h"
#include "platform/utility/shared_ptr_vector.h"

class AnnotationConverter {
 public:
  // Appends one new review item (level 0, no parent) per record that is not
  // resolved, in order. Kinds map by the service's type text ("replace" and
  // any unknown text give eReplace); the status is eNoStatus; the reviewer
  // name is first name, one blank, last name; the modified time is in client
  // format. Replies, reviewItemId and the aux fields are not carried.
  // False only when out is null.
  static bool AnnotationsToReviewItems(const std::vector<wn::api::data::Annotation>& annotations,
                                       kd::SharedPtrVector<rs::CReviewItem>* out);

  // Appends one record per annotation item (level 0, empty parent review id),
  // in order: ids, text, file path, the modified time unchanged, the reviewer
  // name as the first name, the kind, and resolved for eAccepted or eRejected.
  // A reply (level 1 with a parent review id) is appended to the comments of
  // the first record in *out whose reviewId equals that parent id; a reply
  // whose parent names no record in *out, and every other item (null pointers
  // included), adds nothing; so a reply is kept only when it comes after its
  // annotation. False only when out is null.
  static bool ReviewItemsToAnnotations(const kd::SharedPtrVector<rs::CReviewItem>& items,
                                       std::vector<wn::api::data::Annotation>* out);

  // Converts a service time "YYYY-MM-DDTHH:MM:SS" (UTC; anything after the
  // seconds is ignored) to client format: fourteen digits of local time, then
  // the sign and four digits of the zone's standard offset, which leaves out
  // daylight saving ("20240701140000+0100" for 2024-07-01T12:00:00Z in
  // Berlin; UTC gives "-0000"). The year has four digits, the other fields
  // one or two. A text that does not match from its start, or names no real
  // date and time, gives an empty text. Reads the zone data without changing
  // TZ, so it is safe beside other threads.
  static std::wstring ConvertTimeToClientFormat(std::wstring time);
};

// ConvertTimeToClientFormat for many times in a row: the zone settings and
// the standard offset are read once, when it is made, so every time it
// converts gives what ConvertTimeToClientFormat gives while the zone stays
// as it was then.
class ClientTimeFormat {
 public:
  ClientTimeFormat();
  std::wstring Convert(const std::wstring& time) const;

 private:
  int bias_ = 0;  // fw::StandardBiasMinutes when made
};

#endif  // VZ_MODEL_ANNOTATION_CONVERTER_H_
