// vuvuzazedod-host: the sample host. See cli.cc for its commands, or run it
// with --help.
#include <malloc.h>
#include <pplx/threadpool.h>
#include <unistd.h>

#include <exception>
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
  // Start-up parses the store on several threads at once, each in an
  // allocator arena of its own. An arena grows by what one request lacks,
  // a page or so at a time, and each growth is a system call that stops every
  // other thread's page faults; growing by 16 MB at a time makes that a few
  // calls. Blocks up to 32 MB (a store's texts) are then taken from the
  // arenas too rather than mapped and zeroed afresh each time. Only address
  // space is reserved ahead, not memory. About 15 % of a command's time on a
  // 10 MB store (bench/paired_bench --project --host).
  ::mallopt(M_TOP_PAD, 16 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // The HTTP library's own threads only carry the bytes of the requests that
  // the host's threads wait for; its default of 40 threads spends more time
  // waking each other than a handful spends on the work.
  try {
    crossplat::threadpool::initialize_with_threads(4);
  } catch (const std::exception&) {
    // Already made: its own size stays.
  }
  const std::vector<std::string> args(argv, argv + argc);
  const bool outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  const bool interactive = outIsTerminal && ::isatty(STDIN_FILENO) == 1;
  return vzhost::Main(args, std::cout, std::cerr, std::cin, interactive, outIsTerminal);
}
