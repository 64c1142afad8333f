#include "Expected.h"

#include <algorithm>

namespace kxbench {

namespace {

// 1.x list reads for k snapshot names of the benchmark ("vol00000.SP-2-7-"
// and ten digits, 26 characters and a comma each) at 6,000 characters of
// names per request.
long listReads(long k) {
  const long perRead = (6000 + 1) / 27;
  return (k + perRead - 1) / perRead;
}

}  // namespace

// n records on a arrays (only the arrays that hold a record count). A
// client's session is the version list (read for the protocol choice), a
// login and a logout; a client asked for the array's details (serial
// number; the versions are known by then) adds one read, and then looks a
// serial up with one filtered read. A client without versions reads the
// whole volume list per lookup, or once with the volume index.
long expectedRequests(const std::string& step, const JobShape& job, bool index) {
  const long n = job.devices, a = std::min(job.devices, job.arrays);
  const long session = 3 * a, detailed = 4 * a;
  const long listLookups = index ? a : n;
  // prepare: identification logs in to each array once and reads its port
  // list once, however many records match against it; the connect phase
  // takes that session over (details, then one serial lookup per record).
  if (step == "prepare") return detailed + a + n;
  // snap: one create per array, or the display name and one group snapshot.
  if (step == "snap") return job.groups ? session + 2 * a : session + a;
  // postsnap: the snapshots of an array's records in one names list per
  // batch of names (a lone record is asked on its own).
  if (step == "postsnap") return detailed + (n / a >= 2 ? a * listReads((n + a - 1) / a) : n);
  // map: per array the serials (one volume list with the index), the clone
  // listing (live and destroyed) and the host list; per record create and
  // connect. A lone record asks for its serial and its clone's lists itself.
  if (step == "map") return n == 1 ? detailed + 6 : detailed + (index ? a : n) + 3 * a + 2 * n;
  // unmap: lookup, clone, its hosts and host groups, disconnect, existence
  // check, destroy, eradicate.
  if (step == "unmap") return detailed + 8 * n;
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
