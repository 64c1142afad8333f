// One measured child process: its output, wall time, CPU time (wait4's
// resource usage), peak memory (its own high-water mark), and the CPU time
// another process (the simulator) spent meanwhile.
#ifndef KXBENCH_MEASURED_H
#define KXBENCH_MEASURED_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace kxbench {

struct Measured {
  int code = -1;
  std::string output;  // standard output
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user + system of the child
  long peakKiB = 0;       // its own peak resident set (VmHWM)
  double otherCpuSeconds = 0;  // the watched process's CPU during the run
};

// Runs argv (standard error to /dev/null) and measures it; watched is a
// process whose CPU time is taken before and after (0: none).
Measured runMeasured(const std::vector<std::string>& argv, pid_t watched);

// The pid of this process's child whose command name is name; 0 if none.
pid_t childNamed(const std::string& name);

}  // namespace kxbench

#endif  // KXBENCH_MEASURED_H
