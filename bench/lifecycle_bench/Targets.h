// The scale targets of a job's steps, judged on the figures of one run over
// REST 1.x and 2.x side by side: requests per device, TLS connections per
// array, time against the replay and peak memory per device.
#ifndef KXBENCH_TARGETS_H
#define KXBENCH_TARGETS_H

#include <cstdio>
#include <string>
#include <vector>

namespace kxbench {

// One step's figures over one protocol; a negative figure was not measured.
struct StepSummary {
  std::string step;
  int result = -1;
  double requestsPerDevice = -1;
  double connectionsPerArray = -1;
  double overhead = -1;  // wall / replay wall
  double kibPerDevice = -1;
  double readsPerArray = -1;  // requests beyond the session's own, per array
  double seconds = 0, cpuSeconds = 0;  // in the entry points
  double replaySeconds = -1, replayCpuSeconds = -1;
};

struct TargetVerdict {
  std::string text;  // what is judged, with the figure and the limit
  bool met = false;
};

// The targets of the steps in rows[0] (REST 1.x) and rows[1] (REST 2.x),
// steps matched by name; a target whose step did not run is left out, and
// so are the per-volume ones in a job with consistency groups.
std::vector<TargetVerdict> judgeTargets(const std::vector<StepSummary> rows[2], bool groups);

// One line per verdict, ending in "met" or "not met".
void printVerdicts(FILE* out, const std::string& title, const std::vector<TargetVerdict>& verdicts);

}  // namespace kxbench

#endif  // KXBENCH_TARGETS_H
