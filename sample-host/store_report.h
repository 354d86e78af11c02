// The commands that print the store's data: list (with its filters), show
// (one annotation with its thread) and export (a review as W3C Web
// Annotations). Each prints text, or with json one JSON document whose
// fields docs/cli-json.md describes. Nothing is fetched from the service.
#ifndef VZ_SAMPLE_HOST_STORE_REPORT_H_
#define VZ_SAMPLE_HOST_STORE_REPORT_H_

#include <cpprest/json.h>

#include <string>

#include "sample-host/session.h"

namespace vzhost {

struct ListFilter {
  std::string review;    // empty: every review
  std::string document;  // empty: every document; else a path relative to the project
  bool open = false;     // only annotations not resolved (rejected ones included)
  bool resolved = false;
  bool unsent = false;  // only annotations with a resolution or a reply not yet sent
  bool FiltersAnnotations() const { return open || resolved || unsent; }
};

int CmdList(Session& session, const ListFilter& filter, bool json);
int CmdShow(Session& session, const std::string& annotationId, bool json);
// Writes the review (empty: the project's only one) to path, or to the
// output when path is empty.
int CmdExport(Session& session, const std::string& reviewId, const std::string& path);

// The review's annotations and replies as one W3C Web Annotation
// AnnotationCollection (JSON-LD).
web::json::value WebAnnotationCollection(Session& session, const std::string& reviewId);

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_STORE_REPORT_H_
