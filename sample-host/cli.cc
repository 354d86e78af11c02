/*
 * Holds the command line's tables of options, commands and exit codes, and everything worked out
 * from them: parsing, typo suggestions and help texts. ParseCommandLine goes through the arguments
 * once, looking each option up first in the command's own table and then in the global one, and
 * afterwards applies the rules that concern the command as a whole. Its result carries plain names
 * and texts, which the CommandLine accessors hand out to whoever runs the command. The tables are
 * built on first use and not changed afterwards, so pointers into them stay good. Help is printed
 * from the same tables, so an option added there is both parsed and documented.
 */
#include "sample-host/cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "sample-host/reviewer_command.h"

#include "sample-host/handlers.h"

#ifndef VZ_VERSION
// Used when the build defines no version. A definition from the build must be a quoted string as
// well, since VersionText appends it to a std::string.
#define VZ_VERSION "0"
#endif

namespace vzhost {

namespace {

constexpr char kProgram[] = "vuvuzazedod-host";

OptionDef Flag(std::string name, char shortName, std::string help) {
  return OptionDef{std::move(name), shortName, ValueKind::kNone, "", std::move(help)};
}

// The value is kept as typed; ParseCommandLine only refuses an empty one. Without repeatable, a
// second use of the option on one command line is an error.
OptionDef Text(std::string name, std::string valueName, std::string help, bool repeatable = false) {
  OptionDef def{std::move(name), '\0', ValueKind::kText, std::move(valueName), std::move(help)};
  def.repeatable = repeatable;
  return def;
}

// Both limits are inclusive, and ParseCommandLine checks them, so a command never sees a number
// outside them. Only digits are accepted there, so a negative min would have no effect.
OptionDef Number(std::string name, std::string valueName, std::string help, long long min,
                 long long max) {
  OptionDef def{std::move(name), '\0', ValueKind::kNumber, std::move(valueName), std::move(help)};
  def.min = min;
  def.max = max;
  return def;
}

// A negative maxArgs means no upper limit. The arguments text is shown in the usage line and also
// completes error messages such as "'show' needs ANNOTATION_ID", so it has to read well in both.
CommandDef Command(std::string name, std::string summary, std::string arguments, int minArgs,
                   int maxArgs) {
  CommandDef def;
  def.name = std::move(name);
  def.summary = std::move(summary);
  def.arguments = std::move(arguments);
  def.minArgs = minArgs;
  def.maxArgs = maxArgs;
  return def;
}

// Copied into every command that offers it. It is built during static initialisation, so the first
// call of Commands() must come after that, not from another file's static initialiser.
const OptionDef kRefreshOption =
    Flag("refresh", '\0',
         "refresh the review afterwards, which sends the change to the service at once");

// ParseCommandLine tests several of these by name (project, service, yes, json, quiet, verbose,
// help, version). A renamed option has to be renamed there too, or its rule silently stops
// applying.
std::vector<OptionDef> MakeGlobalOptions() {
  return {
      Text("project", "DIR",
           "the project folder; it holds the documents and the review store vuvuzaZedod.json "
           "(default: the current folder)"),
      Text("service", "URL", "the review service's address, instead of the WendrelPath setting"),
      Flag("yes", 'y', "answer yes when asked to enable the review service"),
      Flag("verbose", 'v', "show the commands and events on the host bus"),
      Flag("quiet", 'q', "print only errors and the data asked for, no narration or progress"),
      Flag("json", '\0',
           "print the command's data as one JSON document (start, refresh, push, list, show, "
           "export; the fields are in docs/cli-json.md)"),
      Flag("version", '\0', "print the program's version"),
      Flag("help", 'h', "show help"),
  };
}

// The order of the table matters twice: the overview lists commands in it, and SuggestCommand
// settles a tie in favour of the earlier one.
std::vector<CommandDef> MakeCommands() {
  std::vector<CommandDef> commands;

  CommandDef serve = Command("serve", "run the local review service until Ctrl-C", "", 0, 0);
  // Port 0 is inside the range on purpose: it asks for a free port.
  serve.options = {
      Number("port", "N", "port to listen on (default 0: a free port, printed at start)", 0, 65535),
      Text("host", "ADDRESS", "address to listen on (default 127.0.0.1)"),
      Text("data", "FILE",
           "load the service's state from FILE and save it there after each change"),
      Text("token-env", "NAME",
           "environment variable that holds the access token (default VUVUZA_TOKEN)"),
  };
  serve.details =
      "The access token is read from the environment only, never from the command line.\n"
      "Point the host at the service with the printed address: --service URL, or\n"
      "WendrelPath=URL in section [Common] of the settings file.";
  // With usesProject off, ParseCommandLine refuses --project, --service and --yes for the command,
  // and CommandHelpText leaves out the global options.
  serve.usesProject = false;
  serve.handler = &HandleServe;
  commands.push_back(serve);

  CommandDef start = Command("start", "start a review of chosen documents with chosen reviewers",
                             "DOCUMENT...", 1, -1);
  start.options = {
      Text("reviewer", "ID",
           "a reviewer, by id or e-mail; repeat for more (default: every reviewer the service "
           "offers)",
           true),
      Text("description", "TEXT", "the review's description"),
  };
  start.details =
      "DOCUMENT is an HTML file of the project, relative to the project folder. The\n"
      "stylesheets and images it references are uploaded with it. Documents already\n"
      "under review are left out.";
  // Lets --json through; ParseCommandLine refuses that option for a command without this mark.
  start.printsData = true;
  start.handler = &HandleStart;
  commands.push_back(start);

  CommandDef refresh = Command(
      "refresh", "fetch reviews, annotations and replies; send local changes", "[REVIEW_ID]", 0, 1);
  refresh.details =
      "Without REVIEW_ID the project's review list is fetched and then every review is\n"
      "refreshed. Refreshing a review first sends the replies and resolutions not yet\n"
      "sent, then fetches its documents' annotations and replies.";
  refresh.printsData = true;
  refresh.handler = &HandleRefresh;
  commands.push_back(refresh);

  CommandDef list = Command(
      "list", "show reviews, documents, annotations and replies with their state", "", 0, 0);
  list.options = {
      Text("review", "ID", "show only this review"),
      Text("document", "DOCUMENT", "show only this document"),
      Flag("open", '\0', "show only open annotations (rejected ones too, until the merge)"),
      Flag("resolved", '\0', "show only resolved annotations"),
      Flag("unsent", '\0', "show only annotations with a resolution or reply not yet sent"),
  };
  list.details =
      "States: open; rejected (its anchor is gone; the next merge resolves it); resolved;\n"
      "resolved, not yet sent. Replies written here and not yet sent say so. Nothing is\n"
      "fetched: run refresh first for the service's latest.";
  list.printsData = true;
  list.handler = &HandleList;
  commands.push_back(list);

  CommandDef show =
      Command("show", "show one annotation: its thread, state, place in the document and quote",
              "ANNOTATION_ID", 1, 1);
  show.details = "Nothing is fetched: run refresh first for the service's latest.";
  show.printsData = true;
  show.handler = &HandleShow;
  commands.push_back(show);

  CommandDef reply = Command("reply", "reply to an annotation", "ANNOTATION_ID TEXT...", 2, -1);
  reply.options = {kRefreshOption};
  reply.details = "The reply is kept in the store and sent with the next refresh.";
  reply.handler = &HandleReply;
  commands.push_back(reply);

  CommandDef resolve =
      Command("resolve", "resolve an annotation and remove its anchor", "ANNOTATION_ID", 1, 1);
  resolve.options = {kRefreshOption};
  resolve.handler = &HandleResolve;
  commands.push_back(resolve);

  CommandDef accept = Command("accept", "accept an annotation's suggestion into the document",
                              "ANNOTATION_ID", 1, 1);
  accept.options = {kRefreshOption};
  accept.details =
      "An insertion, removal or replacement is applied to the document's text; the\n"
      "annotation is resolved and its anchor removed.";
  accept.handler = &HandleAccept;
  commands.push_back(accept);

  CommandDef reject = Command("reject", "reject an annotation's suggestion", "ANNOTATION_ID", 1, 1);
  reject.options = {kRefreshOption};
  reject.details =
      "The document's text stays as it is and the anchor is removed; the next merge\n"
      "resolves the annotation.";
  reject.handler = &HandleReject;
  commands.push_back(reject);

  CommandDef select =
      Command("select", "show where an annotation stands in its document", "ANNOTATION_ID", 1, 1);
  select.handler = &HandleSelect;
  commands.push_back(select);

  CommandDef push =
      Command("push", "send a document's new version (or all of a review's) to the service",
              "[DOCUMENT]", 0, 1);
  push.options = {
      Text("review", "ID", "the review (needed when the project has several)"),
      Flag("all", '\0', "push every document of the review"),
      Flag("force", '\0', "push a document even when the service already holds its text"),
      kRefreshOption,
  };
  push.details =
      "The document is sent as its review item's next version, without the anchors, and\n"
      "the annotations are moved to where their text now stands. A document whose text\n"
      "is what the service holds already is not pushed (no new version) unless --force.";
  push.printsData = true;
  push.handler = &HandlePush;
  commands.push_back(push);

  CommandDef merge =
      Command("merge", "resolve the annotations whose anchors were deleted from documents",
              "[REVIEW_ID]", 0, 1);
  merge.options = {kRefreshOption};
  merge.details =
      "An anchor deleted in any text editor means the annotation is done. The merge\n"
      "refuses to run while an open annotation was never placed in its document.";
  merge.handler = &HandleMerge;
  commands.push_back(merge);

  CommandDef watch =
      Command("watch", "wait for reviewers' changes and refresh on each", "[REVIEW_ID]", 0, 1);
  watch.options = {
      Number("count", "N", "stop after N refreshes (default: run until Ctrl-C)", 1, 1000000),
      Number("timeout", "SECONDS",
             "stop after SECONDS without a change (default with --count: 600; without: none)", 1,
             31536000),
  };
  watch.details =
      "The component checks the service about every ten seconds. With --count the watch\n"
      "also ends when nothing changed for --timeout seconds (10 minutes unless given), so\n"
      "it never waits forever on a review nobody touches; that ending is not a failure.";
  watch.handler = &HandleWatch;
  commands.push_back(watch);

  // The definition comes from ReviewerCommandDef; only the handler is set here, as for the other
  // commands.
  CommandDef reviewer = ReviewerCommandDef();
  reviewer.handler = &HandleReviewer;
  commands.push_back(reviewer);

  CommandDef demo =
      Command("demo", "play a whole review round against an embedded service", "", 0, 0);
  demo.options = {
      Text("dir", "DIR",
           "the folder to work in; created, or emptied when an earlier demo made it "
           "(default: a new temporary folder)"),
      Text("examples", "DIR",
           "the sample projects to copy (default: the examples installed with the program)"),
      Flag("strict", '\0', "fail also when a step had no effect because a piece is missing"),
  };
  demo.details =
      "Everything the demo writes stays in its folder: the project copy, the service's\n"
      "data, the settings file and the home folder it runs with. Nothing is left running.";
  demo.usesProject = false;
  demo.handler = &HandleDemo;
  commands.push_back(demo);

  // The variable cannot be called export, which is a C++ keyword.
  CommandDef exportCommand =
      Command("export", "print a review's annotations and replies as W3C Web Annotations (JSON-LD)",
              "[REVIEW_ID]", 0, 1);
  exportCommand.options = {Text("output", "FILE", "write to FILE instead of the output")};
  exportCommand.details =
      "One AnnotationCollection: each annotation with a TextQuoteSelector and a\n"
      "TextPositionSelector on its document, comments with the commenting motivation,\n"
      "suggestions with editing, replies with replying. See docs/cli-json.md.";
  exportCommand.printsData = true;  // JSON-LD in any case
  exportCommand.handler = &HandleExport;
  commands.push_back(exportCommand);

  CommandDef completion =
      Command("completion", "print the bash completion script for this program", "[bash]", 0, 1);
  completion.details =
      "Installed with the package; to use it from a build: source <(vuvuzazedod-host "
      "completion).";
  completion.usesProject = false;
  completion.handler = &HandleCompletion;
  commands.push_back(completion);

  // No handler is set: ParseCommandLine turns this command into the help flag with the topic as
  // the command. A caller must therefore look at the help flag before it calls a handler, also for
  // "help help", where the command stays "help".
  CommandDef help = Command("help", "show help on a command", "[COMMAND]", 0, 1);
  help.usesProject = false;
  commands.push_back(help);
  return commands;
}

// The result points into the given vector, so it is good only as long as that vector lives
// unchanged. Null means no such option.
const OptionDef* FindOption(const std::vector<OptionDef>& options, const std::string& name) {
  for (const OptionDef& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

const OptionDef* FindShortOption(const std::vector<OptionDef>& options, char name) {
  for (const OptionDef& option : options) {
    // Options without a short form carry '\0', which must not count as a match.
    if (option.shortName != '\0' && option.shortName == name) return &option;
  }
  return nullptr;
}

// Accepts plain decimal digits only: no sign, space or hexadecimal prefix. On false, *out is left
// as it was.
bool ParseNumber(const std::string& text, long long min, long long max, long long* out) {
  // A long long holds any number of 18 digits (its maximum has 19), so the conversion below cannot
  // overflow. Leading zeros count towards the 18.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || value < min || value > max) return false;
  *out = value;
  return true;
}

// Gives "--port N" for an option with a value and "-h, --help" for a flag with a short form.
std::string OptionLabel(const OptionDef& option) {
  std::string label = "--" + option.name;
  if (option.kind != ValueKind::kNone) label += " " + option.valueName;
  if (option.shortName != '\0') label = std::string("-") + option.shortName + ", " + label;
  return label;
}

// Help texts start at column 24 and so have 79 - 24 = 55 characters per line.
constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kLineWidth = 79;

// The text broken into lines of at most width characters (a longer word
// stands alone).
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  // Reading word by word treats line breaks like spaces, so the breaks written in a command's
  // details do not survive; the text is filled anew. An empty text gives no lines at all.
  std::istringstream words(text);
  std::string word;
  std::string line;
  while (words >> word) {
    // The 1 is the space before the word. At width 7, "one two" fits exactly (3 + 1 + 3) and
    // "three" starts the next line. The test for an empty line keeps an overlong first word from
    // pushing out a blank line before it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void AppendOptions(std::ostringstream& out, const std::vector<OptionDef>& options) {
  for (const OptionDef& option : options) {
    std::string label = "  " + OptionLabel(option);
    const std::vector<std::string> help = Wrap(option.help, kLineWidth - kHelpColumn);
    // A label of up to 23 characters shares the line with its help and keeps at least one space
    // before it; from 24 on it gets a line of its own. Every option needs a help text, because a
    // short label is printed only together with the first help line.
    if (label.size() < kHelpColumn) {
      label.resize(kHelpColumn, ' ');
    } else {
      out << label << "\n";
      label = std::string(kHelpColumn, ' ');
    }
    for (std::size_t i = 0; i < help.size(); ++i) {
      out << (i == 0 ? label : std::string(kHelpColumn, ' ')) << help[i] << "\n";
    }
  }
}

// Edits (insertions, deletions, substitutions) between two texts.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the usual distance table is enough. Before round i, row[j] is the distance from the
  // first i - 1 characters of a to the first j of b; after it, from the first i. For "ab" and "b"
  // the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string UnknownCommand(const std::string& typed) {
  const std::string suggestion = SuggestCommand(typed);
  return "unknown command '" + typed + "'" +
         (suggestion.empty() ? std::string() : "; did you mean '" + suggestion + "'?") + " (run " +
         kProgram + " --help for the list)";
}

// "[options]" appears only for the command's own options; global ones are not hinted at here.
std::string UsageLine(const CommandDef& command) {
  std::string line = std::string("Usage: ") + kProgram + " " + command.name;
  if (!command.options.empty()) line += " [options]";
  if (!command.arguments.empty()) line += " " + command.arguments;
  return line;
}

}  // namespace

const std::vector<ExitCodeDef>& ExitCodes() {
  static const std::vector<ExitCodeDef> codes = {
      {kExitOk, "done"},
      {kExitFailed, "the operation was tried and did not succeed"},
      {kExitUsage, "wrong command line (unknown command or option, missing value)"},
      {kExitBadInput,
       "an id, document or folder named does not exist (unknown annotation or review id, "
       "project folder missing)"},
      {kExitUnreachable, "the review service cannot be reached"},
      {kExitSignIn, "signing in was refused (wrong token), has no token, or was not confirmed"},
      {kExitStoreUnreadable, "the review store cannot be read or used; nothing was changed"},
      {kExitNotStored, "a change could not be written to the review store"},
      {kExitBadReply, "the review service answered with malformed data"},
      {kExitAmbiguous,
       "the choice is ambiguous: the project has several reviews (or the document is under "
       "review in several); name the one you mean"},
      {kExitNoAddress, "no review service address is set, or the address set is invalid"},
  };
  return codes;
}

std::string SuggestCommand(const std::string& typed) {
  std::string best;
  // The comparison below is strict, so only distances 0 to 2 qualify and the first of several
  // equal candidates wins. When nothing is near enough the result is empty, and UnknownCommand
  // then leaves out its question.
  std::size_t bestDistance = 3;  // further than two edits is no longer a typo
  for (const CommandDef& command : Commands()) {
    std::size_t distance = EditDistance(typed, command.name);
    // A beginning of at least two letters counts as one edit, however much is missing: "comp"
    // suggests "completion" although six letters are absent. "re" fits several commands equally
    // well and gives "refresh", the first of them in the table.
    if (typed.size() >= 2 && command.name.compare(0, typed.size(), typed) == 0) distance = 1;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = command.name;
    }
  }
  return best;
}

std::string VersionText() { return std::string(kProgram) + " " + VZ_VERSION; }

// Looks in both places, so a caller need not know whether the option takes a value. Short options
// are found under their long name.
bool CommandLine::Has(const std::string& name) const {
  return flags.count(name) != 0 || values.count(name) != 0;
}

// An option that may be repeated yields its last value here; Values gives all of them in the order
// typed.
std::string CommandLine::Value(const std::string& name, const std::string& def) const {
  auto found = values.find(name);
  return found == values.end() || found->second.empty() ? def : found->second.back();
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
  auto found = values.find(name);
  return found == values.end() ? std::vector<std::string>() : found->second;
}

// Does no checking of its own: ParseCommandLine has already tested the text of a number option
// against its limits. An empty text can only mean the option was not given, as empty values are
// refused there. Used on a text option, it would turn a word into 0.
long long CommandLine::Number(const std::string& name, long long def) const {
  const std::string text = Value(name);
  if (text.empty()) return def;
  return std::strtoll(text.c_str(), nullptr, 10);
}

const std::vector<OptionDef>& GlobalOptions() {
  static const std::vector<OptionDef> options = MakeGlobalOptions();
  return options;
}

// Built once, at the first call. Nothing that MakeCommands calls may call Commands() itself, since
// entering the initialisation of a local static again is undefined behaviour.
const std::vector<CommandDef>& Commands() {
  static const std::vector<CommandDef> commands = MakeCommands();
  return commands;
}

const CommandDef* FindCommand(const std::string& name) {
  for (const CommandDef& command : Commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// argv[0], the program's name, is skipped. Errors are reported one at a time, the first one found;
// result.line then holds whatever was read up to that point, so check ok before using it.
ParseResult ParseCommandLine(const std::vector<std::string>& argv) {
  ParseResult result;
  CommandLine& line = result.line;
  const CommandDef* command = nullptr;
  bool optionsEnded = false;
  auto fail = [&](const std::string& error) {
    result.ok = false;
    result.error = error;
    return result;
  };
  // Reads command at the moment of the error, so an option typed before the command is reported
  // without a command name.
  auto where = [&]() { return command ? " for '" + command->name + "'" : std::string(); };

  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // Only the first "--" is dropped; a later one is an ordinary argument. In "reply an-7 --
    // --help" the reply's text is "--help" and no help is shown.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    const bool isLong = !optionsEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0;
    // Short options are not bundled: "-vy" is no option here but an argument or, in the command's
    // place, an unknown command. A lone "-" is treated the same way.
    const bool isShort =
        !optionsEnded && !isLong && arg.size() == 2 && arg[0] == '-' && arg[1] != '-';
    if (!isLong && !isShort) {
      if (command == nullptr) {
        command = FindCommand(arg);
        if (command == nullptr) return fail(UnknownCommand(arg));
        line.command = command->name;
      } else {
        line.args.push_back(arg);
      }
      continue;
    }

    std::string name;
    std::string value;
    bool hasInlineValue = false;
    const OptionDef* option = nullptr;
    if (isLong) {
      name = arg.substr(2);
      // Splits at the first '=' only, so "--description=a=b" gives the value "a=b".
      const std::size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name.erase(equals);
        hasInlineValue = true;
      }
      // The command's own options are known only once the command has been read: "serve --port 1"
      // works, "--port 1 serve" ends in an unknown option. Global options are accepted on either
      // side.
      if (command != nullptr) option = FindOption(command->options, name);
      if (option == nullptr) option = FindOption(GlobalOptions(), name);
    } else {
      if (command != nullptr) option = FindShortOption(command->options, arg[1]);
      if (option == nullptr) option = FindShortOption(GlobalOptions(), arg[1]);
      if (option != nullptr) name = option->name;
    }
    // Must come before the general error, which repeats the whole argument and would print the
    // token of "--token=...". The test is for a name beginning with "token"; --token-env is exempt
    // because it names a variable and not a token, so outside serve it gets the general error.
    if (option == nullptr && name.rfind("token", 0) == 0 && name != "token-env") {
      // Other users could read it from the process list.
      return fail(std::string("the access token is not taken on the command line; put it in ") +
                  "the environment variable VUVUZA_TOKEN");
    }
    if (option == nullptr) return fail("unknown option " + arg + where());

    // Repeating a flag does no harm, because flags are a set.
    if (option->kind == ValueKind::kNone) {
      if (hasInlineValue) return fail("--" + name + " takes no value");
      line.flags.insert(name);
      if (name == "help") line.help = true;
      if (name == "version") line.version = true;
      continue;
    }
    if (!hasInlineValue) {
      if (i + 1 >= argv.size())
        return fail("--" + name + " needs a value (" + option->valueName + ")");
      // The next argument is taken whatever it looks like, even "--" or another option:
      // "--description --refresh" sets the description to "--refresh". Moving i on keeps it from
      // being read again.
      value = argv[++i];
    }
    // Catches "--port=" as well as an empty separate argument. CommandLine::Number relies on this
    // when it takes an empty text as "not given".
    if (value.empty()) return fail("--" + name + " needs a value (" + option->valueName + ")");
    if (option->kind == ValueKind::kNumber) {
      long long number = 0;
      // The number serves only for the check; the text is what is stored, and CommandLine::Number
      // converts it again.
      if (!ParseNumber(value, option->min, option->max, &number)) {
        return fail("--" + name + ": '" + value + "' is not a number from " +
                    std::to_string(option->min) + " to " + std::to_string(option->max));
      }
    }
    std::vector<std::string>& slot = line.values[name];
    if (!slot.empty() && !option->repeatable) return fail("--" + name + " is given twice");
    slot.push_back(value);
  }

  // "help push" becomes the same request as "push --help": the topic takes the command's place and
  // the arguments are emptied. Without a topic the command is left empty. This has to happen
  // before the checks below, which would judge "help" like any other command.
  if (command != nullptr && command->name == "help") {
    line.help = true;
    if (line.args.size() > 1) return fail("'help' takes at most one command name");
    if (line.args.size() == 1) {
      const CommandDef* topic = FindCommand(line.args[0]);
      if (topic == nullptr) return fail(UnknownCommand(line.args[0]));
      line.command = topic->name;
    } else {
      line.command.clear();
    }
    line.args.clear();
    result.ok = true;
    return result;
  }
  // Leaves before the checks of command and arguments, so "push --help" works without a DOCUMENT.
  // Mistakes found in the loop above, such as an unknown option, still win over --help.
  if (line.help || line.version) {
    result.ok = true;
    return result;
  }
  if (command == nullptr)
    return fail("no command given (run " + std::string(kProgram) + " --help)");

  if (!command->usesProject) {
    // The remaining global options, such as --quiet and --verbose, do apply to these commands.
    for (const char* global : {"project", "service", "yes"}) {
      if (line.Has(global))
        return fail("--" + std::string(global) + " does not apply to '" + command->name + "'");
    }
  }
  if (line.Has("json") && !command->printsData) {
    return fail("--json does not apply to '" + command->name +
                "': it prints what it did, not data (start, refresh, push, list, show and export "
                "print data)");
  }
  if (line.Has("quiet") && line.Has("verbose")) return fail("-q and -v do not go together");
  if (line.Has("open") && line.Has("resolved")) {
    return fail("--open and --resolved do not go together");
  }
  const int count = static_cast<int>(line.args.size());
  if (count < command->minArgs) {
    return fail("'" + command->name + "' needs " + command->arguments);
  }
  // A negative maxArgs has to be excluded first, or a command without an upper limit would refuse
  // any argument.
  if (command->maxArgs >= 0 && count > command->maxArgs) {
    return fail(command->maxArgs == 0 ? "'" + command->name + "' takes no arguments"
                                      : "too many arguments for '" + command->name +
                                            "' (it takes " + command->arguments + ")");
  }
  // The table allows 0 or 1 arguments but cannot say that one depends on --all. After these two
  // tests exactly one of DOCUMENT and --all is present.
  if (command->name == "push") {
    if (line.Has("all") && count > 0) return fail("'push' takes a DOCUMENT or --all, not both");
    if (!line.Has("all") && count == 0) return fail("'push' needs a DOCUMENT or --all");
  }
  result.ok = true;
  return result;
}

std::string OverviewText() {
  std::ostringstream out;
  out << "Usage: " << kProgram << " [global options] COMMAND [options] [arguments]\n\n"
      << "A command-line host for the VuvuzaZedod review component: it opens a project\n"
      << "folder, keeps the reviewers' annotations as anchors in the HTML documents and\n"
      << "drives the component over the host bus.\n\n"
      << "Commands:\n";
  for (const CommandDef& command : Commands()) {
    std::string name = "  " + command.name;
    // Pads the name to 14 columns but would also cut a longer one. Two columns are the indent, so
    // a command name may have at most 11 characters if a space is to remain before the summary;
    // "completion" has 10.
    name.resize(14, ' ');
    out << name << command.summary << "\n";
  }
  out << "\nGlobal options:\n";
  AppendOptions(out, GlobalOptions());
  out << "\nThe service address and whether to sign in at start come from the settings\n"
      << "file (VUVUZA_SETTINGS, else ~/.config/Software/Orvane/Scrivane/16/x64.ini,\n"
      << "section [Common]: WendrelPath, EnableWendrelServices); the access token from\n"
      << "the environment variable VUVUZA_TOKEN or the credentials file beside the\n"
      << "settings.\n\n"
      << "Exit codes:\n";
  for (const ExitCodeDef& code : ExitCodes()) {
    // The 6 is the indent of the text: two spaces, a one-digit code and three spaces. Continued
    // lines are indented by the same six, and 73 characters of text keep each line within 79.
    const std::vector<std::string> lines = Wrap(code.meaning, kLineWidth - 6);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      out << (i == 0 ? "  " + std::to_string(code.code) + "   " : std::string(6, ' ')) << lines[i]
          << "\n";
    }
  }
  out << "\n"
      << "Run '" << kProgram << " help COMMAND' for a command's options, and\n'" << kProgram
      << " demo' to watch a whole review round.\n";
  return out.str();
}

std::string CommandHelpText(const CommandDef& command) {
  std::ostringstream out;
  out << UsageLine(command) << "\n" << command.summary << "\n";
  if (!command.options.empty()) {
    out << "\nOptions:\n";
    AppendOptions(out, command.options);
  }
  // The global options are shown only where the project ones among them are accepted; for other
  // commands ParseCommandLine would refuse --project, --service and --yes.
  if (command.usesProject) {
    out << "\nGlobal options:\n";
    AppendOptions(out, GlobalOptions());
  }
  if (!command.details.empty()) {
    out << "\n";
    for (const std::string& line : Wrap(command.details, kLineWidth)) out << line << "\n";
  }
  return out.str();
}

}  // namespace vzhost
