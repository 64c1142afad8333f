#include "Expected.h"

#include <algorithm>

namespace kxbench {

// n records on a arrays (only the arrays that hold a record count). A
// client's session is a login and a logout; a client asked for the array's
// details (serial number, API versions) adds two reads, and then looks a
// serial up with one filtered read. A client without versions reads the
// whole volume list per lookup, or once with the volume index.
long expectedRequests(const std::string& step, const JobShape& job, bool index) {
  const long n = job.devices, a = std::min(job.devices, job.arrays);
  const long session = 2 * a, detailed = 4 * a;
  const long listLookups = index ? a : n;
  // prepare: one identity match per record, a fresh client each (session
  // and port list); the first record of the i-th array (from 1) is not yet
  // known to the host, so identification walks the registered arrays up to
  // its own: i matches instead of one. Then the serial lookup of each
  // array's detailed client.
  if (step == "prepare") return 3 * (n + a * (a - 1) / 2) + detailed + n;
  // snap: one create per array, or the display name and one group snapshot.
  if (step == "snap") return job.groups ? session + 2 * a : session + a;
  if (step == "postsnap") return detailed + n;  // one serial read per record
  // map: lookup, clone name and pending clone, host list, create, the
  // clone's hosts and host groups, connect. unmap: lookup, clone, its hosts
  // and host groups, disconnect, existence check, destroy, eradicate.
  if (step == "map" || step == "unmap") return detailed + 8 * n;
  // recon: lookup and one existence read per record.
  if (step == "recon") return session + listLookups + n;
  // delete: lookup, clone check, then per-volume: existence, destroy (which
  // checks again) and eradicate; groups: existence per record, destroy and
  // eradicate once per array's group snapshot.
  if (step == "delete")
    return session + listLookups + (job.groups ? 2 * n + 2 * a : 5 * n);
  return -1;
}

}  // namespace kxbench
