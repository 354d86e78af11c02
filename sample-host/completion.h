// Bash completion for the sample host, made from the command table, so that
// every command and option the parser knows is completed.
#ifndef VZ_SAMPLE_HOST_COMPLETION_H_
#define VZ_SAMPLE_HOST_COMPLETION_H_

#include <string>

namespace vzhost {

// A bash script that registers completion for vuvuzazedod-host: command
// names, each command's options and the global ones, command names after
// "help", folders after --project, --dir and --examples, and file names
// elsewhere.
std::string BashCompletionScript();

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_COMPLETION_H_
