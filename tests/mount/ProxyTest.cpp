// Mount and unmount whose array work runs on a remote snapshot proxy: the
// proxy (a kxsnap child with its own registrations) clones, connects and
// removes; the mount host rescans and matches locally.
#include <gtest/gtest.h>

#include "MountTestSupport.h"

namespace mounttest {
namespace {

using Names = std::vector<std::string>;

TEST(Proxy, BlockAndNfsSnapshotsAreMappedAndUnmappedThroughTheProxy) {
  Sim sim;
  std::vector<Snap> block = sim.snapVolumes("fa1", {"vol1"}, "SP-2-7-1700000001");
  const std::string fs = sim.snapFileSystem("fb1", "fs1", "SP-2-7-1700000001");
  const std::string source = "type:nfs,lunuuid:fs1,targethostname:127.0.0.1";
  // Block and NFS records travel in separate jobs: the mailbox is the first
  // record of the group the plug-in forwards.
  for (bool nfs : {false, true}) {
    SCOPED_TRACE(nfs ? "NFS" : "block");
    Job job(sim, {{"name", "mnt"}, {"fc", {kWwnGrouped}}, {"iscsi", json::array()}},
            {{"options", {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 1},
                          {"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}}},
             {"proxies", {{{"name", "px1"}, {"simulator", sim.arraysFile()}}}}});
    if (nfs)
      job.addNfs("fb1", source, "fs1", fs);
    else
      job.addBlock(block[0]);
    job.save();

    Step map = job.run("map");
    ASSERT_EQ(map.code, 0) << map.output << job.log();
    EXPECT_EQ(map.record(0)["status"], 12);
    EXPECT_NE(job.log().find(nfs ? "Remote PX Msg-Id [12]" : "Remote PX Msg-Id [8][Map]"),
              std::string::npos);
    if (!nfs) {
      EXPECT_EQ(map.record(0)["metadata"]["127"],
                sim.volume("fa1", "KX_" + block[0].serial)["serial"]);
      EXPECT_EQ(sim.connectedHosts("fa1", "KX_" + block[0].serial), Names{"fc-grouped"});
      EXPECT_FALSE(map.record(0)["metadata"].contains("91")) << "no mailbox left behind";
    }

    Step unmap = job.run("unmap");
    ASSERT_EQ(unmap.code, 0) << unmap.output;
    EXPECT_EQ(unmap.record(0)["status"], 14);
    EXPECT_EQ(unmap.record(0)["snap_device"], "");
    if (!nfs) {
      EXPECT_NE(job.log().find("Remote PX Msg-Id [9][Unmap]"), std::string::npos);
    }
  }
  EXPECT_TRUE(sim.clones("fa1").empty());
  EXPECT_EQ(sim.openSessions(), 0);
}

// A job of block and NFS records goes through the proxy as a local one
// does, whichever comes first: the proxy gets the whole call and works on
// the records each request is for.
TEST(Proxy, AMixedJobIsMappedAndUnmappedThroughTheProxyInEitherOrder) {
  Sim sim;
  std::vector<Snap> block = sim.snapVolumes("fa1", {"vol1"}, "SP-2-7-1700000002");
  const std::string fs = sim.snapFileSystem("fb1", "fs1", "SP-2-7-1700000002");
  const std::string source = "type:nfs,lunuuid:fs1,targethostname:127.0.0.1";
  const std::string clone = "KX_" + block[0].serial;
  for (bool nfsFirst : {true, false}) {
    SCOPED_TRACE(nfsFirst ? "NFS first" : "block first");
    Job job(sim, {{"name", "mnt"}, {"fc", {kWwnGrouped}}, {"iscsi", json::array()}},
            {{"options", {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 1},
                          {"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}}},
             {"proxies", {{{"name", "px1"}, {"simulator", sim.arraysFile()}}}}});
    if (nfsFirst) job.addNfs("fb1", source, "fs1", fs);
    job.addBlock(block[0]);
    if (!nfsFirst) job.addNfs("fb1", source, "fs1", fs);
    job.save();
    const size_t b = nfsFirst ? 1 : 0;

    Step map = job.run("map");
    ASSERT_EQ(map.code, 0) << map.output << job.log();
    for (const json& r : map.records()) {
      EXPECT_EQ(r["status"], 12) << r;
      EXPECT_EQ(r["error_code"], 0) << r;
      for (const char* mailbox : {"60", "61", "91"}) EXPECT_FALSE(r["metadata"].contains(mailbox));
    }
    EXPECT_EQ(map.record(b)["metadata"]["127"], sim.volume("fa1", clone)["serial"]);
    EXPECT_EQ(sim.connectedHosts("fa1", clone), Names{"fc-grouped"});

    Step unmap = job.run("unmap");
    ASSERT_EQ(unmap.code, 0) << unmap.output << job.log();
    for (const json& r : unmap.records()) {
      EXPECT_EQ(r["status"], 14) << r;
      EXPECT_EQ(r["snap_device"], "") << r;
    }
    EXPECT_TRUE(sim.clones("fa1").empty());
  }
  EXPECT_EQ(sim.openSessions(), 0);
}

}  // namespace
}  // namespace mounttest
