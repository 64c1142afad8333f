// End-to-end support for the lifecycle tests, over tests/support/EndToEnd.h:
// a fresh simulator per test on a scenario of the test's own, a job folder,
// and the real kxsnap binary (with the real plug-in) run against both.
#ifndef KXTEST_LIFECYCLEFIXTURE_H
#define KXTEST_LIFECYCLEFIXTURE_H

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "EndToEnd.h"

namespace kxlife {

using nlohmann::json;

// The backup client every scenario knows: an iSCSI host on each array.
inline const char kBackupHost[] = "backup01";
inline const char kBackupInitiator[] = "iqn.1994-05.com.redhat:backup01";

// A FlashArray of a scenario: name, serial (its hex digits seed the volume
// serials), volumes by name, and the arrays new groups may replicate to;
// one iSCSI port, and the backup client's host.
json flashArray(const std::string& name, const std::string& id,
                const std::vector<std::string>& volumes,
                const std::vector<std::string>& replicationTargets = {});

// A running arraysim for one test (tests/support/EndToEnd.h), stopped (and
// its folder removed) at the end of the test.
class Sim : public kxtest::ArraysimChild {
 public:
  // Starts arraysim on {"arrays": arrays}; false with *error on failure.
  bool start(const std::vector<json>& arrays, std::string* error);

  // The serial of a live volume; "" when there is none of that name.
  std::string serial(const std::string& array, const std::string& volume) const;
  // The entry of that name in one list of the array's state ("volumes",
  // "snapshots", "pgroups", "pgroup_snapshots"); null when there is none.
  json find(const std::string& array, const std::string& list, const std::string& name) const;

  // What an administrator does on the array: log in, one REST request under
  // /api/1.4/, log out. Returns the HTTP status (0 when unreachable).
  int rest(const std::string& array, const std::string& method, const std::string& path,
           const json& body = json(), json* answer = nullptr) const;
};

// A record as a host persists it after preparation: bound to its array
// (host id), status 1, metadata type 6 "volume|serial".
json preparedRecord(int arrayId, const std::string& arrayName, const std::string& volume,
                    const std::string& serial, const std::string& source = "");

using Outcome = kxtest::Outcome;

// A job folder with job.json and its state file.
class Job {
 public:
  // Writes job.json ("simulator" is added when sim is given).
  void write(json job, const Sim* sim = nullptr);
  void writeRecords(const json& records);
  json records() const { return kxtest::jobRecords(path_); }
  json record(size_t i) const { return records().at(i); }
  std::string log() const { return kxtest::jobLog(path_); }
  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_.path(); }

  // kxsnap ARGS with this job's path in place of "JOB".
  Outcome kxsnap(const std::string& args) const;
  // kxsnap --record-sleeps --json run JOB step [extra].
  Outcome step(const std::string& step, const std::string& extra = "") const;
  // The sleeps kxsnap reported for the last step run with step().
  std::vector<unsigned> sleepsOf(const Outcome& run) const {
    return kxtest::reportedSleeps(run.output);
  }

 private:
  kxtest::TempFolder folder_{"kxlife-job"};
  std::string path_ = folder_.path() + "/job.json";
};

// One simulator and one job per test.
class LifecycleTest : public ::testing::Test {
 protected:
  void startSim(const std::vector<json>& arrays) {
    std::string error;
    ASSERT_TRUE(sim_.start(arrays, &error)) << error;
  }
  // Whatever the test did, every session the plug-in opened was closed.
  void TearDown() override {
    for (const std::string& name : sim_.names())
      EXPECT_EQ(sim_.stats(name).value("sessions_open", -1), 0) << name;
  }
  // preparedRecord with the volume's serial as the array reports it.
  json prepared(int arrayId, const std::string& array, const std::string& volume) const {
    return preparedRecord(arrayId, array, volume, sim_.serial(array, volume));
  }
  // The job keys every test uses: operation id 7, subclient 17 and
  // deployment 42 (default group "KX-2A-17").
  static json baseJob() {
    return {{"operation_id", 7}, {"values", {{"1", 17}, {"18", 42}}}};
  }

  Sim sim_;
  Job job_;
};

// The value kxsnap's state file holds for a string member, "" when absent.
std::string text(const json& record, const char* member);
std::string metadata(const json& record, int type);

}  // namespace kxlife

#endif  // KXTEST_LIFECYCLEFIXTURE_H
