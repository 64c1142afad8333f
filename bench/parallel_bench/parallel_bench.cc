// Many jobs at once against the same jobs one after another, in one kxsnap
// process each time (`kxsnap parallel --threads N` and `--threads 1`):
// wall time, the ratio of the two, peak memory, and where the time goes
// (kxsnap's and the simulator's CPU against the wall time of the cores).
// Then the same concurrent run with one request of the first job held back
// by the simulator: the other jobs must not wait for it.
//
//   parallel_bench [--jobs 8] [--devices 50] [--rounds 3] [--delay-ms 2000]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KxsnapRun.h"
#include "Measured.h"
#include "ParallelRun.h"
#include "Samples.h"
#include "StopOnSignal.h"

namespace {

using kxbench::Measured;
using kxbench::show;
using kxbench::spreadOf;

struct Options {
  int jobs = 8;
  int devices = 50;
  int rounds = 3;
  int delayMs = 2000;
};

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (v <= 0) return false;
    if (a == "--jobs") o->jobs = v;
    else if (a == "--devices") o->devices = v;
    else if (a == "--rounds") o->rounds = v;
    else if (a == "--delay-ms") o->delayMs = v;
    else return false;
  }
  return argc % 2 == 1;
}

struct Run {
  Measured m;
  kxpar::RunResult result;
};

// One kxsnap parallel run of every job; exits when a job failed or left
// a session open (the figures would mean nothing).
Run runJobs(kxpar::ParallelRunner& runner, int threads, const std::vector<kxpar::Fault>& faults) {
  kxsnaptest::TempDir folder;
  std::vector<std::string> argv{KXSNAP_BIN, "--record-sleeps", "--json", "parallel"};
  for (const std::string& job : runner.prepare(folder.path(), faults)) argv.push_back(job);
  argv.insert(argv.end(), {"--threads", std::to_string(threads)});
  Run run;
  run.m = kxbench::runMeasured(argv, kxbench::childNamed("arraysim"));
  run.result.code = run.m.code;
  runner.finish(run.m.output, &run.result);
  bool open = false;
  for (const auto& [array, n] : run.result.openSessions) open = open || n != 0;
  if (run.m.code != 0 || open || !kxpar::leftovers(run.result).empty()) {
    std::fprintf(stderr, "parallel_bench: a run failed (exit %d)%s\n%s\n", run.m.code,
                 open ? ", sessions left open" : "", run.m.output.c_str());
    std::exit(1);
  }
  return run;
}

// The slowest job's time other than first's, and first's, in seconds.
std::pair<double, double> jobTimes(const kxpar::RunResult& r, const std::string& first) {
  double others = 0, mine = 0;
  for (const auto& [name, job] : r.jobs) {
    const double s = job.milliseconds / 1000.0;
    if (name == first) mine = s;
    else others = std::max(others, s);
  }
  return {others, mine};
}

void printRun(const char* what, const Measured& m) {
  std::printf("  %-13s wall %7.2f s  kxsnap cpu %6.2f s  simulator cpu %6.2f s  peak %7.1f MiB\n",
              what, m.wallSeconds, m.cpuSeconds, m.otherCpuSeconds, m.peakKiB / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr, "usage: parallel_bench [--jobs N] [--devices N] [--rounds N] [--delay-ms N]\n");
    return 2;
  }
  auto runner = std::make_shared<kxpar::ParallelRunner>();
  // On a signal the simulator is stopped and its folder removed; the
  // process ends right after (_exit), so nothing is destroyed twice.
  kxbench::StopOnSignal stop([runner] { runner->~ParallelRunner(); });
  const std::vector<kxpar::JobPlan> plans = kxpar::volumeJobs(o.jobs, o.devices);
  std::string error;
  if (!runner->start(plans, &error)) {
    std::fprintf(stderr, "parallel_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string first = plans.front().name;
  // The first job's mount waits: its first host connection is held back.
  const std::vector<kxpar::Fault> delay{
      {"fa-a",
       {{"method", "POST"}, {"path", "/host/" + plans.front().host + "/volume/"},
        {"action", "delay"}, {"delay_ms", o.delayMs}, {"count", 1}}}};
  std::printf("%d jobs of %d devices (per volume, prepare to delete with a mount), %ld cores, "
              "%d rounds\n", o.jobs, o.devices, sysconf(_SC_NPROCESSORS_ONLN), o.rounds);
  std::vector<double> seq, conc, ratio, seqMem, concMem, seqCpu, concCpu, stall, held;
  for (int round = 0; round < o.rounds; ++round) {
    std::printf("round %d\n", round + 1);
    Run a, b;
    if (round % 2 == 0) {
      a = runJobs(*runner, 1, {});
      b = runJobs(*runner, o.jobs, {});
    } else {
      b = runJobs(*runner, o.jobs, {});
      a = runJobs(*runner, 1, {});
    }
    const Run d = runJobs(*runner, o.jobs, delay);
    printRun("one by one", a.m);
    printRun("at once", b.m);
    printRun("at once, held", d.m);
    seq.push_back(a.m.wallSeconds);
    conc.push_back(b.m.wallSeconds);
    ratio.push_back(a.m.wallSeconds / b.m.wallSeconds);
    seqMem.push_back(a.m.peakKiB / 1024.0);
    concMem.push_back(b.m.peakKiB / 1024.0);
    seqCpu.push_back((a.m.cpuSeconds + a.m.otherCpuSeconds) / a.m.wallSeconds);
    concCpu.push_back((b.m.cpuSeconds + b.m.otherCpuSeconds) / b.m.wallSeconds);
    const auto clean = jobTimes(b.result, first), slowed = jobTimes(d.result, first);
    stall.push_back(slowed.first / clean.first);
    held.push_back(slowed.second - clean.second);
  }
  std::printf("\nsummary (median [Q1-Q3] of %d rounds)\n", o.rounds);
  std::printf("  one after another   %s s\n", show(spreadOf(seq)).c_str());
  std::printf("  at once             %s s\n", show(spreadOf(conc)).c_str());
  std::printf("  speed-up            %s x (one after another / at once, per round)\n",
              show(spreadOf(ratio)).c_str());
  std::printf("  peak memory         %s MiB one after another, %s MiB at once\n",
              show(spreadOf(seqMem)).c_str(), show(spreadOf(concMem)).c_str());
  std::printf("  cores busy          %s one after another, %s at once "
              "(kxsnap + simulator CPU / wall)\n",
              show(spreadOf(seqCpu)).c_str(), show(spreadOf(concCpu)).c_str());
  std::printf("  others, one held    %s x the slowest other job's time without the hold "
              "(1: no stall)\n", show(spreadOf(stall)).c_str());
  std::printf("  held job            +%s s (the hold: %.1f s)\n", show(spreadOf(held)).c_str(),
              o.delayMs / 1000.0);
  return 0;
}
