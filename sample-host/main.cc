// vuvuzazedod-host: the sample host. See cli.cc for its commands, or run it
// with --help.
#include <malloc.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "sample-host/commands.h"

int main(int argc, char** argv) {
  // A command builds and drops JSON trees of the whole store (millions of
  // small blocks). glibc's fast bins keep each freed block apart, and the
  // next larger request then walks them all to merge them; without fast
  // bins a freed block merges with its neighbours at once. On a 10 MB store
  // this takes a quarter to a third off a command's time (bench/paired_bench
  // --project --host); nothing depends on it but speed.
  ::mallopt(M_MXFAST, 0);
  const std::vector<std::string> args(argv, argv + argc);
  const bool outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  const bool interactive = outIsTerminal && ::isatty(STDIN_FILENO) == 1;
  return vzhost::Main(args, std::cout, std::cerr, std::cin, interactive, outIsTerminal);
}
