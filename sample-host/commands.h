// The sample host's commands. Main parses the command line and runs one;
// the Cmd* functions do the work of each command on an open session, print
// what happened and return an exit code (cli.h), so that the demo plays the
// very commands a person types.
#ifndef VZ_SAMPLE_HOST_COMMANDS_H_
#define VZ_SAMPLE_HOST_COMMANDS_H_

#include <csignal>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "sample-host/cli.h"
#include "sample-host/console.h"
#include "sample-host/session.h"

namespace vzhost {

// The whole program: argv as main received it. Prompts read from input
// only when it and out are terminals (interactive).
int Main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
         std::istream& input, bool interactive, bool outIsTerminal);

// Starts a review of the documents (relative to the project folder) with
// the reviewers (ids or e-mails; empty: all the service offers); *reviewId
// receives the new review's id.
int CmdStart(Session& session, const std::vector<std::string>& documents,
             const std::vector<std::string>& reviewers, const std::string& description,
             std::string* reviewId);
// Refreshes one review, or (empty id) the review list and every review.
int CmdRefresh(Session& session, const std::string& reviewId);
int CmdReply(Session& session, const std::string& annotationId, const std::string& text,
             bool refresh);
int CmdResolve(Session& session, const std::string& annotationId, bool refresh);
int CmdAccept(Session& session, const std::string& annotationId, bool refresh);
int CmdReject(Session& session, const std::string& annotationId, bool refresh);
int CmdSelect(Session& session, const std::string& annotationId);
// Pushes one document (relative to the project folder), or all documents of
// the review when document is empty. A document whose text the service holds
// already as its latest version is left out unless force.
int CmdPush(Session& session, const std::string& reviewId, const std::string& document,
            bool refresh, bool force = false);
int CmdMerge(Session& session, const std::string& reviewId, bool refresh);
// Refreshes on each refresh-needed event until count refreshes were made
// (0: no limit), timeoutSeconds passed without one (0: no limit), or a stop
// was asked for (SIGINT, SIGTERM).
int CmdWatch(Session& session, const std::string& reviewId, long long count,
             long long timeoutSeconds = 0);
// The bound a watch with --count has on waiting when --timeout is not given.
inline constexpr long long kWatchDefaultTimeout = 600;

// The commands that run without a project session.
int RunServe(const CommandLine& line, Console& console);
int RunDemo(const CommandLine& line, std::ostream& out, bool outIsTerminal);

// SIGINT and SIGTERM set a flag that StopRequested reads, instead of ending
// the process, so that a loop can stop its services and threads first.
void InstallStopHandler();
bool StopRequested();

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_COMMANDS_H_
