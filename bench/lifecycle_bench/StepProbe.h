// Runs one job step in this process, through the reference host and the
// plug-in linked in, and measures it: the entry points' wall time, the
// growth of the process's peak resident set, the requests and TLS
// connections each simulated array saw.
#ifndef KXBENCH_STEPPROBE_H
#define KXBENCH_STEPPROBE_H

#include <cstdint>
#include <string>
#include <vector>

#include "BenchSim.h"
#include "Replay.h"

namespace kxbench {

struct StepFigures {
  std::string step;
  int result = -1;              // the entry point's result
  double seconds = 0;           // inside the entry points only
  double cpuSeconds = 0;        // CPU time of the entry points' thread
  double peakGrowthBytes = 0;   // peak RSS during the step - RSS before it
  size_t requests = 0;
  size_t connections = 0;       // TLS connections accepted during the step
  uint64_t bytesReceived = 0;   // answer bodies
  std::vector<ReplayTarget> sent;  // per array, what the step sent
  std::string error;            // the host could not run the step
};

// Runs step of the job file; sleeps are recorded, not slept.
StepFigures runMeasured(const BenchSim& sim, const std::string& jobFile, const std::string& step);

}  // namespace kxbench

#endif  // KXBENCH_STEPPROBE_H
