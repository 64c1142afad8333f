// The whole lifecycle through kxsnap against a fresh simulator, for block
// devices and for an NFS share: every step green, and nothing left behind
// on the arrays (clone, connection, session).
#include <gtest/gtest.h>

#include <sstream>

#include "MountTestSupport.h"

namespace mounttest {
namespace {

// Every step's --json line of a lifecycle run, in order.
std::vector<json> steps(const Step& run) {
  // Keeps only output lines that start with '{' and parses each one as a step report, in output
  // order; all other output lines are skipped.
  std::vector<json> out;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '{') out.push_back(json::parse(line));
  return out;
}

// Checks fa1 and fa-safe: neither may keep a clone, a host connection to any volume whose name
// starts with KX_, or a host group with any volume at all. rfind(..., 0) returns 0 only when the
// name begins with that prefix.
void expectNothingLeft(Sim& sim) {
  for (const char* array : {"fa1", "fa-safe"}) {
    EXPECT_TRUE(sim.clones(array).empty()) << array;
    const json st = sim.state(array);
    for (const auto& h : st["hosts"])
      for (const auto& [volume, lun] : h["volumes"].items())
        EXPECT_NE(volume.rfind("KX_", 0), 0u) << h["name"] << " keeps " << volume;
    for (const auto& g : st["hgroups"]) EXPECT_TRUE(g["volumes"].empty()) << g["name"];
  }
  EXPECT_EQ(sim.openSessions(), 0);
}

TEST(Lifecycle, BlockDevicesRunGreenAndLeaveNothingBehind) {
  Sim sim;
  // The source volumes are connected to fc-grouped before the run. They lack the KX_ prefix, so
  // expectNothingLeft does not count them.
  for (const char* v : {"vol1", "vol2"}) sim.ok("fa1", "POST", std::string("host/fc-grouped/volume/") + v);
  // Both the mount options and the registry retry values are set to a count of 2 and an interval
  // of 1, so any retry that happens takes little time.
  Job job(sim, {{"name", "mnt"}, {"fc", {kWwnGrouped}}, {"iscsi", json::array()}},
          {{"operation_id", 7},
           {"options", {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 2},
                        {"SMCONFIG_NAME_MOUNT_RETRY_INTERVAL_IN_SEC", 1}}},
           {"registry", {{"~Ferrowin/nPureStorPostSnapRetryCount", 2},
                         {"~Ferrowin/nPureStorPostSnapRetryInterval", 1}}},
           {"devices", {{{"volume", {{"array", "fa1"}, {"name", "vol1"}}}},
                        {{"volume", {{"array", "fa1"}, {"name", "vol2"}}}}}}});

  // --json makes kxsnap print one JSON report line per step, which steps() collects.
  // --record-sleeps is given so that the run's waits are recorded.
  Step run = job.kxsnap("--json --record-sleeps lifecycle " + job.path());
  ASSERT_EQ(run.code, 0) << run.output << job.log();
  std::vector<json> reports = steps(run);
  // Eight step reports are expected. Index 3 is map, index 4 carries identify_result, and index 7
  // leaves every record with status 20.
  ASSERT_EQ(reports.size(), 8u);
  for (const json& r : reports) EXPECT_EQ(r["result"], 0) << r["step"];
  EXPECT_EQ(reports[3]["step"], "map");
  for (const auto& r : reports[3]["records"]) EXPECT_EQ(r["status"], 12);
  for (const auto& r : reports[4]["records"]) EXPECT_EQ(r["identify_result"], 1);
  for (const auto& r : reports[7]["records"]) EXPECT_EQ(r["status"], 20);
  expectNothingLeft(sim);
}

TEST(Lifecycle, AnNfsShareRunsGreenAndLeavesNothingBehind) {
  Sim sim;
  Job job(sim, {{"name", "mnt"}, {"fc", {kWwnGrouped}}},
          {{"operation_id", 7},
           {"devices", {{{"source", "{type:nfs,lunuuid:fs1,targethostname:127.0.0.1}"}}}}});

  Step run = job.kxsnap("--json --record-sleeps lifecycle " + job.path());
  ASSERT_EQ(run.code, 0) << run.output << job.log();
  std::vector<json> reports = steps(run);
  ASSERT_EQ(reports.size(), 8u);
  for (const json& r : reports) EXPECT_EQ(r["result"], 0) << r["step"];
  const json mounted = reports[3]["records"][0];
  EXPECT_EQ(mounted["status"], 12);
  // The mapped NFS device is the source string with /.snapshot/ and the record's snap_uuid
  // appended to lunuuid; the other fields stay as they were.
  EXPECT_EQ(mounted["snap_device"], "{type:nfs,lunuuid:fs1/.snapshot/" +
                                        mounted["snap_uuid"].get<std::string>() +
                                        ",targethostname:127.0.0.1}");
  EXPECT_EQ(reports[7]["records"][0]["status"], 20);
  expectNothingLeft(sim);
}

}  // namespace
}  // namespace mounttest
