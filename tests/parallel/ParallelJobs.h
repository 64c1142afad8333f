// The jobs a backup host runs at once in the concurrency tests and the
// benchmark: a scenario of two FlashArrays and a FlashBlade, and jobs of
// every kind (per volume, a replicated consistency group, NFS shares, a
// stretched pod, jobs through a remote proxy), each with a mount, each on a
// host of its own with its own operation and mount ids. The job files are
// kxsnap's, as the demo writes them.
#ifndef TESTS_PARALLEL_PARALLELJOBS_H_
#define TESTS_PARALLEL_PARALLELJOBS_H_

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Simulator.h"

namespace kxpar {

using nlohmann::json;

struct JobPlan {
  std::string name;  // its job file is NAME.json
  std::vector<std::string> steps;
  json job;  // "simulator" and the arrays' aliases are added by jobFile()
  std::string host;  // the job's backup host (iSCSI initiator iqn...:HOST)
  // The FlashArray volumes the job backs up, by array; they exist on the
  // array and its host sees them from the start.
  std::map<std::string, std::vector<std::string>> volumes;
  bool proxied = false;  // every array request through the remote proxy px1
};

// fa-a and fa-b (one iSCSI port each, the pod pod1 stretched over both,
// replicating to each other) with the jobs' volumes and every job's host
// on both, and fb (NFS file systems fs1, fs2).
json scenario(const std::vector<JobPlan>& jobs);

// The jobs of the concurrency test, in the order they are given.
std::vector<JobPlan> mixedJobs();

// count per-volume jobs of devicesPerJob volumes each, spread over fa-a and
// fa-b, prepare to delete with a mount (the benchmark's load).
std::vector<JobPlan> volumeJobs(int count, int devicesPerJob);

// The job file's text: plan.job with the simulator's arrays.json, per
// FlashArray the target ports the host's admin registered as aliases, the
// replication target named by its address, and a proxied job sent through
// the proxy as the demo sends it.
json jobFile(const JobPlan& plan, const std::string& arraysFile, const kxsnap::SimArrays& sim,
             const std::map<std::string, std::vector<std::string>>& aliases);

// "NAME.json:step,step" as kxsnap parallel takes a job of its own steps.
std::string parallelArgument(const std::string& folder, const JobPlan& plan);

}  // namespace kxpar

#endif  // TESTS_PARALLEL_PARALLELJOBS_H_
