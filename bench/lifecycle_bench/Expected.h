// The requests a step must send, from the drivers' algorithms: per array a
// login and a logout for each client the step's cache makes, plus each
// driver's own requests per array or per record.
#ifndef KXBENCH_EXPECTED_H
#define KXBENCH_EXPECTED_H

#include <string>

namespace kxbench {

struct JobShape {
  int devices = 0;  // N, spread evenly over the arrays
  int arrays = 0;   // A
  bool groups = false;  // consistency-group snapshots
};

// The requests step must send for the job; index: the client's call-local
// volume index is on (only delete and reconcile depend on it). -1 when the
// benchmark has no count for the step.
long expectedRequests(const std::string& step, const JobShape& job, bool index);

}  // namespace kxbench

#endif  // KXBENCH_EXPECTED_H
