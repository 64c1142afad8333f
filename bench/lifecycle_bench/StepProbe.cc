/*
 * Runs one step of a job through the plug-in entry points linked into this program and gathers
 * figures for it. The figures are the wall and CPU time spent inside timed entry points, growth of
 * peak resident memory, connections the simulator accepted, and the REST requests and answer bytes
 * it logged. The timed wrappers add into two file-level totals that runMeasured zeroes just before
 * the step and reads just after. Each array's request log is cleared and its connection count read
 * before the step, so what is read afterwards belongs to this step alone. The logged requests are
 * kept as replay targets for measuring the floor.
 */
#include "StepProbe.h"

#include <chrono>
#include <fstream>

#include "CpuClock.h"
#include "KXSOEntryPoints.h"
#include "PluginLoader.h"
#include "Steps.h"

namespace kxbench {

namespace {

using Entry = int (*)(KXSO::SnapInfo**, short, KXSO::KXOSUtil*);

// Running totals for the current step, reset by runMeasured; only entry points wrapped in timed
// add to them.
double entrySeconds = 0;
double entryCpuSeconds = 0;

// An entry point with its wall and CPU time added to entrySeconds and
// entryCpuSeconds (the plug-in works on the calling thread).
template <Entry F>
int timed(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  const double cpu = threadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  int rc = F(records, count, util);
  entrySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  entryCpuSeconds += threadCpuSeconds() - cpu;
  return rc;
}

const kxsnap::PluginApi& linkedPlugin() {
  // Built once on the first call; later calls return the same table.
  static const kxsnap::PluginApi api = [] {
    kxsnap::PluginApi a;
    a.version = kxso_version;
    a.isSupported = kxso_isSupported;
    a.prepareDevices = timed<kxso_prepareDevices>;
    a.processVPDInfo = timed<kxso_processVPDInfo>;
    a.unprepareDevices = kxso_unprepareDevices;
    a.prepareRemoteSnaps = timed<kxso_prepareRemoteSnaps>;
    a.createRemoteSnaps = kxso_createRemoteSnaps;
    a.preSnapDevices = timed<kxso_preSnapDevices>;
    a.snapDevices = timed<kxso_snapDevices>;
    a.postSnapDevices = timed<kxso_postSnapDevices>;
    a.isMapped = kxso_isMapped;
    a.unmapSnaps = timed<kxso_unmapSnaps>;
    a.mapSnaps = timed<kxso_mapSnaps>;
    a.deleteSnaps = timed<kxso_deleteSnaps>;
    a.revertSnaps = timed<kxso_revertSnaps>;
    a.reconcileSnaps = timed<kxso_reconcileSnaps>;
    a.execSnapEngineOp = kxso_execSnapEngineOp;
    a.identifyDevices = kxso_identifyDevices;
    return a;
  }();
  return api;
}

// A "Vm...: N kB" line of /proc/self/status, in bytes.
double statusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 is a prefix test. "VmRSS:    2048 kB" gives stod(" 2048 kB") = 2048, so
    // 2,097,152 bytes. A key that is not found gives 0.
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) * 1024;
  }
  return 0;
}

// Sets the peak resident set back to the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

size_t acceptedConnections(const BenchSim& sim, size_t i) {
  return sim.admin(i, "GET", "stats").value("connections", size_t{0});
}

}  // namespace

StepFigures runMeasured(const BenchSim& sim, const std::string& jobFile, const std::string& step) {
  StepFigures f;
  f.step = step;
  std::vector<size_t> before;
  for (size_t i = 0; i < sim.arrays().size(); ++i) {
    // Clearing the log here makes the later read hold only this step's requests.
    sim.admin(i, "DELETE", "requests");
    before.push_back(acceptedConnections(sim, i));
  }
  kxsnap::RunOptions options;
  options.recordSleeps = true;
  options.logFile = jobFile + ".log";
  kxsnap::StepReport report;
  resetPeak();
  const double rss = statusBytes("VmRSS:");
  entrySeconds = 0;
  entryCpuSeconds = 0;
  // On failure f keeps its zero figures, with the reason in f.error.
  if (!kxsnap::runStep(linkedPlugin(), options, jobFile, step, {}, &report, &f.error)) return f;
  f.seconds = entrySeconds;
  f.cpuSeconds = entryCpuSeconds;
  // Peak resident memory during the step, less the resident memory just before it.
  f.peakGrowthBytes = statusBytes("VmHWM:") - rss;
  f.result = report.result;
  for (size_t i = 0; i < sim.arrays().size(); ++i) {
    // Connections accepted during the step, from the count read before it.
    f.connections += acceptedConnections(sim, i) - before[i];
    ReplayTarget t;
    t.address = sim.arrays()[i].address;
    // The first user's token is the one replay puts back in place of the redacted login token.
    t.token = sim.arrays()[i].users.front().apiToken;
    t.requests = restRequests(sim.admin(i, "GET", "requests"));
    f.requests += t.requests.size();
    for (const LoggedRequest& r : t.requests) f.bytesReceived += r.bytes;
    f.sent.push_back(std::move(t));
  }
  return f;
}

}  // namespace kxbench
