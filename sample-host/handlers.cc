#include "sample-host/handlers.h"

#include <string>
#include <vector>

#include "sample-host/commands.h"
#include "sample-host/completion.h"
#include "sample-host/inspect.h"

namespace vzhost {

namespace {

std::string First(const Invocation& run) {
  return run.line.args.empty() ? std::string() : run.line.args[0];
}

std::string Rest(const Invocation& run) {
  std::string text;
  for (std::size_t i = 1; i < run.line.args.size(); ++i) {
    if (i > 1) text += " ";
    text += run.line.args[i];
  }
  return text;
}

}  // namespace

int HandleServe(Invocation& run) { return RunServe(run.line, run.console); }

int HandleDemo(Invocation& run) { return RunDemo(run.line, run.out, run.outIsTerminal); }

int HandleStart(Invocation& run) {
  return CmdStart(*run.session, run.line.args, run.line.Values("reviewer"),
                  run.line.Value("description"), nullptr);
}

int HandleRefresh(Invocation& run) { return CmdRefresh(*run.session, First(run)); }

int HandleList(Invocation& run) {
  ListFilter filter;
  filter.review = run.line.Value("review");
  filter.document = run.line.Value("document");
  filter.open = run.line.Has("open");
  filter.resolved = run.line.Has("resolved");
  filter.unsent = run.line.Has("unsent");
  return CmdList(*run.session, filter, run.line.Has("json"));
}

int HandleShow(Invocation& run) { return CmdShow(*run.session, First(run), run.line.Has("json")); }

int HandleReply(Invocation& run) {
  return CmdReply(*run.session, First(run), Rest(run), run.line.Has("refresh"));
}

int HandleResolve(Invocation& run) {
  return CmdResolve(*run.session, First(run), run.line.Has("refresh"));
}

int HandleAccept(Invocation& run) {
  return CmdAccept(*run.session, First(run), run.line.Has("refresh"));
}

int HandleReject(Invocation& run) {
  return CmdReject(*run.session, First(run), run.line.Has("refresh"));
}

int HandleSelect(Invocation& run) { return CmdSelect(*run.session, First(run)); }

int HandlePush(Invocation& run) {
  return CmdPush(*run.session, run.line.Value("review"),
                 run.line.Has("all") ? std::string() : First(run), run.line.Has("refresh"),
                 run.line.Has("force"));
}

int HandleMerge(Invocation& run) {
  return CmdMerge(*run.session, First(run), run.line.Has("refresh"));
}

int HandleWatch(Invocation& run) {
  const long long count = run.line.Number("count", 0);
  const long long timeout = run.line.Number("timeout", count > 0 ? kWatchDefaultTimeout : 0);
  return CmdWatch(*run.session, First(run), count, timeout);
}

int HandleExport(Invocation& run) {
  return CmdExport(*run.session, First(run), run.line.Value("output"));
}

int HandleCompletion(Invocation& run) {
  const std::string shell = First(run);
  if (!shell.empty() && shell != "bash") {
    run.console.Error("completion is made for bash only, not '" + shell + "'");
    return kExitUsage;
  }
  run.out << BashCompletionScript();
  return kExitOk;
}

}  // namespace vzhost
