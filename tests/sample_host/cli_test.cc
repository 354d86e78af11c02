// The sample host's command line: the parser against a table of command
// lines, and the help texts made from the same table.
#include "sample-host/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sample-host/commands.h"

namespace vzhost {
namespace {

// Each row is one command line with its outcome. ParseTest puts the program name in front, parses
// the line and then reads the row in one of two ways. On success the command must match and
// Render's text must equal the parsed column exactly; on failure that same column is a piece the
// error message must contain. Rendering everything into one string means that an unexpected extra
// flag, value or argument fails the row as well. The help tests after the table check the texts
// and the exit codes of Main.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;  // without the program name
  // Expected on success: the command and a rendering of what was parsed.
  bool ok;
  // Compared only when ok is true; it is empty for a bare --help, which is valid without a
  // command.
  const char* command;
  // For a row with ok false this must not be empty, since an empty string is found in any message.
  const char* parsed;  // "args=a|b flags=x,y values=k:v1/v2;..." or the error's part
};

// Everything the parser kept, in one comparable text.
std::string Render(const CommandLine& line) {
  // Arguments and repeated values keep the order given, but flags and option names come out in the
  // order their containers iterate. Expected strings list them alphabetically: "-y resolve an-3
  // --refresh -v" gives "refresh,verbose,yes".
  std::string text = "args=";
  for (std::size_t i = 0; i < line.args.size(); ++i) text += (i ? "|" : "") + line.args[i];
  text += " flags=";
  bool first = true;
  for (const std::string& flag : line.flags) {
    text += (first ? "" : ",") + flag;
    first = false;
  }
  text += " values=";
  first = true;
  // Each option name maps to a list, so "--reviewer u-2 --reviewer=u-3" becomes
  // "reviewer:u-2/u-3".
  for (const auto& [name, values] : line.values) {
    text += (first ? "" : ";") + name + ":";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "/" : "") + values[i];
    first = false;
  }
  // The help state is separate from the flag of the same name: "help push" sets only this, while
  // "--help" and "-h" set both.
  if (line.help) text += " help";
  return text;
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// One body serves good and bad lines. A wrong verdict ends the test at once, because the parsed
// column would otherwise be read in the wrong sense.
TEST_P(ParseTest, ParsesOrExplains) {
  const ParseCase& c = GetParam();
  // ParseCommandLine expects the program name first, as in main's argv; the row's arguments begin
  // at the second place.
  std::vector<std::string> argv = {"vuvuzazedod-host"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const ParseResult result = ParseCommandLine(argv);
  ASSERT_EQ(result.ok, c.ok) << result.error;
  if (c.ok) {
    EXPECT_EQ(result.line.command, c.command);
    EXPECT_EQ(Render(result.line), c.parsed);
  } else {
    EXPECT_NE(result.error.find(c.parsed), std::string::npos) << result.error;
  }
}

// Options may stand before or after the command, and take their value as the next word or behind
// "=". A bare "--" makes all that follows plain arguments. Asking for help switches off the
// argument count, so "reply --help" passes where "reply an-1" fails. The error rows pin the part
// of the message that names the mistake, including the limits of a number: 0 to 65535 for a port,
// 1 to 1000000 for a count.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseTest,
    ::testing::Values(
        // Commands with their arguments and options.
        ParseCase{"StartWithDocuments",
                  {"start", "index.html", "chapters/setup.html"},
                  true,
                  "start",
                  "args=index.html|chapters/setup.html flags= values="},
        ParseCase{"RepeatedReviewer",
                  {"start", "--reviewer", "u-2", "--reviewer=u-3", "--description", "First pass",
                   "a.html"},
                  true,
                  "start",
                  "args=a.html flags= values=description:First pass;reviewer:u-2/u-3"},
        ParseCase{"GlobalOptionsBeforeAndAmong",
                  {"--project", "/p", "-y", "resolve", "an-3", "--refresh", "-v"},
                  true,
                  "resolve",
                  "args=an-3 flags=refresh,verbose,yes values=project:/p"},
        ParseCase{"ServiceInline",
                  {"refresh", "--service=http://127.0.0.1:9/", "rv-1"},
                  true,
                  "refresh",
                  "args=rv-1 flags= values=service:http://127.0.0.1:9/"},
        ParseCase{"ReplyKeepsWords",
                  {"reply", "an-1", "Fixed,", "thanks."},
                  true,
                  "reply",
                  "args=an-1|Fixed,|thanks. flags= values="},
        ParseCase{"DashDashEndsOptions",
                  {"reply", "an-1", "--", "--not-an-option"},
                  true,
                  "reply",
                  "args=an-1|--not-an-option flags= values="},
        ParseCase{"PushAll",
                  {"push", "--all", "--review", "rv-2"},
                  true,
                  "push",
                  "args= flags=all values=review:rv-2"},
        ParseCase{"ServePort",
                  {"serve", "--port", "8080", "--data", "state.json"},
                  true,
                  "serve",
                  "args= flags= values=data:state.json;port:8080"},
        ParseCase{
            "WatchCount", {"watch", "--count", "3"}, true, "watch", "args= flags= values=count:3"},
        ParseCase{"DemoStrict",
                  {"demo", "--dir", "build/demo-run", "--strict"},
                  true,
                  "demo",
                  "args= flags=strict values=dir:build/demo-run"},
        // Help, in its three spellings.
        ParseCase{"HelpAlone", {"--help"}, true, "", "args= flags=help values= help"},
        ParseCase{"HelpCommand", {"help", "push"}, true, "push", "args= flags= values= help"},
        ParseCase{
            "CommandHelpFlag", {"merge", "-h"}, true, "merge", "args= flags=help values= help"},
        ParseCase{"HelpSkipsArgumentChecks",
                  {"reply", "--help"},
                  true,
                  "reply",
                  "args= flags=help values= help"},
        // Mistakes, each with a message that names it.
        ParseCase{"NoCommand", {}, false, "", "no command given"},
        ParseCase{"UnknownCommand", {"resolv", "an-1"}, false, "", "unknown command 'resolv'"},
        ParseCase{"UnknownOption",
                  {"list", "--reviews", "rv-1"},
                  false,
                  "",
                  "unknown option --reviews for 'list'"},
        ParseCase{"OptionOfAnotherCommand",
                  {"list", "--all"},
                  false,
                  "",
                  "unknown option --all for 'list'"},
        ParseCase{"MissingValue",
                  {"start", "a.html", "--reviewer"},
                  false,
                  "",
                  "--reviewer needs a value (ID)"},
        ParseCase{"EmptyValue", {"list", "--review="}, false, "", "--review needs a value"},
        ParseCase{"FlagWithValue", {"push", "--all=yes"}, false, "", "--all takes no value"},
        ParseCase{"NotANumber",
                  {"serve", "--port", "80a"},
                  false,
                  "",
                  "--port: '80a' is not a number from 0 to 65535"},
        ParseCase{"NumberOutOfRange",
                  {"watch", "--count", "0"},
                  false,
                  "",
                  "not a number from 1 to 1000000"},
        ParseCase{"OptionTwice",
                  {"list", "--review", "a", "--review", "b"},
                  false,
                  "",
                  "--review is given twice"},
        ParseCase{
            "TooFewArguments", {"reply", "an-1"}, false, "", "'reply' needs ANNOTATION_ID TEXT..."},
        ParseCase{"TooManyArguments",
                  {"resolve", "an-1", "an-2"},
                  false,
                  "",
                  "too many arguments for 'resolve'"},
        ParseCase{"NoArgumentsTaken", {"list", "extra"}, false, "", "'list' takes no arguments"},
        ParseCase{"PushNeedsOne", {"push"}, false, "", "'push' needs a DOCUMENT or --all"},
        ParseCase{"PushNotBoth", {"push", "--all", "a.html"}, false, "", "not both"},
        ParseCase{"ProjectNotForServe",
                  {"serve", "--project", "/p"},
                  false,
                  "",
                  "--project does not apply to 'serve'"},
        ParseCase{"NoTokenOnTheCommandLine",
                  {"serve", "--token=secret"},
                  false,
                  "",
                  "not taken on the command line"},
        ParseCase{
            "HelpOnUnknown", {"help", "frobnicate"}, false, "", "unknown command 'frobnicate'"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Walks the command table itself, so a command added there is covered without a change here and
// must have its usage line, its options and its place in the overview.
TEST(HelpTest, EveryCommandHasHelpFromTheTable) {
  for (const CommandDef& command : Commands()) {
    const std::string help = CommandHelpText(command);
    // Looking for the text at position 0 only makes this a prefix test: the usage line has to come
    // first.
    EXPECT_EQ(help.rfind("Usage: vuvuzazedod-host " + command.name, 0), 0u) << help;
    for (const OptionDef& option : command.options) {
      EXPECT_NE(help.find("--" + option.name), std::string::npos) << command.name;
    }
    // The two blanks in front and the one behind keep a short command name from matching inside a
    // longer word.
    EXPECT_NE(OverviewText().find("  " + command.name + " "), std::string::npos) << command.name;
    // Wrapped to a terminal's width.
    std::istringstream lines(help);
    // The line read has no line break, so 80 counts only the visible part. The size is in bytes,
    // which means a character outside ASCII counts more than once.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

// Runs the whole program in memory with its own streams, so the output and the exit code can be
// checked without starting a process.
TEST(HelpTest, MainPrintsHelpAndRejectsBadLinesWithCodeTwo) {
  // Empty on purpose: neither line needs input, and an attempt to read would meet the end of the
  // stream at once instead of waiting.
  std::istringstream input;
  {
    std::ostringstream out;
    std::ostringstream err;
    // Requested help is a success and belongs on the normal output, so the error stream has to
    // stay empty.
    EXPECT_EQ(Main({"vuvuzazedod-host", "help", "watch"}, out, err, input, false, false), kExitOk);
    EXPECT_NE(out.str().find("--count N"), std::string::npos);
    EXPECT_TRUE(err.str().empty());
  }
  {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(Main({"vuvuzazedod-host", "push"}, out, err, input, false, false), kExitUsage);
    // The message is the one the parser gives for this line in the table above, framed by "error:
    // " and a line break. The exact comparison also rules out a help text printed behind it.
    EXPECT_EQ(err.str(), "error: 'push' needs a DOCUMENT or --all\n");
  }
}

}  // namespace
}  // namespace vzhost
