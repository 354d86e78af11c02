// The reviewer's side of a review round without a browser, for scripts and
// tests: `vuvuzazedod-host reviewer list|annotate|reply`, acting as the
// reviewer whose link (as `serve` prints it) is in an environment variable.
// An annotation is placed by quote: the bookmark is computed from the
// document's latest uploaded version, as the reviewer page does.
#ifndef VZ_SAMPLE_HOST_REVIEWER_COMMAND_H_
#define VZ_SAMPLE_HOST_REVIEWER_COMMAND_H_

#include <string>
#include <vector>

#include "local_service.h"
#include "sample-host/cli.h"
#include "sample-host/console.h"

namespace vzhost {

// The environment variable that holds the reviewer's link by default.
inline constexpr const char* kReviewerLinkVariable = "VUVUZA_REVIEWER_LINK";

// The command's entry in the command table.
CommandDef ReviewerCommandDef();
int RunReviewer(const CommandLine& line, Console& console);

// Prints the reviewer links of the local service, review by review.
void PrintReviewerLinks(Console& console, const std::vector<vz::service::ReviewerLink>& links);

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_REVIEWER_COMMAND_H_
