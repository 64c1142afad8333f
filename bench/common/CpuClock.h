// CPU time of the calling thread: beside a wall time it tells work done
// from time spent waiting (for an array's answer, for the scheduler).
#ifndef KXBENCH_CPUCLOCK_H
#define KXBENCH_CPUCLOCK_H

#include <time.h>

namespace kxbench {

inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace kxbench

#endif  // KXBENCH_CPUCLOCK_H
