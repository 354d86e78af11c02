// The handler of each command in the command table (cli.cc): it reads the
// parsed command line and calls the command's function (commands.h) on the
// session that Main opened for it.
#ifndef VZ_SAMPLE_HOST_HANDLERS_H_
#define VZ_SAMPLE_HOST_HANDLERS_H_

#include <istream>
#include <ostream>

#include "sample-host/cli.h"
#include "sample-host/console.h"

namespace vzhost {

class Session;

// What a handler runs with. session is open for the commands that use a
// project (CommandDef::usesProject), else null.
struct Invocation {
  const CommandLine& line;
  Console& console;
  std::ostream& out;
  bool outIsTerminal;
  Session* session;
};

int HandleServe(Invocation& run);
int HandleStart(Invocation& run);
int HandleRefresh(Invocation& run);
int HandleList(Invocation& run);
int HandleShow(Invocation& run);
int HandleReply(Invocation& run);
int HandleResolve(Invocation& run);
int HandleAccept(Invocation& run);
int HandleReject(Invocation& run);
int HandleSelect(Invocation& run);
int HandlePush(Invocation& run);
int HandleMerge(Invocation& run);
int HandleWatch(Invocation& run);
int HandleExport(Invocation& run);
int HandleDemo(Invocation& run);
int HandleCompletion(Invocation& run);
int HandleReviewer(Invocation& run);

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_HANDLERS_H_
