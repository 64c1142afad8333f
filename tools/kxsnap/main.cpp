// kxsnap: the reference host. It loads the plug-in into its own process and
// calls its entry points as a backup host does, one job step at a time.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "CheckArray.h"
#include "Demo.h"
#include "KXPlatformConfig.h"
#include "Parallel.h"
#include "PluginLoader.h"
#include "Proxy.h"
#include "Steps.h"

namespace {

// The synopsis; the manual page kxsnap.1 repeats it (a test compares them).
const char kUsage[] =
               "usage: kxsnap [--plugin PATH] [--log FILE] [--json] [--mode N] [--record-sleeps] COMMAND\n"
               "  version                 load the plug-in and print its version\n"
               "  run JOB STEP [ARGS]     one job step: prepare, processvpd, prepare-remote, snap,\n"
               "                          postsnap, map, identify, unmap, revert, recon, delete,\n"
               "                          issupported DEVICE\n"
               "      [--records sources|copies|all|i,j]   the records the step works on\n"
               "  lifecycle JOB [--steps a,b,...]\n"
               "                          prepare, snap, postsnap, map, identify, unmap, recon,\n"
               "                          delete, or the steps given; stops at the first failed step\n"
               "  parallel JOB[:STEPS]... [--steps a,b,...] [--threads N]\n"
               "                          the jobs at once, each on a thread of its own, in one\n"
               "                          process (STEPS: the job's own steps); --threads 1 runs\n"
               "                          them one after another\n"
               "  demo [--proxy] [--keep]\n"
               "                          the lifecycle against a freshly started simulator in a\n"
               "                          temporary folder, removed at the end (--keep keeps it;\n"
               "                          --proxy: the host reaches no array; a proxy does)\n"
               "  show JOB                the job's records as they stand\n"
               "  devices JOB             the simulated devices the host sees\n"
               "  renumber JOB FROM TO    give a simulated device another name\n"
               "  check-array ADDRESS --token-file FILE [--ca-file FILE] [--user NAME]\n"
               "    [--timeout SECONDS] [--initiator WWN|IQN]... [--job FILE]\n"
               "    [--volume NAME] [--file-system NAME] [--pods]\n"
               "                          whether the plug-in can work with the array\n";

// Returns code so that callers can write `return usage(...)` in one step.
int usage(FILE* out, int code) {
  std::fputs(kUsage, out);
  return code;
}

// The usage lines of one command: its form at two spaces and what follows
// it at more; empty when there is no such command.
std::string commandHelp(const std::string& command) {
  std::string out;
  bool inside = false;
  const std::string text = kUsage;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // A form line starts at exactly two spaces and deeper lines continue it, so each form line
    // switches `inside` on or off. For "run", the line "  run JOB STEP [ARGS] ..." turns it on,
    // and the lines indented by ten and six spaces are copied until "  lifecycle JOB ..." turns it
    // off.
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
      inside = line.compare(2, command.size() + 1, command + " ") == 0 || line.substr(2) == command;
    if (inside) out += line + "\n";
  }
  return out;
}

// A command the synopsis does not list is a mistake, not a request for help.
int unknownCommand(const std::string& command) {
  // proxy-serve is accepted but not listed. A listed command that reaches this point had the wrong
  // number of words, so only its own lines are printed, with exit status 2.
  if (command == "proxy-serve" || !commandHelp(command).empty()) {
    std::fprintf(stderr, "usage: kxsnap [OPTIONS]\n%s", commandHelp(command).c_str());
    return 2;
  }
  std::fprintf(stderr, "kxsnap: unknown command '%s'\n", command.c_str());
  return usage(stderr, 2);
}

// Prints the lines of the first word that names a listed command, else the whole synopsis; either
// way it goes to stdout with status 0.
int help(const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    const std::string text = commandHelp(w);
    if (!text.empty()) return std::printf("usage: kxsnap [OPTIONS]\n%s", text.c_str()), 0;
  }
  return usage(stdout, 0);
}

// The host log must be writable before any step runs: lines that go
// nowhere would be lost silently.
bool logWritable(const std::string& path) {
  // Append mode creates a missing file but leaves an existing log's lines in place.
  FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) {
    std::fprintf(stderr, "kxsnap: cannot write the log %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::fclose(f);
  return true;
}

// Scanned apart from parseArgs, which treats -h as an ordinary word and may fail, so help still
// works when other arguments are wrong.
bool wantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

struct Args {
  kxsnap::RunOptions options;
  bool json = false;
  bool proxy = false;  // demo: every step through a remote proxy
  bool keep = false;   // demo: keep the demo folder
  std::string steps;  // --steps of lifecycle and parallel
  int threads = 0;    // --threads of parallel (0: one per job)
  std::vector<std::string> rest;
};

bool parseArgs(int argc, char** argv, Args* a) {
  // A placeholder: main replaces it with selfPath() once parsing has succeeded.
  a->options.self = "/proc/self/exe";
  a->options.pluginPath = kxsnap::defaultPluginPath();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the following word as the option's value; an option given last makes the whole
    // parse fail, and main then prints usage with status 2.
    auto next = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string value;
    if (arg == "--plugin") {
      if (!next(&a->options.pluginPath)) return false;
    } else if (arg == "--log") {
      if (!next(&a->options.logFile)) return false;
    } else if (arg == "--record-sleeps") {
      a->options.recordSleeps = true;
    } else if (arg == "--records") {
      if (!next(&a->options.records)) return false;
    } else if (arg == "--steps") {
      if (!next(&a->steps)) return false;
    } else if (arg == "--json") {
      a->json = true;
    } else if (arg == "--keep") {
      a->keep = true;
    } else if (arg == "--proxy") {
      a->proxy = true;
    } else if (arg == "--threads") {
      if (!next(&value)) return false;
      // atoi yields 0 for a non-number, which the check below rejects along with negatives.
      a->threads = std::atoi(value.c_str());
      if (a->threads <= 0) return false;
    } else if (arg == "--mode") {
      if (!next(&value)) return false;
      if (value != "1" && value != "2" && value != "3") {
        std::fprintf(stderr, "kxsnap: --mode takes 1, 2 or 3, not '%s'\n", value.c_str());
        return false;
      }
      // The value is "1", "2" or "3", so its first character minus '0' gives 1 to 3.
      a->options.identifyMode = value[0] - '0';
    } else if (arg == "--unchecked-mode") {
      // Hands any number to the plug-in, to see it refuse a mode itself.
      if (!next(&value)) return false;
      // Not range-checked; a non-numeric value reaches the plug-in as 0.
      a->options.identifyMode = std::atoi(value.c_str());
    } else {
      // Every other word, unknown options included, becomes a positional word, so options may come
      // before, between or after the command words.
      a->rest.push_back(arg);
    }
  }
  // Parsing fails only when no command word is left.
  return !a->rest.empty();
}

std::string selfPath() {
  char buf[4096] = {0};
  // readlink does not terminate the text, so the returned length is used; one byte is held back in
  // the buffer. On failure the plain name "kxsnap" is used.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("kxsnap");
}

int runSteps(const kxsnap::PluginApi& api, const Args& a, const std::string& job,
             const std::vector<std::string>& steps, const std::vector<std::string>& stepArgs) {
  for (size_t i = 0; i < steps.size(); ++i) {
    // The counter appears only when there is more than one step, e.g. "[2/8] snap".
    if (steps.size() > 1) std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, steps.size(), steps[i].c_str());
    kxsnap::StepReport report;
    std::string error;
    // False means the host could not run the step at all: the report is not printed and the exit
    // status is 1.
    if (!kxsnap::runStep(api, a.options, job, steps[i], stepArgs, &report, &error)) {
      std::fprintf(stderr, "kxsnap: %s\n", error.c_str());
      return 1;
    }
    kxsnap::printReport(report, a.json);
    // A nonzero plug-in result stops the remaining steps and becomes the exit status.
    if (report.result != 0) return report.result;
  }
  return 0;
}

int runParallel(const kxsnap::PluginApi& api, const Args& a) {
  // Default steps, replaced by --steps when given; parseParallelJobs receives them for jobs that
  // name no STEPS of their own.
  std::vector<std::string> steps = kxsnap::lifecycleSteps();
  std::vector<kxsnap::ParallelJob> jobs;
  std::string error;
  if ((!a.steps.empty() && !kxsnap::parseSteps(a.steps, &steps, &error)) ||
      !kxsnap::parseParallelJobs({a.rest.begin() + 1, a.rest.end()}, steps, &jobs, &error)) {
    std::fprintf(stderr, "kxsnap: %s\n", error.c_str());
    return 1;
  }
  return kxsnap::runParallel(api, a.options, jobs, a.threads, a.json);
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  const bool parsed = parseArgs(argc, argv, &a);
  // Checked before the parse result, so "kxsnap --help" with no command still prints the synopsis
  // (help of an empty list).
  if (wantsHelp(argc, argv)) return help(a.rest);
  if (!parsed) return usage(stderr, 2);
  a.options.self = selfPath();
  const std::string& command = a.rest[0];
  // The log is checked and set before any command, including those that never load the plug-in.
  if (!a.options.logFile.empty()) {
    if (!logWritable(a.options.logFile)) return 1;
    kxplatform::setLogFile(a.options.logFile);
  }

  // show, devices, renumber and check-array work on job files or the array directly, so they run
  // before the plug-in is loaded.
  if (command == "show" && a.rest.size() == 2) {
    kxsnap::StepReport report;
    std::string error;
    if (!kxsnap::showJob(a.rest[1], &report, &error)) {
      std::fprintf(stderr, "kxsnap: %s\n", error.c_str());
      return 1;
    }
    kxsnap::printReport(report, a.json);
    return 0;
  }
  if (command == "devices" && a.rest.size() == 2) {
    std::vector<kxsnap::SanDevice> devices;
    std::string error;
    if (!kxsnap::listDevices(a.rest[1], &devices, &error)) {
      std::fprintf(stderr, "kxsnap: %s\n", error.c_str());
      return 1;
    }
    for (const auto& d : devices)
      std::printf("%-14s %-10s %-22s %s lun %d via %s\n", d.name.c_str(), d.array.c_str(),
                  d.volume.c_str(), d.serial.c_str(), d.lun, d.port.c_str());
    return 0;
  }
  if (command == "renumber" && a.rest.size() == 4) {
    std::string error;
    if (!kxsnap::renumberDevice(a.rest[1], a.rest[2], a.rest[3], &error)) {
      std::fprintf(stderr, "kxsnap: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "check-array") return kxsnap::runCheckArray({a.rest.begin() + 1, a.rest.end()}, a.json);
  // Unknown words are rejected before loading, so a typo is reported as such rather than as a
  // plug-in load error; proxy-serve is exempt because the synopsis does not list it.
  if (command != "proxy-serve" && commandHelp(command).empty()) return unknownCommand(command);
  kxsnap::PluginLoader loader;
  if (!loader.load(a.options.pluginPath)) {
    std::fprintf(stderr, "kxsnap: %s\n", loader.error().c_str());
    return 1;
  }
  const kxsnap::PluginApi& api = loader.api();
  if (command == "version") {
    short major = 0, minor = 0, revision = 0;
    api.version(&major, &minor, &revision);
    std::printf("plug-in %s\nversion %d.%d.%d, 18 entry points resolved\n",
                a.options.pluginPath.c_str(), major, minor, revision);
    return 0;
  }
  if (command == "proxy-serve") return kxsnap::serveProxyRequest(api);
  if (command == "demo") return kxsnap::runDemo(api, a.options, a.json, a.proxy, a.keep);
  // rest[1] is the job and rest[2] the single step; every later word is passed to the step as its
  // arguments.
  if (command == "run" && a.rest.size() >= 3)
    return runSteps(api, a, a.rest[1], {a.rest[2]}, {a.rest.begin() + 3, a.rest.end()});
  if (command == "lifecycle" && a.rest.size() == 2) {
    std::vector<std::string> steps = kxsnap::lifecycleSteps();
    std::string error;
    if (!a.steps.empty() && !kxsnap::parseSteps(a.steps, &steps, &error)) {
      std::fprintf(stderr, "kxsnap: %s\n", error.c_str());
      return 1;
    }
    // Lifecycle steps get no arguments.
    return runSteps(api, a, a.rest[1], steps, {});
  }
  if (command == "parallel" && a.rest.size() >= 2) return runParallel(api, a);
  // Reached by listed commands with the wrong number of words.
  return unknownCommand(command);
}
