// One job step: set the host up from the job and its state file, call the
// plug-in's entry point, persist the records again.
#ifndef KXSNAP_STEPS_H
#define KXSNAP_STEPS_H

#include <map>
#include <string>
#include <vector>

#include "PluginLoader.h"
#include "Report.h"
#include "San.h"

namespace kxsnap {

struct RunOptions {
  std::string self;        // this program, for proxy children
  std::string pluginPath;
  std::string logFile;     // "" = JOB.log next to the job file
  int identifyMode = 1;
  bool recordSleeps = false;  // HostSleep returns at once; each sleep is logged
  std::string records;        // the records a step works on (Host::selectRecords); "" default
  // Set for each job of `parallel`: the process-wide settings (host log
  // file, registry file, CA file) were made once for all jobs and stay;
  // the records' log lines go to the job's own log (logFile, or JOB.log);
  // new simulated devices are named with the job's devicePrefix.
  bool sharedProcess = false;
  std::string devicePrefix;
};

// A comma-separated list of steps; false when one is unknown.
bool parseSteps(const std::string& list, std::vector<std::string>* steps, std::string* error);

// Writes the registry values to path and makes it the platform's registry
// file; with no values the host has no registry file at all.
bool useRegistry(const std::map<std::string, int>& values, const std::string& path,
                 std::string* error);

// The steps `run` accepts, in lifecycle order first.
const std::vector<std::string>& lifecycleSteps();
bool isKnownStep(const std::string& step);

// Runs the step; *report holds the records afterwards. Returns false when
// the host itself could not run it (bad job, simulator unreachable), with
// *error set; the entry point's result is report->result otherwise.
bool runStep(const PluginApi& api, const RunOptions& options, const std::string& jobFile,
             const std::string& step, const std::vector<std::string>& args, StepReport* report,
             std::string* error);

// The simulated devices the job's host sees now.
bool listDevices(const std::string& jobFile, std::vector<SanDevice>* devices, std::string* error);
// Renames a simulated device in the job state, as when an OS renumbers it.
bool renumberDevice(const std::string& jobFile, const std::string& from, const std::string& to,
                    std::string* error);

// The records as they stand in the job's state file.
bool showJob(const std::string& jobFile, StepReport* report, std::string* error);

}  // namespace kxsnap

#endif  // KXSNAP_STEPS_H
