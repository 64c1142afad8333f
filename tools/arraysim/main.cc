// arraysim: serves simulated FlashArray and FlashBlade arrays on loopback
// until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "scenario.h"
#include "simulator.h"

namespace {

// The synopsis; the manual page's SYNOPSIS repeats it (a test compares them).
int usage(FILE* out, int code) {
  // Prints the synopsis to the chosen stream and returns code, so callers can return its result
  // from main: 0 for --help, 2 for misuse.
  std::fprintf(out,
               "usage: arraysim (--scenario FILE | --default) --state-dir DIR [--log-body-max BYTES]\n"
               "Serves the arrays of the scenario on 127.0.0.1 over HTTPS and writes\n"
               "DIR/arrays.json when ready. Stops on SIGTERM or SIGINT.\n");
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_file, state_dir;
  bool use_default = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that needs a value matches only when one follows; otherwise it falls through to
    // the usage error.
    if (a == "--scenario" && i + 1 < argc) {
      scenario_file = argv[++i];
    } else if (a == "--state-dir" && i + 1 < argc) {
      state_dir = argv[++i];
    } else if (a == "--log-body-max" && i + 1 < argc) {
      // strtoul yields 0 for text that isn't a number.
      arraysim::RequestLog::setMaxBody(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--default") {
      use_default = true;
    } else if (a == "--help" || a == "-h") {
      return usage(stdout, 0);
    } else {
      return usage(stderr, 2);
    }
  }
  // Exactly one of --default and --scenario is required: the equality holds when both are given or
  // neither is.
  if (state_dir.empty() || use_default == !scenario_file.empty()) return usage(stderr, 2);

  // Signals are taken synchronously by this thread; every server thread
  // inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Blocked before the Simulator is built, since its threads take their signal mask when created.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writes to a peer that has closed return an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  try {
    nlohmann::json scenario;
    if (use_default) {
      scenario = arraysim::defaultScenario();
    } else {
      std::ifstream in(scenario_file);
      if (!in) throw std::runtime_error("cannot read " + scenario_file);
      scenario = nlohmann::json::parse(in);
    }
    arraysim::Simulator sim(scenario, state_dir);
    for (const auto& e : sim.endpoints()) {
      std::printf("arraysim: %s %s https://127.0.0.1:%d\n", e.name.c_str(), e.kind.c_str(), e.port);
    }
    std::fflush(stdout);
    int sig = 0;
    // Blocks until SIGTERM or SIGINT, then stops the servers; an error while reading, parsing or
    // starting ends the program with status 1.
    sigwait(&stop_signals, &sig);
    sim.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arraysim: %s\n", e.what());
    return 1;
  }
  return 0;
}
