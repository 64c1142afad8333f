// What a user sees when a step fails for one of the common mistakes: the
// plug-in's error on the record, the cause logged during the step beside
// it, and, on the records the failed call left, why they were not
// processed; `show` keeps them.
#include <fstream>
#include <functional>

#include "LifecycleFixture.h"

namespace kxlife {
namespace {

class FailureCause : public LifecycleTest {
 protected:
  void SetUp() override {
    json fa = flashArray("fa-a", "a1a1a1a1-0000-4000-8000-0000000000aa", {"vol1", "vol2"});
    fa["hosts"][0]["volumes"] = {"vol1", "vol2"};
    json fb = {{"name", "fb-a"},
               {"kind", "flashblade"},
               {"id", "f0f0f0f0-0000-4000-8000-0000000000ff"},
               {"users", {{{"name", "pureuser"}, {"api_token", "T-of-fb-a"}}}},
               {"file_systems", {{{"name", "fs1"}, {"nfs", true}}, {{"name", "smb1"}, {"nfs", false}}}},
               {"network_interfaces",
                {{{"name", "data1"}, {"address", "127.0.0.1"}, {"services", {"data"}}}}}};
    startSim({fa, fb});
  }

  // The simulator's arrays.json as the job reads it, after change.
  std::string arraysWith(const std::function<void(json&)>& change) const {
    std::ifstream in(sim_.arraysFile());
    json arrays = json::parse(in);
    change(arrays);
    const std::string file = job_.folder() + "/arrays.json";
    std::ofstream(file) << arrays.dump(2);
    return file;
  }

  json volumeJob(const std::string& arraysFile) const {
    json job = baseJob();
    job["simulator"] = arraysFile;
    job["host"] = {{"name", kBackupHost}, {"iscsi", {kBackupInitiator}}};
    job["devices"] = {{{"volume", {{"array", "fa-a"}, {"name", "vol1"}}}},
                      {{"volume", {{"array", "fa-a"}, {"name", "vol2"}}}}};
    return job;
  }

  // The failed step's table and JSON, then show's table and JSON, all tell
  // record 0's cause (containing each of causeParts) and that record 1 was
  // not processed.
  void expectCause(const std::string& step, const std::vector<std::string>& causeParts) {
    const Outcome table = job_.kxsnap("run JOB " + step);
    ASSERT_EQ(table.code, 1) << table.output;
    const Outcome shown = job_.kxsnap("show JOB");
    for (const Outcome* o : {&table, &shown}) {
      ASSERT_NE(o->output.find("      cause: ["), std::string::npos) << o->output;
      for (const std::string& part : causeParts) {
        const size_t at = o->output.find(part);
        EXPECT_NE(at, std::string::npos) << part << "\n" << o->output;
        if (at != std::string::npos) {
          EXPECT_EQ(o->output.rfind("\n      cause: [", at), o->output.rfind('\n', at)) << part;
        }
      }
      EXPECT_NE(o->output.find("      not processed: the call failed at record 0\n"), std::string::npos)
          << o->output;
    }
    for (const char* command : {"--json show JOB", "--json run JOB "}) {
      const Outcome j = job_.kxsnap(std::string(command) + (command[7] == 'r' ? step : ""));
      const json report = json::parse(j.output.substr(j.output.find('{')), nullptr, false);
      ASSERT_TRUE(report.is_object()) << j.output;
      const json& records = report["records"];
      for (const std::string& part : causeParts)
        EXPECT_NE(records[0].value("cause", "").find(part), std::string::npos) << j.output;
      EXPECT_EQ(records[1].value("cause", ""), "not processed: the call failed at record 0");
    }
    EXPECT_EQ(job_.record(0).value("error_code", 0) != 0, true);
  }
};

TEST_F(FailureCause, AWrongApiTokenShowsTheArraysAnswer) {
  job_.write(volumeJob(arraysWith([](json& a) {
    for (json& array : a["arrays"]) array["users"][0]["api_token"] = "not-the-token";
  })));
  expectCause("prepare", {"answered HTTP status 4", "Unable to list user for API token."});
}

TEST_F(FailureCause, NothingListeningShowsTheConnectFailure) {
  json job = volumeJob(sim_.arraysFile());
  job["unreachable_arrays"] = true;
  job_.write(job);
  expectCause("prepare", {"[KXLibCurl]", "Couldn't connect to server"});
}

// NFS records as a host persists them after preparation.
json nfsRecord(const std::string& fs) {
  return {{"source", "{type:nfs,lunuuid:" + fs + ",targethostname:127.0.0.1}"},
          {"array_id", 2},
          {"array_identity", "127.0.0.1"},
          {"status", 1},
          {"metadata", {{"6", fs}}}};
}

TEST_F(FailureCause, AnUnknownFileSystemShowsTheArraysAnswer) {
  json job = baseJob();
  job["arrays"] = {{{"name", "fa-a"}, {"hostid", 1}}, {{"name", "fb-a"}, {"hostid", 2}}};
  job_.write(job, &sim_);
  job_.writeRecords({nfsRecord("nosuch"), nfsRecord("fs1")});
  expectCause("snap", {"[KXLibCurl]", "File system does not exist."});
}

TEST_F(FailureCause, AFileSystemWithoutNfsIsNamed) {
  json job = baseJob();
  const std::string device = "{type:nfs,lunuuid:smb1,targethostname:127.0.0.1}";
  job["devices"] = {{{"source", device}}, {{"source", device}}};
  job_.write(job, &sim_);
  expectCause("prepare", {"Filesystem [smb1] not found or not exported over NFS"});
}

// An outcome belongs to its step: after a failed snap, a delete that
// succeeds leaves no snap error on the records.
TEST_F(FailureCause, ASuccessfulStepClearsTheErrorOfTheStepBefore) {
  job_.write(baseJob(), &sim_);
  job_.writeRecords({prepared(1, "fa-a", "vol1"), prepared(1, "fa-a", "vol2")});
  ASSERT_TRUE(sim_.fault("fa-a", {{"method", "POST"}, {"path", "volume"}, {"action", "status"},
                                  {"status", 500}, {"count", 1}}));
  const Outcome snap = job_.step("snap");
  ASSERT_EQ(snap.code, 1) << snap.output;
  ASSERT_NE(job_.record(0).value("error_code", 0), 0);
  const Outcome removed = job_.step("delete");
  ASSERT_EQ(removed.code, 0) << removed.output;
  for (const json& record : job_.records()) {
    EXPECT_EQ(record.value("error_code", -1), 0) << record.dump();
    EXPECT_EQ(text(record, "error_message"), "");
    EXPECT_EQ(text(record, "cause"), "");
  }
  const Outcome shown = job_.kxsnap("show JOB");
  EXPECT_EQ(shown.output.find("error 600"), std::string::npos) << shown.output;
  EXPECT_EQ(shown.output.find("cause"), std::string::npos) << shown.output;
}

// The host answers its defaults for the options a job leaves unset, as a
// backup host does: a healthy run logs no missing-option warnings.
TEST_F(FailureCause, AHealthyRunLogsNoMissingOptions) {
  job_.write(volumeJob(sim_.arraysFile()));
  const Outcome run = job_.kxsnap("--record-sleeps lifecycle JOB --steps prepare,snap,postsnap,delete");
  ASSERT_EQ(run.code, 0) << run.output;
  const std::string log = job_.log();
  EXPECT_NE(log.find("Read snap config [SMCONFIG_NAME_MOUNT_RETRY_COUNT = 5]"), std::string::npos);
  EXPECT_EQ(log.find("Failed to get config"), std::string::npos) << log;
}

}  // namespace
}  // namespace kxlife
