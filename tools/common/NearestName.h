// The known name a mistyped one was meant to be, for error texts that mend
// a typo at once (job files, scenarios). Header-only: the tools share it.
#ifndef KXTOOLS_NEARESTNAME_H
#define KXTOOLS_NEARESTNAME_H

#include <algorithm>
#include <string>
#include <vector>

namespace kxtools {

// Single-character insertions, deletions and substitutions from a to b.
inline size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The first of known with the fewest edits from name; "" when known is empty.
inline std::string nearestName(const std::string& name, const std::vector<std::string>& known) {
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& k : known) {
    const size_t d = editDistance(name, k);
    if (best.empty() || d < bestDistance) best = k, bestDistance = d;
  }
  return best;
}

}  // namespace kxtools

#endif  // KXTOOLS_NEARESTNAME_H
