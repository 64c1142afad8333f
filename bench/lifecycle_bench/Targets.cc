/*
 * Judges a fixed table of scale targets against one run's step summaries over REST 1.x and 2.x.
 * judgeTargets walks the table and judges a target with protocol 0 once per protocol. For each one
 * it finds the step by name in that protocol's rows and reads the bounded figure. printVerdicts
 * then prints each verdict and the count met.
 */
#include "Targets.h"

namespace kxbench {

namespace {

// Which figure of a step a target bounds.
enum class Figure { kRequestsPerDevice, kConnectionsPerArray, kOverhead, kKiBPerDevice, kReads };

// One row of the table; rows with perVolumeOnly set are skipped for jobs with consistency groups.
struct Target {
  const char* step;
  int protocol;  // 1, 2, or 0 for both
  Figure figure;
  double limit;
  bool perVolumeOnly = false;
};

// The table: N = 1,000 devices on A = 4 arrays.
const Target kTargets[] = {
    {"prepare", 0, Figure::kConnectionsPerArray, 2},
    {"prepare", 0, Figure::kOverhead, 1.3},
    {"map", 1, Figure::kRequestsPerDevice, 2.2},
    {"map", 2, Figure::kRequestsPerDevice, 1.2},
    {"map", 0, Figure::kKiBPerDevice, 16},
    {"unmap", 1, Figure::kRequestsPerDevice, 3.2},
    {"unmap", 2, Figure::kRequestsPerDevice, 0.1},
    {"delete", 1, Figure::kRequestsPerDevice, 3.2, true},
    {"delete", 2, Figure::kRequestsPerDevice, 0.1, true},
    {"postsnap", 0, Figure::kReads, 2},
    {"snap", 0, Figure::kOverhead, 1.2},
};

double figureOf(const StepSummary& s, Figure f) {
  switch (f) {
    case Figure::kRequestsPerDevice: return s.requestsPerDevice;
    case Figure::kConnectionsPerArray: return s.connectionsPerArray;
    case Figure::kOverhead: return s.overhead;
    case Figure::kKiBPerDevice: return s.kibPerDevice;
    case Figure::kReads: return s.readsPerArray;
  }
  // Reached only for a value outside the five enumerators; -1 then reads as not measured.
  return -1;
}

const char* figureName(Figure f) {
  switch (f) {
    case Figure::kRequestsPerDevice: return "requests/device";
    case Figure::kConnectionsPerArray: return "connections/array";
    case Figure::kOverhead: return "x replay";
    case Figure::kKiBPerDevice: return "KiB/device peak";
    case Figure::kReads: return "reads/array beyond the session";
  }
  return "";
}

// Returns the first row with that step name, or nullptr when the step did not run, which leaves
// the target out.
const StepSummary* find(const std::vector<StepSummary>& rows, const std::string& step) {
  for (const StepSummary& s : rows)
    if (s.step == step) return &s;
  return nullptr;
}

}  // namespace

std::vector<TargetVerdict> judgeTargets(const std::vector<StepSummary> rows[2], bool groups) {
  std::vector<TargetVerdict> out;
  for (const Target& t : kTargets) {
    if (groups && t.perVolumeOnly) continue;
    for (int p = 1; p <= 2; ++p) {
      // A protocol-0 target yields two verdicts; for example, prepare's connections/array is
      // judged once on rows[0] and once on rows[1].
      if (t.protocol != 0 && t.protocol != p) continue;
      const StepSummary* s = find(rows[p - 1], t.step);
      if (s == nullptr) continue;
      const double value = figureOf(*s, t.figure);
      char text[160];
      // A negative figure was not measured, so the verdict is always not met.
      if (value < 0) {
        std::snprintf(text, sizeof text, "%-9s REST %d.x  %-31s not measured, target <= %g",
                      t.step, p, figureName(t.figure), t.limit);
        out.push_back({text, false});
        continue;
      }
      std::snprintf(text, sizeof text, "%-9s REST %d.x  %-31s %8.2f, target <= %g%s", t.step, p,
                    figureName(t.figure), value, t.limit, s->result != 0 ? " (step failed)" : "");
      // Met needs both the limit and a successful step: 1.15 requests/device against 1.2 is met
      // only if result is 0.
      out.push_back({text, value <= t.limit && s->result == 0});
    }
  }
  return out;
}

void printVerdicts(FILE* out, const std::string& title, const std::vector<TargetVerdict>& verdicts) {
  std::fprintf(out, "\n%s\n", title.c_str());
  int met = 0;
  for (const TargetVerdict& v : verdicts) {
    std::fprintf(out, "  %s: %s\n", v.text.c_str(), v.met ? "met" : "not met");
    met += v.met ? 1 : 0;
  }
  std::fprintf(out, "  %d of %zu targets met\n", met, verdicts.size());
  std::fflush(out);
}

}  // namespace kxbench
