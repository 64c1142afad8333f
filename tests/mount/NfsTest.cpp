// NFS snapshots through kxso_mapSnaps and kxso_unmapSnaps end to end, alone
// and beside block snapshots in one job.
#include <gtest/gtest.h>

#include "MountTestSupport.h"
#include "../support/RestFamily.h"

namespace mounttest {
namespace {

// The source device as a comma-separated list of key:value items.
std::string nfsSource(const std::string& fs) {
  return "type:nfs,lunuuid:" + fs + ",targethostname:127.0.0.1";
}
std::string mountedPath(const std::string& fs, const std::string& snap) {
  return "type:nfs,lunuuid:" + fs + "/.snapshot/" + snap + ",targethostname:127.0.0.1";
}

class NfsTest : public ::testing::Test {
 protected:
  // The default host presents the grouped WWN; a retry count of 1 keeps failing mounts from
  // retrying repeatedly.
  std::unique_ptr<Job> job(const json& host = {{"name", "mnt"}, {"fc", json::array({kWwnGrouped})}}) {
    return std::make_unique<Job>(
        sim_, host, json{{"options", {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 1}}}});
  }
  Sim sim_;
};

TEST_F(NfsTest, MountsTheSnapshotPathsAndReportsAMissingSnapshot) {
  const std::string s1 = sim_.snapFileSystem("fb1", "fs1", "SP-2-7-1700000001");
  const std::string s2 = sim_.snapFileSystem("fb1", "fs2", "SP-2-7-1700000001");
  auto j = job();
  j->addNfs("fb1", nfsSource("fs1"), "fs1", s1);
  // A record naming a snapshot never taken, so this record alone fails while the other two mount.
  j->addNfs("fb1", nfsSource("fs1"), "fs1", "fs1.SP-2-7-1600000000");  // never taken
  j->addNfs("fb1", nfsSource("fs2"), "fs2", s2);
  j->save();

  Step map = j->run("map");
  // Exit code 2 is expected when some records fail beside mounted ones, against 1 when every
  // record fails in the next test.
  EXPECT_EQ(map.code, 2) << map.output;
  EXPECT_EQ(map.record(0)["status"], 12);
  EXPECT_EQ(map.record(0)["snap_device"], mountedPath("fs1", s1));
  EXPECT_EQ(map.record(1)["status"], 11);
  EXPECT_EQ(map.record(1)["error_code"], 62009);
  EXPECT_EQ(map.record(1)["error_message"].get<std::string>().rfind(
                "Error in calling DoesSnapExist with inputs snap[fs1.SP-2-7-1600000000] on array[",
                0),
            0u)
      << map.record(1)["error_message"];
  EXPECT_EQ(map.record(2)["status"], 12);
  EXPECT_EQ(map.record(2)["snap_device"], mountedPath("fs2", s2));
  // Every REST session kxsnap opened must be closed by the end of the step.
  EXPECT_EQ(sim_.openSessions(), 0);

  Step unmap = j->run("unmap");
  EXPECT_EQ(unmap.code, 0) << unmap.output;
  for (const auto& r : unmap.records()) {
    EXPECT_EQ(r["status"], 14);
    EXPECT_EQ(r["snap_device"], "");
  }
  // The two snapshots taken above remain after unmap.
  EXPECT_EQ(sim_.state("fb1")["file_system_snapshots"].size(), 2u) << "unmount keeps snapshots";
}

TEST_F(NfsTest, ASnapshotOfADeletedFileSystemFailsOnTheFileSystem) {
  auto j = job();
  // fs-gone is not in the scenario, so the file-system check fails before any snapshot lookup.
  j->addNfs("fb1", nfsSource("fs-gone"), "fs-gone", "fs-gone.SP-2-7-1700000001");
  j->save();

  Step map = j->run("map");
  EXPECT_EQ(map.code, 1) << map.output;
  EXPECT_EQ(map.record(0)["status"], 11);
  EXPECT_EQ(map.record(0)["error_message"].get<std::string>().rfind(
                "Error in calling DoesFileSystemExist with inputs vol[fs-gone] on array[", 0),
            0u)
      << map.record(0)["error_message"];
}

// The path is put where the "lunuuid" item ends, at the comma after it.
TEST_F(NfsTest, ALunuuidItemAtTheEndOfTheSourceIsACorruptName) {
  const std::string s1 = sim_.snapFileSystem("fb1", "fs1", "SP-2-7-1700000001");
  auto j = job();
  // Here lunuuid is the last item with no comma after it, and the map is expected to end with
  // status 9 and no device.
  j->addNfs("fb1", "type:nfs,targethostname:127.0.0.1,lunuuid:fs1", "fs1", s1);
  j->save();

  Step map = j->run("map");
  EXPECT_EQ(map.code, 1) << map.output;
  EXPECT_EQ(map.record(0)["status"], 9);
  EXPECT_EQ(map.record(0)["snap_device"], "");
  EXPECT_NE(j->log().find("failed, corrupt source device name"), std::string::npos);
}

// The job's result combines the groups that have records.
TEST_F(NfsTest, AJobOfBlockAndNfsSnapshotsCombinesTheGroups) {
  struct Case {
    const char* what;
    std::string wwn;
    int code;
    int blockStatus;
  };
  const std::vector<Case> cases = {
      {"both mounted", kWwnGrouped, 0, 12},
      {"block fails, NFS mounted", "10:00:00:00:c9:00:00:99", 2, 11},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case appends its own digit to the suffix, so the second case's snapshots do not collide
    // with the first's.
    const std::string suffix = "SP-2-7-170000000" + std::to_string(++n);
    std::vector<Snap> block = sim_.snapVolumes("fa1", {"vol1"}, suffix);
    const std::string fs = sim_.snapFileSystem("fb1", "fs1", suffix);
    // The second case uses a WWN that no scenario host has, so only the block record fails.
    auto j = job({{"name", "mnt"}, {"fc", json::array({c.wwn})}});
    j->addNfs("fb1", nfsSource("fs1"), "fs1", fs);
    // The NFS record is index 0 and the block record index 1, as the status checks below assume.
    j->addBlock(block[0]);
    j->save();

    Step map = j->run("map");
    EXPECT_EQ(map.code, c.code) << map.output;
    EXPECT_EQ(map.record(0)["status"], 12);
    EXPECT_EQ(map.record(1)["status"], c.blockStatus);

    Step unmap = j->run("unmap");
    EXPECT_EQ(unmap.code, 0) << unmap.output;
    // Unmap must remove the clones in both cases, including the one whose block mount failed.
    EXPECT_TRUE(sim_.clones("fa1").empty());
  }
  EXPECT_EQ(sim_.openSessions(), 0);
}

// Whether any request in the array's log has a target matching prefix.
bool sent(Sim& sim, const std::string& array, const std::string& prefix) {
  for (const auto& r : sim.requests(array)) {
    // A request without a target counts as an empty string and matches only an empty prefix.
    if (r.value("target", "").rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Whatever the family: a blade announcing 2.x only beside a FlashArray
// announcing 1.x only, in one job.
TEST(NfsMixedProtocols, A2xOnlyBladeAndA1xOnlyFlashArrayInOneJob) {
  json s = scenario();
  for (auto& a : s["arrays"]) {
    if (a["kind"] == "flasharray") kxtest::announceOnly(a, 1);
    if (a["kind"] == "flashblade") kxtest::bladeAnnouncesOnly(a, 2);
  }
  // asWritten keeps the forced versions instead of the running family's.
  Sim sim(s, true);
  const std::vector<Snap> block = sim.snapVolumes("fa1", {"vol1"}, "SP-2-9-1700000001");
  const std::string fs = sim.snapFileSystem("fb1", "fs1", "SP-2-9-1700000001");
  // Clears the requests made while taking the snapshots, so the checks below see only kxsnap's
  // traffic.
  sim.clearRequests("fa1");
  sim.clearRequests("fb1");
  Job j(sim, {{"name", "mnt"}, {"fc", json::array({kWwnGrouped})}},
        json{{"options", {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 1}}}});
  j.addNfs("fb1", "type:nfs,lunuuid:fs1,targethostname:127.0.0.1", "fs1", fs);
  j.addBlock(block[0]);
  j.save();

  Step map = j.run("map");
  EXPECT_EQ(map.code, 0) << map.output;
  EXPECT_EQ(map.record(0)["status"], 12);
  EXPECT_EQ(map.record(0)["snap_device"],
            "type:nfs,lunuuid:fs1/.snapshot/" + fs + ",targethostname:127.0.0.1");
  EXPECT_EQ(map.record(1)["status"], 12);
  Step unmap = j.run("unmap");
  EXPECT_EQ(unmap.code, 0) << unmap.output;
  EXPECT_TRUE(sim.clones("fa1").empty());
  // Only the one snapshot taken above exists, and unmap keeps it.
  EXPECT_EQ(sim.state("fb1")["file_system_snapshots"].size(), 1u);
  EXPECT_EQ(sim.openSessions(), 0);

  // The blade is reached only over 2.26 and the other array only over 1.4, matching what each
  // announces.
  EXPECT_TRUE(sent(sim, "fb1", "/api/2.26/file-system-snapshots?filter="));
  EXPECT_TRUE(sent(sim, "fb1", "/api/2.26/file-systems?names=fs1"));
  EXPECT_FALSE(sent(sim, "fb1", "/api/1."));
  EXPECT_TRUE(sent(sim, "fa1", "/api/1.4/"));
  EXPECT_FALSE(sent(sim, "fa1", "/api/2."));
  EXPECT_NE(j.log().find("is served over FlashBlade REST 2.x, API version [2.26]"),
            std::string::npos);
}

}  // namespace
}  // namespace mounttest
