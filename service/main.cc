// vuvuzazedod-service: runs the local review service until SIGINT or SIGTERM.
// The access token is read from an environment variable, never from the
// command line (where other users could read it from the process list).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "local_service.h"

namespace {

// PrintUsage and main both read this constant, so the help text and the behaviour keep the same
// default.
constexpr const char* kDefaultTokenEnv = "VUVUZA_SERVICE_TOKEN";

// The stream is a parameter because --help is an answer and goes to standard output, while the
// same text after an unknown option goes to standard error.
void PrintUsage(std::ostream& out) {
  out << "Usage: vuvuzazedod-service [options]\n"
         "Serves the review protocol of docs/service-protocol.md over HTTP or HTTPS.\n"
         "See docs/running-the-service.md for running it for a team.\n\n"
         "  --port N          port to listen on (default 0: an ephemeral port)\n"
         "  --host ADDRESS    address to listen on (default 127.0.0.1)\n"
         "  --data FILE       keep the state in the database FILE (created when missing;\n"
         "                    a JSON data file of earlier versions is imported once)\n"
         "  --tls-cert FILE   serve HTTPS with this PEM certificate chain ...\n"
         "  --tls-key FILE    ... and this PEM private key\n"
         "  --plain-http      allow plain HTTP on an address other than loopback (only\n"
         "                    behind something else that encrypts, such as a TLS proxy:\n"
         "                    the token and reviewer credentials would cross the\n"
         "                    network in the clear)\n"
         "  --max-connections N  open connections at once (default 512)\n"
         "  --token-env NAME  environment variable holding the access token\n"
         "                    (default "
      << kDefaultTokenEnv
      << ")\n"
         "  --help            show this text\n\n"
         "The address served is printed on the first line of standard output.\n";
}

// Takes decimal digits only, so a sign, a space or a hex prefix is refused where strtoul would
// accept it. *port is written only on success.
bool ParsePort(const std::string& text, std::uint16_t* port) {
  // Five digits are enough for 65535, and the limit keeps the sum at 99999 or below, so n cannot
  // overflow before the range check. "00080" passes and gives 80; "65536" gets through the loop
  // and fails the last test.
  if (text.empty() || text.size() > 5) return false;
  unsigned long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > 65535) return false;
  *port = static_cast<std::uint16_t>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vz::service::ServiceOptions options;
  std::string token_env = kDefaultTokenEnv;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current option and moves i onto it, so the loop does not read
    // the value as an option of its own. It returns false, with i and *out unchanged, when the
    // command line ends there.
    auto next = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      // Options are handled in order, so --help wins over whatever follows it, but a bad option
      // before it has already ended the run with status 2.
      PrintUsage(std::cout);
      return 0;
    } else if (arg == "--port") {
      if (!next(&v) || !ParsePort(v, &options.port)) {
        std::cerr << "vuvuzazedod-service: --port needs a number from 0 to 65535\n";
        return 2;
      }
    } else if (arg == "--host") {
      if (!next(&options.host)) {
        std::cerr << "vuvuzazedod-service: --host needs an address\n";
        return 2;
      }
    } else if (arg == "--data") {
      if (!next(&options.data_file) || options.data_file.empty()) {
        std::cerr << "vuvuzazedod-service: --data needs a file name\n";
        return 2;
      }
    } else if (arg == "--tls-cert" || arg == "--tls-key") {
      // Both options share this branch; the pointer picks the field to fill, and arg puts the
      // right option name in the message.
      std::string* out =
          arg == "--tls-cert" ? &options.server.tls_cert_file : &options.server.tls_key_file;
      if (!next(out) || out->empty()) {
        std::cerr << "vuvuzazedod-service: " << arg << " needs a file name\n";
        return 2;
      }
    } else if (arg == "--plain-http") {
      options.allow_plain_http = true;
    } else if (arg == "--max-connections") {
      std::uint16_t n = 0;
      // ParsePort serves here as a general 16-bit number parser, which is where the upper limit of
      // 65535 comes from. Zero is a valid port but not a valid connection limit, so it is refused
      // separately.
      if (!next(&v) || !ParsePort(v, &n) || n == 0) {
        std::cerr << "vuvuzazedod-service: --max-connections needs a number from 1 to 65535\n";
        return 2;
      }
      options.server.max_connections = n;
    } else if (arg == "--token-env") {
      if (!next(&token_env) || token_env.empty()) {
        std::cerr << "vuvuzazedod-service: --token-env needs a variable name\n";
        return 2;
      }
    } else if (arg.rfind("--token", 0) == 0) {
      // Reached by "--token", "--token=abc" and similar, because --token-env was matched before.
      // The branch has to stay ahead of the unknown-option branch, which prints the argument and
      // would copy a token into the error output.
      std::cerr << "vuvuzazedod-service: the token is not taken on the command line; "
                   "put it in an environment variable and name it with --token-env\n";
      return 2;
    } else {
      std::cerr << "vuvuzazedod-service: unknown option " << arg << "\n";
      PrintUsage(std::cerr);
      return 2;
    }
  }
  // Looked up only after the loop, since --token-env may come last. An unset variable and an empty
  // one are treated alike, so the service does not start with an empty token.
  const char* token = std::getenv(token_env.c_str());
  if (!token || !*token) {
    std::cerr << "vuvuzazedod-service: the environment variable " << token_env
              << " holds no access token\n";
    return 2;
  }
  options.token = token;

  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Without this, writing to a connection the client has closed could end the whole process;
  // ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  vz::service::LocalService service(options);
  std::string error;
  // Status 1 means the service could not start; status 2 is kept for bad options and a missing
  // token.
  if (!service.Start(&error)) {
    std::cerr << "vuvuzazedod-service: " << error << "\n";
    return 1;
  }
  // std::endl flushes, so a program reading this line through a pipe gets it at once. With port 0
  // the line is how a caller learns the chosen port.
  std::cout << "vuvuzazedod-service listening on " << service.base_url() << std::endl;

  int received = 0;
  // A stop signal that came during Start stays pending because it is blocked, and sigwait then
  // returns at once. Stop runs as ordinary code on this thread, not in a signal handler, so it is
  // not limited to async-signal-safe calls.
  sigwait(&stop_signals, &received);
  service.Stop();
  return 0;
}
