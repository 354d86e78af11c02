// The sample host's command line: one table of commands with their options
// and arguments, the parser that checks a command line against it, and the
// help texts made from the same table.
//
// A command line is `vuvuzazedod-host [global options] COMMAND [options]
// [arguments]`; global options may also stand among the command's own.
// "--name value" and "--name=value" are both accepted, and "--" ends the
// options.
#ifndef VZ_SAMPLE_HOST_CLI_H_
#define VZ_SAMPLE_HOST_CLI_H_

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vzhost {

// Exit codes of every command, one meaning each (ExitCodes() has the words).
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,           // the operation was tried and did not succeed
  kExitUsage = 2,            // the command line is wrong
  kExitBadInput = 3,         // an id, document or folder named on it is unknown or missing
  kExitUnreachable = 4,      // the review service cannot be reached
  kExitSignIn = 5,           // signing in was refused, not confirmed, or has no token
  kExitStoreUnreadable = 6,  // the review store cannot be read or used; nothing was changed
  kExitNotStored = 7,        // a change could not be written to the review store
  kExitBadReply = 8,         // the review service answered with malformed data
  kExitAmbiguous = 9,        // several reviews (or documents) fit: the command must name one
  kExitNoAddress = 10,       // no review service address is set, or the one set is invalid
};

struct ExitCodeDef {
  int code;
  std::string meaning;
};
// Every exit code with its meaning, as the help and the documentation list them.
const std::vector<ExitCodeDef>& ExitCodes();

struct Invocation;  // handlers.h
// Runs a parsed command; returns its exit code.
using CommandHandler = int (*)(Invocation&);

// What kind of value an option takes.
enum class ValueKind {
  kNone,    // a flag
  kText,    // any text, not empty
  kNumber,  // a decimal number within [min, max]
};

struct OptionDef {
  std::string name;  // without the dashes: "port"
  char shortName;    // '\0' for none
  ValueKind kind;
  std::string valueName;  // "N", "FILE"
  std::string help;
  bool repeatable = false;
  long long min = 0;
  long long max = 0;
};

struct CommandDef {
  std::string name;
  std::string summary;    // one line
  std::string arguments;  // "ANNOTATION_ID TEXT..." as shown in the usage line
  int minArgs = 0;
  int maxArgs = 0;  // -1: no limit
  std::vector<OptionDef> options;
  std::string details;      // paragraphs after the option list
  bool usesProject = true;  // false: the global project and service options do not apply
  bool printsData = false;  // --json applies: the command prints data, not only what it did
  CommandHandler handler = nullptr;
};

// The parsed command line.
struct CommandLine {
  std::string command;   // empty when only global options (or nothing) were given
  bool help = false;     // --help anywhere, or the "help" command
  bool version = false;  // --version
  std::map<std::string, std::vector<std::string>> values;  // options with values, in order
  std::set<std::string> flags;                             // options without values
  std::vector<std::string> args;

  bool Has(const std::string& name) const;
  // The last value given for the option, or def.
  std::string Value(const std::string& name, const std::string& def = std::string()) const;
  std::vector<std::string> Values(const std::string& name) const;
  // The option's number (checked by the parser), or def.
  long long Number(const std::string& name, long long def) const;
};

struct ParseResult {
  bool ok = false;
  CommandLine line;
  std::string error;  // one sentence, when !ok
};

// The options every command (but serve and demo) accepts.
const std::vector<OptionDef>& GlobalOptions();
// Every command, in the order the overview lists them.
const std::vector<CommandDef>& Commands();
// The command of that name, or null.
const CommandDef* FindCommand(const std::string& name);

// Checks argv (argv[0] is the program) against the table. "help COMMAND"
// gives command COMMAND with help set.
ParseResult ParseCommandLine(const std::vector<std::string>& argv);

// The known command nearest to a mistyped one (a few edits away, or one it
// begins), or empty.
std::string SuggestCommand(const std::string& typed);

// "vuvuzazedod-host 0.1.0".
std::string VersionText();

// The overview: usage, every command's summary, the global options, the
// exit codes.
std::string OverviewText();
// The help of one command: usage line, summary, options, details.
std::string CommandHelpText(const CommandDef& command);

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_CLI_H_
