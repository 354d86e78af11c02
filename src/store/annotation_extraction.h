// Annotation extraction: turns review item nodes of the store document into
// the service's annotation records, and tells which service subject a list of
// review items belongs to. Nothing here reads or writes the store file; the
// caller passes JSON it has read. These functions let the JSON library's
// exception through where noted.
#ifndef VZ_STORE_ANNOTATION_EXTRACTION_H_
#define VZ_STORE_ANNOTATION_EXTRACTION_H_

#include <cpprest/json.h>

#include <string>
#include <vector>

#include "model/annotation.h"

namespace rs {
namespace cache {

// Empties *out, then appends the annotations of every non-null review item of
// items, in order (see AppendItemAnnotations). False when items is not an
// array (out is still emptied) or out is null. A review item without an
// "annotations" member raises web::json::json_exception; the records appended
// before stay in *out.
bool AnnotationsFromJson(const web::json::value& items,
                         std::vector<wn::api::data::Annotation>* out);

// The SUBJECT_ID text of the first non-null review item of items, whole.
// Empty when items is not an array, holds no non-null element, or that item's
// annotations member is not an array or its subject id is missing or not a
// string. Only the first non-null item is looked at. A missing annotations
// member of that item raises web::json::json_exception.
std::wstring GetReviewSubjectId(const web::json::value& items);

// Internal step, not part of the exported set (the component's local change
// merge uses it): appends to *out one record per annotation node of one review
// item, with its replies. A member that is not of the expected type gives an
// empty text, 0, false or an empty vector. Bad data in an annotation (a
// missing member, a node that is not an object, an item without a string
// subject id) ends this item: the record being built is dropped, later
// annotations of the item are not read, and the records appended before stay.
// A missing "annotations" member raises web::json::json_exception. True
// unless out is null.
bool AppendItemAnnotations(const web::json::value& item,
                           std::vector<wn::api::data::Annotation>* out);

}  // namespace cache
}  // namespace rs

#endif  // VZ_STORE_ANNOTATION_EXTRACTION_H_
