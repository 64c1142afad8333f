/*
 * Runs the plug-in end to end against a local array simulator and reports per-step figures.
 * runDemo makes a demo folder, starts the simulator there, and reads its arrays and FlashArray
 * port identities. It then builds the demo paths, connects their source volumes to the demo host,
 * and writes one job file per path. A device test on the first path comes next, followed by every
 * path's steps in order. Each step is measured by measureStep: wall time, records done, and the
 * REST requests the arrays served, counted before and after. Full step reports are appended to the
 * log file, while the terminal gets one line per step and a final summary.
 */
#include "Demo.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "DemoFolder.h"
#include "DemoPaths.h"
#include "SimClient.h"
#include "Simulator.h"

namespace kxsnap {
namespace {

using nlohmann::json;

struct StepFigures {
  std::string step;
  int result = 1;
  // For identify, a record counts as done when identifyResult is 1; for every other step, when its
  // errorCode is 0.
  size_t done = 0;        // records without an error afterwards (identify: found)
  size_t records = 0;
  // The difference between the arrays' served-request totals taken before and after the step,
  // summed over all arrays.
  uint64_t requests = 0;  // REST requests every array served during the step
  double seconds = 0;
};

struct PathOutcome {
  // Points into the vector from demoPaths, which runDemo keeps alive for as long as the outcomes
  // exist.
  const DemoPath* path;
  std::vector<StepFigures> steps;
};

// The result of the path's first step that did not succeed, 0 when all did.
int firstFailure(const PathOutcome& o) {
  for (const StepFigures& f : o.steps)
    if (f.result != 0) return f.result;
  return 0;
}

// 0 is ok and 2 is partial; any other non-zero result reads as FAILED.
const char* resultWord(int result) { return result == 0 ? "ok" : result == 2 ? "partial" : "FAILED"; }

bool connectSources(const SimArrays& sim, const std::vector<DemoPath>& paths, std::string* error) {
  for (const SimArray& a : sim.arrays) {
    // Source volumes are connected only on the array named kDemoArray. If the simulator lacks that
    // array, the demo stops with an error.
    if (a.name != kDemoArray) continue;
    for (const DemoPath& p : paths)
      for (const auto& v : p.connect)
        if (!connectVolumeToHost(a, sim.caFile, kDemoHost, v, error)) return false;
    return true;
  }
  *error = std::string("the simulator has no array ") + kDemoArray;
  return false;
}

bool requestsServed(const SimArrays& sim, uint64_t* total, std::string* error) {
  *total = 0;
  for (const SimArray& a : sim.arrays) {
    uint64_t n = 0;
    // Any single array that cannot report its count aborts the total, because a partial sum would
    // distort the step's request figure.
    if (!restRequestsServed(a, sim.caFile, &n, error)) return false;
    *total += n;
  }
  return true;
}

// The step's records in full go to the log file; the terminal gets a line.
void logDetails(const std::string& logFile, const std::string& path, const StepReport& report) {
  // Opened in append mode for each step so all paths share one log. If the file cannot be opened
  // the details are silently dropped, and the step still runs.
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(logFile.c_str(), "a"), std::fclose);
  if (!out) return;
  std::fprintf(out.get(), "kxsnap demo, %s: ", path.c_str());
  printTable(out.get(), report);
}

void printStep(const std::string& path, const StepReport& report, const StepFigures& f, bool asJson) {
  if (asJson) {
    json j = json::parse(reportJson(report));
    j["path"] = path;
    j["requests"] = f.requests;
    // Rounds to the nearest millisecond, e.g. 1.2346 s gives 1234.6 + 0.5, truncated to 1235.
    j["milliseconds"] = static_cast<int64_t>(f.seconds * 1000 + 0.5);
    std::printf("%s\n", j.dump().c_str());
  } else {
    const std::string records = std::to_string(f.done) + "/" + std::to_string(f.records);
    std::printf("  %-15s %-8s %8s %9llu %9.2f s\n", f.step.c_str(), resultWord(f.result),
                records.c_str(), static_cast<unsigned long long>(f.requests), f.seconds);
  }
  std::fflush(stdout);
}

// Runs one step and measures it; false when the host itself could not.
bool measureStep(const PluginApi& api, const RunOptions& options, const SimArrays& sim,
                 const std::string& jobFile, const std::string& step,
                 const std::vector<std::string>& args, StepReport* report, StepFigures* f,
                 std::string* error) {
  uint64_t before = 0, after = 0;
  // The request counters are read on both sides of runStep, so the difference includes only
  // requests made during the step. The timer covers only runStep itself.
  if (!requestsServed(sim, &before, error)) return false;
  const auto start = std::chrono::steady_clock::now();
  if (!runStep(api, options, jobFile, step, args, report, error)) return false;
  f->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!requestsServed(sim, &after, error)) return false;
  f->step = step;
  f->result = report->result;
  f->requests = after - before;
  f->records = report->records.size();
  // An identification is done when it found the right device.
  for (const kxhost::RecordState& r : report->records)
    f->done += (step == "identify" ? r.identifyResult == 1 : r.errorCode == 0) ? 1 : 0;
  return true;
}

// The device test first: the plug-in inquires each source device.
bool testDevices(const PluginApi& api, const RunOptions& options, const SimArrays& sim,
                 const DemoPath& path, const std::string& jobFile, bool asJson,
                 std::vector<std::string>* notes, std::string* error) {
  std::vector<SanDevice> devices;
  if (!listDevices(jobFile, &devices, error)) return false;
  for (const auto& v : path.connect) {
    auto seen = std::find_if(devices.begin(), devices.end(), [&](const SanDevice& d) {
      return d.array == kDemoArray && d.volume == v;
    });
    // Reports the missing volume and returns false in one statement.
    if (seen == devices.end()) return *error = "source volume " + v + " is not visible", false;
    StepReport report;
    StepFigures f;
    if (!measureStep(api, options, sim, jobFile, "issupported", {seen->name}, &report, &f, error))
      return false;
    logDetails(options.logFile, path.name, report);
    // In text mode the device test prints nothing here; its note appears only in the summary.
    if (asJson) printStep(path.name, report, f, true);
    notes->push_back(report.note);
  }
  return true;
}

// Both the writer in runDemo and the readers in runPath and testDevices derive the job file path
// here, so they agree on it.
std::string jobFileOf(const std::string& dir, const DemoPath& path) {
  return dir + "/" + path.name + ".json";
}

bool runPath(const PluginApi& api, const RunOptions& options, const SimArrays& sim,
             const std::string& dir, bool asJson, PathOutcome* outcome, std::string* error) {
  const DemoPath& path = *outcome->path;
  const std::string jobFile = jobFileOf(dir, path);
  if (!asJson) {
    std::printf("\n%s\n", path.title.c_str());
    std::printf("  %-15s %-8s %8s %9s %11s\n", "step", "result", "records", "requests", "time");
  }
  // Steps run in the path's order and are not stopped by a failed step. Only a host-level failure
  // in measureStep ends the path, and with it the demo.
  for (const std::string& step : path.steps) {
    StepReport report;
    StepFigures f;
    if (!measureStep(api, options, sim, jobFile, step, {}, &report, &f, error)) return false;
    logDetails(options.logFile, path.name, report);
    printStep(path.name, report, f, asJson);
    outcome->steps.push_back(f);
  }
  return true;
}

void printSummary(const std::vector<PathOutcome>& outcomes, const std::vector<std::string>& deviceTests,
                  const std::vector<std::string>& where, bool viaProxy, bool simStopped) {
  std::printf("\nsummary:\n");
  for (const std::string& w : where) std::printf("  %s\n", w.c_str());
  if (viaProxy) std::printf("  every array request sent by remote proxy %s\n", kDemoProxy);
  for (const std::string& t : deviceTests) std::printf("  device test: %s\n", t.c_str());
  for (const PathOutcome& o : outcomes) {
    uint64_t requests = 0;
    double seconds = 0;
    for (const StepFigures& f : o.steps) {
      requests += f.requests;
      seconds += f.seconds;
    }
    std::printf("  %-8s %-8s %zu steps, %llu array requests, %.2f s\n", o.path->name.c_str(),
                resultWord(firstFailure(o)), o.steps.size(),
                static_cast<unsigned long long>(requests), seconds);
  }
  std::printf("  simulator %s\n", simStopped ? "stopped cleanly" : "did not stop cleanly");
}

// Where the reader finds the details, one line each.
std::vector<std::string> summaryPlace(const std::string& dir, const std::string& logFile, bool keep) {
  // With --keep the jobs and log stay, so both places are shown. If the log was redirected outside
  // the folder, only it is shown.
  if (keep) return {"jobs in " + dir, "log " + logFile};
  if (logFile != dir + "/kxsnap.log") return {"log " + logFile};
  return {"jobs and log go with the demo folder; --keep keeps them"};
}

int fail(const std::string& error) {
  std::fprintf(stderr, "kxsnap: %s\n", error.c_str());
  return 1;
}

}  // namespace

void printReport(const StepReport& report, bool json) {
  if (json) {
    std::printf("%s\n", reportJson(report).c_str());
  } else {
    printTable(stdout, report);
    std::printf("\n");
  }
  std::fflush(stdout);
}

int runDemo(const PluginApi& api, const RunOptions& base, bool asJson, bool viaProxy, bool keep) {
  DemoFolder folder(keep);
  if (!folder.ok()) return fail("cannot make a demo folder");
  const std::string& dir = folder.path();
  const std::string stateDir = dir + "/sim";
  std::string error;
  SimulatorProcess simulator;
  SimArrays sim;
  std::fprintf(stderr, "demo: starting the array simulator in %s\n", stateDir.c_str());
  // The simulator keeps its state in its own subfolder of the demo folder, which must be newly
  // created.
  if (mkdir(stateDir.c_str(), 0700) != 0) return fail("cannot make " + stateDir);
  if (!simulator.start(defaultSimulatorPath(), {"--default"}, stateDir, &error) ||
      !readArraysFile(simulator.arraysFile(), &sim, &error))
    return fail(error);
  ArrayAliases aliases;
  // Target port identities are collected only for FlashArray arrays, keyed by array name, before
  // the paths that use them are built.
  for (const SimArray& a : sim.arrays)
    if (a.kind == "flasharray" && !targetPortIdentities(a, sim.caFile, &aliases[a.name], &error))
      return fail(error);
  const std::vector<DemoPath> paths = demoPaths(sim, aliases, viaProxy);
  if (!connectSources(sim, paths, &error)) return fail(error);
  RunOptions options = base;
  // An explicit log file from the base options is kept; otherwise the log goes into the demo
  // folder.
  if (options.logFile.empty()) options.logFile = dir + "/kxsnap.log";

  // The job files are written before any step, since every step reads its path's job file by name.
  for (const DemoPath& p : paths) std::ofstream(jobFileOf(dir, p)) << p.job.dump(2) << "\n";

  std::vector<std::string> deviceTests;
  // The device test uses only the first path's job, and it runs after connectSources so the source
  // volumes are visible.
  if (!testDevices(api, options, sim, paths.front(), jobFileOf(dir, paths.front()), asJson,
                   &deviceTests, &error))
    return fail(error);
  std::vector<PathOutcome> outcomes;
  int result = 0;
  for (const DemoPath& p : paths) {
    outcomes.push_back({&p, {}});
    if (!runPath(api, options, sim, dir, asJson, &outcomes.back(), &error)) return fail(error);
    // The demo's result is the first non-zero step result across all paths in order; later paths
    // still run after a failure.
    if (result == 0) result = firstFailure(outcomes.back());
  }
  // The simulator is stopped before the summary so the summary can say whether it stopped cleanly.
  // Early error returns above skip this call.
  const bool simStopped = simulator.stop();
  printSummary(outcomes, deviceTests, summaryPlace(dir, options.logFile, keep), viaProxy, simStopped);
  return result;
}

}  // namespace kxsnap
