// Host calls a job makes fail ("host_faults" of the job file): for chosen
// records and steps, a named call of a record or of the host's OS-utility
// service answers its failure, or throws, as a broken host would. The
// calls are the host model's own operations; see README.md beside this
// file for the members and what each call answers when it fails.
#ifndef KXSNAP_HOSTFAULTS_H
#define KXSNAP_HOSTFAULTS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kxhost {
class ModelOSUtil;
}

namespace kxsnap {

class Field;

struct HostFault {
  std::vector<std::string> calls;
  std::string detail;              // metadata type, page, value id or key; "" every one
  std::vector<int> records;        // job record indexes; empty: every record
  std::vector<std::string> steps;  // empty: every step
  std::string host;                // "" the job's own host, else the proxy of that name
  bool throws = false;
};

// Reads "host_faults"; proxies are the names a fault's "host" may give.
// Throws FieldError naming the member that is wrong.
std::vector<HostFault> readHostFaults(const Field& list, const std::vector<std::string>& proxies);

// Sets on the service and its records the faults of step for hostName ("" the
// job's own host, else a proxy's name). jobIndexOf(i) is the job index of
// the service's record i (-1 when it has none: no record-specific fault
// applies to it).
void applyHostFaults(const std::vector<HostFault>& faults, const std::string& step,
                     const std::string& hostName, kxhost::ModelOSUtil& util,
                     const std::function<int(size_t)>& jobIndexOf);

}  // namespace kxsnap

#endif  // KXSNAP_HOSTFAULTS_H
