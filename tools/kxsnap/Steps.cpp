/*
 * Runs one plug-in step against a job file. runStep reads the job and its saved state, sets up a
 * Host, selects records, and installs hooks so rescans refresh the simulated SAN and remote calls
 * go to a proxy. It then calls the entry point, and afterwards saves the host's state snapshot and
 * fills the report. listDevices, renumberDevice and showJob read or change the saved state without
 * calling the plug-in. parseSteps and useRegistry prepare a run's step list and its registry file.
 */
#include "Steps.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>

#include "FailureCause.h"
#include "Host.h"
#include "HostLog.h"
#include "Identify.h"
#include "KXPlatformConfig.h"
#include "KXSOCodes.h"
#include "Proxy.h"
#include "San.h"
#include "Progress.h"
#include "SleepLog.h"

namespace kxsnap {
namespace {

// Key under which the identify mode 3 list is read back from the device map.
const char* kPureDeviceKind = "PURE    |::|FlashArray      ";

std::string localHostName() {
  char name[256] = {0};
  // The buffer is zeroed and one byte shorter than its size, so the name stays terminated even
  // when truncated; "" on failure.
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

// The devices the host lists: what the SAN presents, for the local machine
// under both its own name and the empty name.
void publishDevices(Host& host) {
  // If the host name is "", both writes hit the same key.
  std::vector<std::string> names = host.san()->deviceNames();
  host.state().devicesByHost[""] = names;
  host.state().devicesByHost[localHostName()] = names;
  host.publishEsx();
}

void installHooks(Host& host, const RunOptions& options, const std::string& logFile) {
  // ESX rescans are handled by the host itself. Any other rescan refreshes the SAN, dropping
  // call.names2 first. The hooks capture host by reference, so they are only valid while the Host
  // in runStep lives.
  host.setRescanHook([&host](kxhost::ModelOSUtil&, const kxhost::RescanCall& call) {
    if (host.rescanEsx(call)) return;
    std::string error;
    // A failed refresh is only logged; the devices are still published, so the host lists what the
    // SAN holds now.
    if (!host.san()->refresh(call.names2, &error)) {
      HostLog log("kxsnap.san");
      log.write("kxsnap.san", -1, error.c_str());
    }
    publishDevices(host);
  });
  host.setRemoteHook([&host, options, logFile](kxhost::ModelOSUtil&, const std::string& proxy) {
    std::string error;
    // Record logs are written out before the step moves to the proxy run.
    host.flushRecordLogs();
    bool ok = runOnProxy(host, proxy, options.self, options.pluginPath, logFile,
                         options.recordSleeps, &error);
    if (!ok) {
      HostLog log("kxsnap.proxy");
      log.debugLvl(-1, "remote execution on proxy [%s] failed: %s", proxy.c_str(), error.c_str());
    }
    return ok;
  });
}

int callEntryPoint(const PluginApi& api, Host& host, const std::string& step, int identifyMode,
                   StepReport* report) {
  // Every entry point gets the selected records' array and their count as a short.
  KXSO::SnapInfo** r = host.stepRecordArray();
  short n = static_cast<short>(host.stepRecords().size());
  // Each comma expression records the entry point's name for the report, then returns the call's
  // result.
  if (step == "prepare") return report->entryPoint = "kxso_prepareDevices", api.prepareDevices(r, n, &host);
  if (step == "processvpd") return report->entryPoint = "kxso_processVPDInfo", api.processVPDInfo(r, n, &host);
  if (step == "prepare-remote")
    return report->entryPoint = "kxso_prepareRemoteSnaps", api.prepareRemoteSnaps(r, n, &host);
  if (step == "snap") {
    report->entryPoint = "kxso_snapDevices";
    // snapDevices runs only when preSnapDevices returned 0; the report names kxso_snapDevices
    // either way.
    int pre = api.preSnapDevices(r, n, &host);
    return pre != 0 ? pre : api.snapDevices(r, n, &host);
  }
  if (step == "postsnap") return report->entryPoint = "kxso_postSnapDevices", api.postSnapDevices(r, n, &host);
  if (step == "map") return report->entryPoint = "kxso_mapSnaps", api.mapSnaps(r, n, &host);
  if (step == "unmap") return report->entryPoint = "kxso_unmapSnaps", api.unmapSnaps(r, n, &host);
  if (step == "revert") return report->entryPoint = "kxso_revertSnaps", api.revertSnaps(r, n, &host);
  if (step == "recon") return report->entryPoint = "kxso_reconcileSnaps", api.reconcileSnaps(r, n, &host);
  if (step == "delete") return report->entryPoint = "kxso_deleteSnaps", api.deleteSnaps(r, n, &host);
  // identify: the devices the host sees now, and each record's array aliases
  report->entryPoint = "kxso_identifyDevices";
  // Only identify reaches here, because runStep has rejected unknown steps and handled
  // issupported.
  recordArrayAliases(host);
  KxsoDeviceMap devices = identifyDeviceMap(host.san()->deviceNames());
  short mismatches = 0;
  int rc = api.identifyDevices(r, n, &devices, identifyMode, &mismatches, &host);
  report->note = "mode " + std::to_string(identifyMode) + ", mismatches " + std::to_string(mismatches);
  report->identifyMode = identifyMode;
  // Mode 3 puts the list left under the key into the report; other modes only give the mismatch
  // note.
  if (identifyMode == 3) report->identified = devices[kPureDeviceKind];
  return rc;
}

int isSupported(const PluginApi& api, const std::string& device, StepReport* report) {
  report->entryPoint = "kxso_isSupported";
  // The buffer is zeroed, so an empty first byte means the plug-in wrote no message.
  char error[KXSO::ERROR_BUFFER_SIZE] = {0};
  int rc = api.isSupported(device.c_str(), 0, nullptr, error, KXSO::ERROR_BUFFER_LIMIT);
  report->note = device + (rc == 0 ? " is supported" : " is not supported");
  if (error[0] != '\0') report->note += ": " + std::string(error);
  return rc;
}

}  // namespace

bool useRegistry(const std::map<std::string, int>& values, const std::string& path,
                 std::string* error) {
  // No values: the registry file setting is cleared and no file is written.
  if (values.empty()) {
    kxplatform::setRegistryFile("");
    return true;
  }
  std::ofstream out(path, std::ios::trunc);
  out << "# written by kxsnap from the job's registry values\n";
  // Lines come out sorted by key, as std::map orders them. The stream is checked after all writes,
  // and on failure the registry file is not switched.
  for (const auto& [key, value] : values) out << key << " = " << value << "\n";
  if (!out) return *error = "cannot write " + path, false;
  kxplatform::setRegistryFile(path);
  return true;
}

const std::vector<std::string>& lifecycleSteps() {
  static const std::vector<std::string> steps{"prepare", "snap",  "postsnap", "map",
                                              "identify", "unmap", "recon",    "delete"};
  return steps;
}

namespace {

const std::vector<std::string>& otherSteps() {
  static const std::vector<std::string> others{"processvpd", "prepare-remote", "revert",
                                               "issupported"};
  return others;
}

// "unknown step x (one of: ...)": a typo is mended without the manual.
std::string unknownStep(const std::string& step, bool withIsSupported) {
  std::string text = "unknown step " + step + " (one of:";
  for (const auto* list : {&lifecycleSteps(), &otherSteps()})
    for (const std::string& s : *list)
      if (withIsSupported || s != "issupported") text += " " + s;
  return text + ")";
}

}  // namespace

bool isKnownStep(const std::string& step) {
  const auto& l = lifecycleSteps();
  return std::find(l.begin(), l.end(), step) != l.end() ||
         std::find(otherSteps().begin(), otherSteps().end(), step) != otherSteps().end();
}

bool parseSteps(const std::string& list, std::vector<std::string>* steps, std::string* error) {
  steps->clear();
  size_t start = 0;
  // start may equal the size, so a trailing comma gives an empty step, which is rejected:
  // "prepare," fails while "prepare,snap" gives two steps.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string step = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // issupported needs a DEVICE argument, so it is refused in lists and left out of the
    // suggestion.
    if (!isKnownStep(step) || step == "issupported")
      return *error = "--steps: " + unknownStep(step, false), false;
    steps->push_back(step);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

bool runStep(const PluginApi& api, const RunOptions& options, const std::string& jobFile,
             const std::string& step, const std::vector<std::string>& args, StepReport* report,
             std::string* error) {
  report->step = step;
  if (!isKnownStep(step)) return *error = unknownStep(step, true), false;
  if (step == "issupported" && args.empty()) return *error = "issupported needs a DEVICE", false;
  Job job;
  if (!readJobFile(jobFile, &job, error)) return false;
  const std::string logFile = options.logFile.empty() ? job.path + ".log" : options.logFile;
  // The log file, registry and CA file are process-wide settings and are only set when the process
  // is not shared; a shared process gives each host its own record log instead.
  if (!options.sharedProcess) {
    kxplatform::setLogFile(logFile);
    if (!useRegistry(job.registry, job.path + ".registry", error)) return false;
  }

  JobState state;
  const std::string statePath = stateFilePath(job.path);
  // false with an empty error means no state was saved yet, and the step starts from an empty
  // state.
  if (!loadJobState(statePath, &state, error) && !error->empty()) return false;
  Host host;
  if (options.sharedProcess) host.setRecordLog(logFile);
  host.setDevicePrefix(options.devicePrefix);
  if (!host.setUp(job, state, "", error)) return false;
  // issupported works on no records, so it skips record selection and host faults.
  if (step != "issupported") {
    if (!host.selectRecords(options.records, step, error)) return false;
    applyHostFaults(job.hostFaults, step, "", host, [](size_t i) { return static_cast<int>(i); });
  }
  if (!options.sharedProcess && !host.caFile().empty()) kxplatform::setHttpCaFile(host.caFile());
  publishDevices(host);
  installHooks(host, options, logFile);

  // The recorder is made on this thread before the call, so the plug-in's sleeps here are recorded
  // instead of slept; it lives until runStep returns.
  std::unique_ptr<RecordedSleeps> sleeps;
  if (options.recordSleeps) sleeps = std::make_unique<RecordedSleeps>();
  host.beginStep();
  kxplatform::HostLogCapture capture;
  std::unique_ptr<StepProgress> progress;
  if (!options.sharedProcess && stderrIsTerminal())
    progress = std::make_unique<StepProgress>(ProgressWriter(stderr, true), step);
  report->result = step == "issupported" ? isSupported(api, args.front(), report)
                                         : callEntryPoint(api, host, step, options.identifyMode, report);
  // The progress line is ended before the report is filled.
  progress.reset();
  if (sleeps) report->sleeps = sleeps->sleeps();
  if (step == "prepare") host.makeReplicationCopies();
  host.flushRecordLogs();
  // Failures are explained from the host's step outcome and the log lines captured during the
  // call.
  if (step != "issupported") noteFailures(host.stepOutcome(), capture.lines());
  JobState after = host.snapshotState();
  report->records = after.records;
  // The state is saved whatever the entry point returned; its result is only in report->result,
  // and the return value tells whether the save worked.
  return saveJobState(statePath, after, error);
}

bool listDevices(const std::string& jobFile, std::vector<SanDevice>* devices, std::string* error) {
  Job job;
  if (!readJobFile(jobFile, &job, error)) return false;
  JobState state;
  if (!loadJobState(stateFilePath(job.path), &state, error) && !error->empty()) return false;
  // Clearing records and devices makes setUp build only the SAN.
  state.records.clear();  // only the SAN is wanted
  job.devices.clear();
  Host host;
  if (!host.setUp(job, state, "", error)) return false;
  *devices = host.san()->devices();
  JobState after;
  // The state is read again so only the device names and counter change, and the cleared records
  // are not written back.
  if (!loadJobState(stateFilePath(job.path), &after, error) && !error->empty()) return false;
  after.deviceNames = host.san()->names();
  after.nextDevice = host.san()->nextDevice();
  return saveJobState(stateFilePath(job.path), after, error);
}

bool renumberDevice(const std::string& jobFile, const std::string& from, const std::string& to,
                    std::string* error) {
  JobState state;
  const std::string path = stateFilePath(jobFile);
  if (!loadJobState(path, &state, error)) {
    if (error->empty()) *error = "no step has run yet for " + jobFile;
    return false;
  }
  // The target name is checked against every stored name first, so two devices can never end up
  // with the same name.
  for (auto& [key, name] : state.deviceNames) {
    if (name == to) return *error = "a device is already named " + to, false;
  }
  // Only the saved name map changes; the new name takes effect the next time a San is built from
  // this state.
  for (auto& [key, name] : state.deviceNames) {
    if (name != from) continue;
    name = to;
    return saveJobState(path, state, error);
  }
  return *error = "no simulated device is named " + from, false;
}

bool showJob(const std::string& jobFile, StepReport* report, std::string* error) {
  report->step = "show";
  report->entryPoint = "none";
  report->result = 0;
  JobState state;
  // Missing state is not an error here: the report succeeds with no records and a note.
  if (!loadJobState(stateFilePath(jobFile), &state, error)) {
    if (!error->empty()) return false;
    report->note = "no step has run yet";
  }
  report->records = state.records;
  return true;
}

}  // namespace kxsnap
