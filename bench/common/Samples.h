// Summaries of repeated measurements. On a shared machine one sample says
// little: the benchmarks report the median of their repetitions with the
// interquartile range, and ratios of quantities measured side by side.
#ifndef KXBENCH_SAMPLES_H
#define KXBENCH_SAMPLES_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kxbench {

struct Spread {
  double median = 0;
  double q1 = 0;  // first quartile
  double q3 = 0;  // third quartile
  size_t n = 0;   // samples
};

// The q-quantile (0..1) of the samples, interpolated between neighbours;
// 0 for no samples.
inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  double at = q * static_cast<double>(v.size() - 1);
  size_t lo = static_cast<size_t>(at);
  size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

inline Spread spreadOf(const std::vector<double>& v) {
  return {quantile(v, 0.5), quantile(v, 0.25), quantile(v, 0.75), v.size()};
}

// The spread scaled (e.g. seconds to microseconds).
inline Spread scaled(Spread s, double factor) {
  s.median *= factor;
  s.q1 *= factor;
  s.q3 *= factor;
  return s;
}

// "MEDIAN [Q1-Q3]" with each number printed by printf format fmt.
inline std::string show(const Spread& s, const char* fmt = "%.3g") {
  char m[32], a[32], b[32];
  std::snprintf(m, sizeof m, fmt, s.median);
  std::snprintf(a, sizeof a, fmt, s.q1);
  std::snprintf(b, sizeof b, fmt, s.q3);
  return std::string(m) + " [" + a + "-" + b + "]";
}

}  // namespace kxbench

#endif  // KXBENCH_SAMPLES_H
