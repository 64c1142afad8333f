// `kxsnap parallel`: several jobs at once in one process, as a backup host
// runs them. The plug-in is loaded once; each job runs its steps on a
// thread of its own with host objects, records, state file and log of its
// own; the host log (the plug-in's HostLog) is the process's and shared.
#ifndef KXSNAP_PARALLEL_H
#define KXSNAP_PARALLEL_H

#include <string>
#include <vector>

#include "PluginLoader.h"
#include "Steps.h"

namespace kxsnap {

struct ParallelJob {
  std::string path;
  std::vector<std::string> steps;
};

// Reads the command's job arguments: JOB or JOB:STEPS (a comma-separated
// step list of the job's own); a job without steps takes defaultSteps.
// false with *error on an unknown step or a job given twice.
bool parseParallelJobs(const std::vector<std::string>& args,
                       const std::vector<std::string>& defaultSteps,
                       std::vector<ParallelJob>* jobs, std::string* error);

// Runs every job's steps, at most threads jobs at a time (0: all at once);
// a job stops at its first failed step. Each step's report is printed as
// it ends (JSON lines carry "job"), then one line per job. The jobs must
// agree on what the process has once: registry values and the simulator's
// CA file. The host log goes to options.logFile, else kxsnap-parallel.log
// beside the first job; new simulated devices of job i (from 1) are named
// /dev/kxjIsdN. Returns 0 when every job succeeded, else the result of
// the first job (in the order given) that did not (1 when the host itself
// could not run it).
int runParallel(const PluginApi& api, const RunOptions& options,
                const std::vector<ParallelJob>& jobs, int threads, bool json);

}  // namespace kxsnap

#endif  // KXSNAP_PARALLEL_H
