// The floor a step's time is measured against: the same REST requests, with
// the same bodies, sent by bare libcurl on one kept-alive connection per
// array, with no work between them.
#ifndef KXBENCH_REPLAY_H
#define KXBENCH_REPLAY_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kxbench {

// One REST request as the simulator logged it.
struct LoggedRequest {
  std::string method;
  std::string target;  // path and query
  std::string body;    // the login's token redacted
  bool apiTokenHeader = false;
  bool xAuthToken = false;
  int status = 0;
  uint64_t conn = 0;
  uint64_t bytes = 0;  // answer body size
};

// The REST requests of one array's log (/sim/v1/requests), in order.
std::vector<LoggedRequest> restRequests(const nlohmann::json& log);

struct ReplayTarget {
  std::string address;  // 127.0.0.1:PORT
  std::string token;    // the API token the redacted login carried
  std::vector<LoggedRequest> requests;
};

// Sends every target's requests in order, one kept-alive libcurl handle per
// target, cookies kept as a session needs; renew (when set) rewrites each
// body and target first (e.g. so a snapshot name is new again).
// Returns the wall seconds of the sends (their CPU seconds in *cpuSeconds
// when given), or a negative number with *error on a transport failure.
// Answers are read and dropped; their status is not checked, as a replayed
// create may find its name taken.
double replay(const std::vector<ReplayTarget>& targets, const std::string& caFile,
              std::string (*renew)(const std::string&, int), int round, double* cpuSeconds,
              std::string* error);

}  // namespace kxbench

#endif  // KXBENCH_REPLAY_H
