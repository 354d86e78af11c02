// The sample host's command line on any arguments (the input split at NUL
// bytes), checked against its command table. What must hold:
// - nothing throws, and a refused line says why;
// - an accepted line names a known command (or asks for help or the
//   version), has as many arguments as the command takes, and every number
//   option's value is a number within its bounds;
// - round trip: the accepted line written out again in one canonical form
//   (options as --name=value, then "--", then the arguments) parses to the
//   same line;
// - the help texts of the command named are made without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sample-host/cli.h"

namespace {

// Arguments per input: far more than any command takes.
constexpr std::size_t kMaxArgs = 64;

const vzhost::OptionDef* FindOption(const vzhost::CommandDef* command, const std::string& name) {
  if (command != nullptr) {
    for (const vzhost::OptionDef& option : command->options) {
      if (option.name == name) return &option;
    }
  }
  for (const vzhost::OptionDef& option : vzhost::GlobalOptions()) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::vector<std::string> Canonical(const vzhost::CommandLine& line) {
  std::vector<std::string> argv = {"vuvuzazedod-host", line.command};
  for (const std::string& flag : line.flags) argv.push_back("--" + flag);
  for (const auto& [name, values] : line.values) {
    for (const std::string& value : values) argv.push_back("--" + name + "=" + value);
  }
  argv.push_back("--");
  argv.insert(argv.end(), line.args.begin(), line.args.end());
  return argv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> argv = {"vuvuzazedod-host"};
  std::size_t start = 0;
  while (start < input.size() && argv.size() <= kMaxArgs) {
    std::size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    argv.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  const vzhost::ParseResult result = vzhost::ParseCommandLine(argv);
  if (!result.ok) {
    VZ_REQUIRE(!result.error.empty());
    return 0;
  }
  const vzhost::CommandLine& line = result.line;
  const vzhost::CommandDef* command =
      line.command.empty() ? nullptr : vzhost::FindCommand(line.command);
  VZ_REQUIRE(line.command.empty() || command != nullptr);
  VZ_REQUIRE(line.help || line.version || command != nullptr);
  if (command != nullptr) (void)vzhost::CommandHelpText(*command);
  // Help and the version are answered whatever else the line holds.
  if (line.help || line.version) {
    (void)vzhost::OverviewText();
    return 0;
  }

  const int count = static_cast<int>(line.args.size());
  VZ_REQUIRE(count >= command->minArgs && (command->maxArgs < 0 || count <= command->maxArgs));
  for (const auto& [name, values] : line.values) {
    const vzhost::OptionDef* option = FindOption(command, name);
    VZ_REQUIRE(option != nullptr && option->kind != vzhost::ValueKind::kNone && !values.empty());
    VZ_REQUIRE(option->repeatable || values.size() == 1);
    for (const std::string& value : values) VZ_REQUIRE(!value.empty());
    if (option->kind == vzhost::ValueKind::kNumber) {
      const long long number = line.Number(name, option->min - 1);
      VZ_REQUIRE(number >= option->min && number <= option->max);
    }
  }
  for (const std::string& flag : line.flags) {
    const vzhost::OptionDef* option = FindOption(command, flag);
    VZ_REQUIRE(option != nullptr && option->kind == vzhost::ValueKind::kNone);
  }

  const vzhost::ParseResult again = vzhost::ParseCommandLine(Canonical(line));
  VZ_REQUIRE(again.ok);
  VZ_REQUIRE(again.line.command == line.command && again.line.help == line.help);
  VZ_REQUIRE(again.line.values == line.values && again.line.flags == line.flags);
  VZ_REQUIRE(again.line.args == line.args);
  return 0;
}
