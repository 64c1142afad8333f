// End-to-end support for the mount tests, over tests/support/EndToEnd.h: a
// simulator of this folder's scenario, snapshots made on it as an admin
// would, jobs whose state holds the records a host persists after
// prepare, snap and post-snap, and the real kxsnap binary to run steps.
#ifndef TESTS_MOUNT_MOUNTTESTSUPPORT_H_
#define TESTS_MOUNT_MOUNTTESTSUPPORT_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "EndToEnd.h"

namespace mounttest {

using nlohmann::json;

// fa1 (FC and iSCSI ports; volumes vol1..vol3; protection group pg1 of
// vol1 and vol2; hosts fc-grouped and peer in host group grp, fc-solo,
// iscsi-solo, esx01), fa-safe (SafeMode, volume safe1, host fc-grouped)
// and fb1 (NFS file systems fs1, fs2 on 127.0.0.1).
json scenario();

// The mount host's initiators as the scenario's hosts know them.
extern const std::string kWwnGrouped;  // fc-grouped (group grp)
extern const std::string kWwnSolo;     // fc-solo (no group)
extern const std::string kIqnSolo;     // iscsi-solo (no group)

// A snapshot as the snapshot step leaves it on the array.
struct Snap {
  std::string array, volume, volSerial, name, serial, group;
};

// An arraysim child of tests/support/EndToEnd.h for one test; its admin
// API (requests, clearRequests, fault, clearFaults) and an administrator's
// REST calls (rest: one call in a session of its own, over the version the
// array announces) come from there.
class Sim : public kxtest::ArraysimChild {
 public:
  // The scenario's arrays announce what the running family says
  // (tests/support/RestFamily.h), unless asWritten.
  explicit Sim(const json& scenario = mounttest::scenario(), bool asWritten = false);

  // The array's target ports as the host learns them when binding.
  std::vector<std::string> ports(const std::string& array);

  // An administrator's REST call that must answer 200; its JSON.
  json ok(const std::string& array, const std::string& method, const std::string& path,
          const json& body = nullptr);

  std::vector<Snap> snapVolumes(const std::string& array, const std::vector<std::string>& volumes,
                                const std::string& suffix);
  std::vector<Snap> snapGroup(const std::string& array, const std::string& group,
                              const std::string& suffix);
  // A FlashBlade file-system snapshot; its name.
  std::string snapFileSystem(const std::string& array, const std::string& fs,
                             const std::string& suffix);

  // The admin state (throws when it cannot be read).
  json state(const std::string& array);
  int openSessions() { return sessionsOpen(); }  // over every array

  // From the admin state: live (not destroyed) volumes whose name starts
  // with "KX_", and the hosts / host groups a volume is connected to.
  std::vector<std::string> clones(const std::string& array);
  json volume(const std::string& array, const std::string& name);  // null when absent
  std::vector<std::string> connectedHosts(const std::string& array, const std::string& volume);
  std::vector<std::string> connectedGroups(const std::string& array, const std::string& volume);
};

struct Step {
  int code = -1;
  std::string output;
  json report;  // the step's --json line (null when there is none)
  json records() const { return report.is_null() ? json::array() : report["records"]; }
  json record(size_t i) const { return records().at(i); }
  std::vector<unsigned int> sleeps() const;
};

// A job folder: job.json and, once records are added, its state file.
class Job {
 public:
  // host: the job's "host" member; extra members are merged into the job.
  Job(Sim& sim, const json& host, const json& extra = json::object());

  const std::string& path() const { return file_; }
  // A record as the host persists it after post-snap.
  void addBlock(const Snap& snap, const std::string& source = "");
  void addNfs(const std::string& array, const std::string& source, const std::string& fs,
              const std::string& snapName);
  // Writes the state file from the records added so far.
  void save();
  // Rewrites one field of a persisted record.
  void setRecordField(size_t index, const std::string& key, const json& value);

  // kxsnap --json --record-sleeps run JOB step [args].
  Step run(const std::string& step, const std::string& args = "") const;
  Step kxsnap(const std::string& args) const;
  json records() const { return kxtest::jobRecords(file_); }
  std::string log() const { return kxtest::jobLog(file_); }

 private:
  Sim& sim_;
  kxtest::TempFolder dir_{"kx-mount-test"};
  std::string file_ = dir_.path() + "/job.json";
  json records_ = json::array();
  json aliases_ = json::object();
};

}  // namespace mounttest

#endif  // TESTS_MOUNT_MOUNTTESTSUPPORT_H_
