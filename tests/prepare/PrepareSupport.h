// End-to-end support for the preparation tests, over
// tests/support/EndToEnd.h: one array simulator for the test program (two
// FlashArrays sharing a stretched pod, one FlashBlade), what an admin does
// on an array, and jobs run through the kxsnap binary.
//
//   preptest::Job job("block");                  // its own temporary folder
//   std::string host = sim().newHost({"fa-a"});  // a host the test owns
//   sim().connect("fa-a", host, "vol-a1");
//   job.content["devices"] = {preptest::volume("fa-a", "vol-a1")};
//   preptest::StepResult r = job.run("prepare");
//   EXPECT_EQ(r.code, 0);
//   EXPECT_EQ(r.records[0]["status"], 1);
#ifndef PREPTEST_PREPARESUPPORT_H
#define PREPTEST_PREPARESUPPORT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "EndToEnd.h"

namespace preptest {

using nlohmann::json;

// The simulated arrays: "fa-a" and "fa-b" (FlashArrays; pod "pod1" over
// both, pod "solo" on fa-a only) and "fb-1" (FlashBlade, data interface
// 127.0.0.1, file systems "fs-nfs" exported over NFS and "fs-smb" not),
// an arraysim child of tests/support/EndToEnd.h.
class Sim : public kxtest::ArraysimChild {
 public:
  bool start(std::string* error);

  // A REST 1.x call on a FlashArray in a session of its own (logged out
  // afterwards). The answer's JSON; null on a transport failure or a
  // status other than 200.
  json rest(const std::string& array, const std::string& method, const std::string& path,
            const json& body = json::object()) const;
  // An admin call (/sim/v1/...); null on failure.
  json admin(const std::string& array, const std::string& method, const std::string& path,
             const json& body = json()) const;

  // A new host on each array, with one iSCSI initiator of its own (the
  // host's name is also the last part of the IQN). Returns its name.
  std::string newHost(const std::vector<std::string>& arrays);
  static std::string iqnOf(const std::string& host) { return "iqn.2000-01.test:" + host; }
  bool connect(const std::string& array, const std::string& host, const std::string& volume) const;

  // The serial of a volume as the array reports it ("" when none).
  std::string serialOf(const std::string& array, const std::string& volume) const;
  // The faults of every array.
  void clearFaults() const;

 private:
  int hosts_ = 0;
};

// The program's simulator, started by the test environment.
Sim& sim();

// The outcome of one kxsnap step.
struct StepResult {
  int code = -1;
  std::string output;
  json records = json::array();  // the records after the step (state file)
};

// A job in a temporary folder of its own. content is what the job file holds;
// it starts with the simulator registered and the host set to a fresh
// host name without initiators.
class Job {
 public:
  explicit Job(const std::string& name);

  StepResult run(const std::string& step) const;
  // The records as `kxsnap show` prints them (--json).
  json show() const;
  // The records of the state file.
  json records() const { return kxtest::jobRecords(file()); }
  // Replaces the records of the state file (as a host persisting its job).
  void saveRecords(const json& records) const;
  std::string file() const { return dir_.path() + "/job.json"; }
  // Every log line kxsnap wrote for the job so far.
  std::string log() const { return kxtest::jobLog(file()); }

  json content;

 private:
  kxtest::TempFolder dir_;
};

// Device entries of a job.
json volume(const std::string& array, const std::string& name);

// The job's host on the given arrays: a new host with its own initiator,
// set as the job's host.
std::string useNewHost(Job& job, const std::vector<std::string>& arrays);

}  // namespace preptest

#endif  // PREPTEST_PREPARESUPPORT_H
