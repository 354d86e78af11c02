// AnnotationsFromJson and GetReviewSubjectId on parsed input, as the host
// calls them with review items it has read. The input is parsed; a value
// that is not an array is also tried as the one review item of an array.
// What must hold: nothing but the JSON library's exception leaves either
// function (anything else ends the run as a crash); AnnotationsFromJson
// answers whether its input is an array and empties its output first; every
// record and reply carries its own id as reviewId, and the replies their
// annotation's file path.
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "model/annotation.h"
#include "platform/framework/json_parse.h"
#include "store/annotation_extraction.h"

namespace {

using web::json::value;

void Extract(const value& items) {
  // A record left from before must be gone afterwards.
  std::vector<wn::api::data::Annotation> out(1);
  out[0].id = L"left over";
  bool answered = false;
  bool result = false;
  try {
    result = rs::cache::AnnotationsFromJson(items, &out);
    answered = true;
  } catch (const web::json::json_exception&) {
  }
  if (answered) VZ_REQUIRE(result == items.is_array());
  if (!items.is_array()) VZ_REQUIRE(out.empty());
  for (const wn::api::data::Annotation& annotation : out) {
    VZ_REQUIRE(annotation.id != L"left over");
    VZ_REQUIRE(annotation.reviewId == annotation.id);
    for (const wn::api::data::Comment& reply : annotation.comments) {
      VZ_REQUIRE(reply.reviewId == reply.id);
      VZ_REQUIRE(reply.filePath == annotation.filePath);
    }
  }
  try {
    const std::wstring subject = rs::cache::GetReviewSubjectId(items);
    if (!items.is_array()) VZ_REQUIRE(subject.empty());
  } catch (const web::json::json_exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  value doc;
  if (!fw::ParseJson(std::string(reinterpret_cast<const char*>(data), size), &doc)) return 0;
  Extract(doc);
  if (!doc.is_array()) {
    value items = value::array();
    items[0] = doc;
    Extract(items);
  }
  return 0;
}
