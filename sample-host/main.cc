// vuvuzazedod-host: the sample host. See cli.cc for its commands, or run it
// with --help.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "sample-host/commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const bool outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  const bool interactive = outIsTerminal && ::isatty(STDIN_FILENO) == 1;
  return vzhost::Main(args, std::cout, std::cerr, std::cin, interactive, outIsTerminal);
}
