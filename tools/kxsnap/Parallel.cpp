/*
 * Runs several jobs at once in one process. Every job file is read first so the jobs can agree on
 * the settings the process holds only once: registry values, CA file and log file. These settings
 * are applied once before any worker starts. A pool of threads then takes job indices from an
 * atomic counter and runs each job's steps in order, printing every report under one mutex. After
 * all threads join, a summary is printed, and the first nonzero job result becomes the process
 * result.
 */
#include "Parallel.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "Demo.h"
#include "JobFile.h"
#include "JobState.h"
#include "KXPlatformConfig.h"
#include "Simulator.h"

namespace kxsnap {
namespace {

// Each outcome is written only by the thread that runs its job and read after every thread has
// joined, so it needs no lock.
struct JobOutcome {
  int result = 0;
  size_t stepsRun = 0;
  double seconds = 0;
  std::string error;  // the host could not run a step
};

// What the process has once for all its jobs.
struct ProcessSettings {
  std::map<std::string, int> registry;
  std::string registryFile;
  std::string caFile;
  std::string logFile;
};

// E.g. "runs/a.json" gives "runs", and "a.json" gives ".".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The CA file of the job's simulator, "" when it names none.
bool simulatorCa(const Job& job, std::string* ca, std::string* error) {
  ca->clear();
  if (job.simulator.empty()) return true;
  SimArrays sim;
  if (!readArraysFile(jobPath(job, job.simulator), &sim, error)) return false;
  *ca = sim.caFile;
  return true;
}

// The first job fixes the registry values and the registry file (its path plus ".registry"), and
// every later job must have exactly the same values. Jobs without a CA file skip the CA check; all
// jobs that name one must name the same file.
bool agreeOnProcess(const std::vector<ParallelJob>& jobs, const std::string& logFile,
                    ProcessSettings* s, std::string* error) {
  std::string registryOf, caOf;
  for (const ParallelJob& pj : jobs) {
    Job job;
    std::string ca;
    if (!readJobFile(pj.path, &job, error) || !simulatorCa(job, &ca, error)) return false;
    if (registryOf.empty()) {
      registryOf = pj.path;
      s->registry = job.registry;
      s->registryFile = job.path + ".registry";
    } else if (job.registry != s->registry) {
      return *error = "jobs " + registryOf + " and " + pj.path +
                      " have different registry values; the process has one registry", false;
    }
    if (ca.empty()) continue;
    if (!s->caFile.empty() && ca != s->caFile)
      return *error = "jobs " + caOf + " and " + pj.path +
                      " trust different CA files; the process has one", false;
    s->caFile = ca;
    caOf = pj.path;
  }
  // The default log file is kxsnap-parallel.log in the first job's folder.
  s->logFile = logFile.empty() ? folderOf(jobs.front().path) + "/kxsnap-parallel.log" : logFile;
  return true;
}

bool applyProcess(const ProcessSettings& s, std::string* error) {
  // These settings belong to the whole process, so they are applied once here, before any worker
  // thread runs.
  kxplatform::setLogFile(s.logFile);
  if (!s.caFile.empty()) kxplatform::setHttpCaFile(s.caFile);
  return useRegistry(s.registry, s.registryFile, error);
}

// Reports leave whole, one at a time, whichever thread ends a step.
class Printer {
 public:
  explicit Printer(bool json) : json_(json) {}
  void step(const std::string& job, const StepReport& report, double seconds) {
    // The lock keeps one report's lines together on stdout, and fflush pushes each report out
    // before another thread prints.
    std::lock_guard<std::mutex> lock(mutex_);
    if (json_) {
      nlohmann::json j = nlohmann::json::parse(reportJson(report));
      j["job"] = job;
      // Adding 0.5 rounds to the nearest millisecond: 1.2346 s gives 1235.
      j["milliseconds"] = static_cast<int64_t>(seconds * 1000 + 0.5);
      std::printf("%s\n", j.dump().c_str());
    } else {
      std::printf("job %s, %.2f s:\n", job.c_str(), seconds);
      printTable(stdout, report);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  void failed(const std::string& job, const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(stderr, "kxsnap: %s: %s\n", job.c_str(), error.c_str());
  }

 private:
  bool json_;
  std::mutex mutex_;
};

void runJob(const PluginApi& api, const RunOptions& options, const ParallelJob& job,
            Printer* printer, JobOutcome* outcome) {
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& step : job.steps) {
    const auto stepStart = std::chrono::steady_clock::now();
    StepReport report;
    // Counted before the run, so a step the host could not run still shows in steps_run.
    ++outcome->stepsRun;
    if (!runStep(api, options, job.path, step, {}, &report, &outcome->error)) {
      printer->failed(job.path, outcome->error);
      // A host failure gives 1. Otherwise the result holds the last step's result, and a nonzero
      // result skips the job's later steps.
      outcome->result = 1;
      break;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - stepStart;
    printer->step(job.path, report, took.count());
    outcome->result = report.result;
    if (report.result != 0) break;
  }
  outcome->seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void printSummary(const std::vector<ParallelJob>& jobs, const std::vector<JobOutcome>& outcomes,
                  double seconds, bool json) {
  for (size_t i = 0; i < jobs.size(); ++i) {
    const JobOutcome& o = outcomes[i];
    if (json) {
      nlohmann::json line{{"job", jobs[i].path}, {"result", o.result}, {"steps_run", o.stepsRun},
                          {"milliseconds", static_cast<int64_t>(o.seconds * 1000 + 0.5)}};
      std::printf("%s\n", line.dump().c_str());
    } else {
      std::printf("%-40s result %d, %zu/%zu steps, %.2f s\n", jobs[i].path.c_str(), o.result,
                  o.stepsRun, jobs[i].steps.size(), o.seconds);
    }
  }
  if (!json) std::printf("%zu jobs in %.2f s\n", jobs.size(), seconds);
  std::fflush(stdout);
}

}  // namespace

bool parseParallelJobs(const std::vector<std::string>& args,
                       const std::vector<std::string>& defaultSteps,
                       std::vector<ParallelJob>* jobs, std::string* error) {
  jobs->clear();
  for (const std::string& arg : args) {
    ParallelJob job{arg, defaultSteps};
    // The text after the last colon becomes the job's own steps only when parseSteps accepts it.
    // Otherwise the whole argument is the path, with the default steps.
    const size_t colon = arg.rfind(':');
    std::vector<std::string> own;
    std::string ignored;
    if (colon != std::string::npos && parseSteps(arg.substr(colon + 1), &own, &ignored)) {
      job.path = arg.substr(0, colon);
      job.steps = own;
    }
    // Jobs are compared by their state file path, so the same job path given twice is refused.
    for (const ParallelJob& other : *jobs)
      if (stateFilePath(other.path) == stateFilePath(job.path))
        return *error = "job " + job.path + " given twice (one state file)", false;
    jobs->push_back(std::move(job));
  }
  if (jobs->empty()) return *error = "parallel needs at least one JOB", false;
  return true;
}

int runParallel(const PluginApi& api, const RunOptions& options,
                const std::vector<ParallelJob>& jobs, int threads, bool json) {
  ProcessSettings settings;
  std::string error;
  if (!agreeOnProcess(jobs, options.logFile, &settings, &error) || !applyProcess(settings, &error)) {
    std::fprintf(stderr, "kxsnap: %s\n", error.c_str());
    return 1;
  }
  Printer printer(json);
  std::vector<JobOutcome> outcomes(jobs.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // next++ is an atomic fetch-and-add, so each index goes to exactly one thread, and a thread
    // keeps taking jobs until none are left.
    for (size_t i = next++; i < jobs.size(); i = next++) {
      RunOptions own = options;
      own.sharedProcess = true;
      own.logFile.clear();  // the job's own log, JOB.log
      // Each job gets its own device prefix: the first job gets "/dev/kxj1sd" and the second
      // "/dev/kxj2sd".
      own.devicePrefix = "/dev/kxj" + std::to_string(i + 1) + "sd";
      runJob(api, own, jobs[i], &printer, &outcomes[i]);
    }
  };
  // A threads value of zero or less means one thread per job; otherwise never more threads than
  // jobs, e.g. 5 jobs with threads 2 run on 2 threads.
  const size_t n = threads <= 0 ? jobs.size() : std::min(jobs.size(), static_cast<size_t>(threads));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (size_t t = 0; t < n; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  printSummary(jobs, outcomes, took.count(), json);
  // The process result is the first nonzero result in the order the jobs were given, not in the
  // order they finished.
  for (const JobOutcome& o : outcomes)
    if (o.result != 0) return o.result;
  return 0;
}

}  // namespace kxsnap
