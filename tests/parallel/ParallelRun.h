// Running a set of jobs with `kxsnap parallel` against one simulator, from
// the scenario's initial state, and what came out: each job's step reports
// and the arrays' state afterwards.
#ifndef TESTS_PARALLEL_PARALLELRUN_H_
#define TESTS_PARALLEL_PARALLELRUN_H_

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "LifecycleFixture.h"
#include "ParallelJobs.h"

namespace kxpar {

// A fault rule for one array of the simulator (its admin API's form).
struct Fault {
  std::string array;
  json rule;
};

struct JobResult {
  int result = -1;         // the job's line: the result of its last step run
  long milliseconds = 0;   // the job's line: its time
  std::vector<json> steps;  // its step reports, in order
  std::string log;          // its own log, JOB.log
};

struct RunResult {
  int code = -1;  // kxsnap's exit code
  std::string output;
  std::map<std::string, JobResult> jobs;  // by job name
  std::map<std::string, json> arrays;     // each array's state afterwards
  std::map<std::string, int> openSessions;
};

class ParallelRunner {
 public:
  // Starts the simulator on the jobs' scenario; false with *error.
  bool start(const std::vector<JobPlan>& jobs, std::string* error);

  // Resets every array, installs the faults, writes the job files into a
  // new folder and runs them with --threads threads; clears the faults.
  RunResult run(int threads, const std::vector<Fault>& faults = {});

  // The same in parts, for a caller that starts kxsnap itself: resets the
  // arrays, installs the faults and writes the job files into folder;
  // returns kxsnap parallel's job arguments.
  std::vector<std::string> prepare(const std::string& folder, const std::vector<Fault>& faults);
  // Reads kxsnap's --json output and the jobs' logs (still in the folder
  // given to prepare) into *run, clears the faults and takes the arrays'
  // state.
  void finish(const std::string& output, RunResult* run);

  const kxlife::Sim& sim() const { return sim_; }

 private:
  kxlife::Sim sim_;
  std::vector<JobPlan> jobs_;
  std::string folder_;  // of the run prepared last
  kxsnap::SimArrays arrays_;
  std::map<std::string, std::vector<std::string>> aliases_;
};

// The records and results of a run as they must match between runs: every
// step's result and records (status, error, snapshot UUID, metadata,
// snapshot device, ...), with the time part of snapshot names and the
// snapshot serials the arrays handed out (their order between jobs is not
// fixed) replaced by the order they first appear in within the job.
json comparable(const JobResult& job);

// The arrays' objects a job run left behind: live snapshots, protection
// group snapshots, file-system snapshots and mounted copies ("KX_"
// volumes), named.
std::vector<std::string> leftovers(const RunResult& run);

}  // namespace kxpar

#endif  // TESTS_PARALLEL_PARALLELRUN_H_
