// kxso_unmapSnaps of block snapshots end to end: the clones leave every
// host and are removed from the array, the host drops their devices.
#include <gtest/gtest.h>

#include "../support/RestFamily.h"
#include "MountTestSupport.h"

namespace mounttest {
namespace {

using Names = std::vector<std::string>;

class UnmapTest : public ::testing::Test {
 protected:
  // Snapshots of the volumes, mapped by the FC host of group grp.
  std::unique_ptr<Job> mapped(const std::string& array, const Names& volumes,
                              json extra = json::object()) {
    snaps_ = sim_.snapVolumes(array, volumes, "SP-2-7-1700000001");
    extra["options"] = {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 1},
                        {"SMCONFIG_NAME_MOUNT_RETRY_INTERVAL_IN_SEC", 1}};
    auto j = std::make_unique<Job>(
        sim_, json{{"name", "mnt"}, {"fc", json::array({kWwnGrouped})}, {"iscsi", json::array()}}, extra);
    for (const Snap& s : snaps_) j->addBlock(s);
    j->save();
    Step map = j->run("map");
    EXPECT_EQ(map.code, 0) << map.output;
    for (const auto& r : map.records()) devices_.push_back(r["snap_device"]);
    return j;
  }
  std::string clone(size_t i) const { return "KX_" + snaps_.at(i).serial; }
  // The devices the job's host sees now.
  std::string devices(const Job& j) const { return j.kxsnap("devices " + j.path()).output; }

  Sim sim_;
  std::vector<Snap> snaps_;
  Names devices_;
};

TEST_F(UnmapTest, TakesTheClonesOffTheHostsAndTheDevicesOffTheHost) {
  auto j = mapped("fa1", {"vol1", "vol2"});
  ASSERT_NE(devices(*j).find(devices_[0]), std::string::npos);

  Step unmap = j->run("unmap");
  ASSERT_EQ(unmap.code, 0) << unmap.output << j->log();
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(unmap.record(i)["status"], 14);
    EXPECT_EQ(unmap.record(i)["snap_device"], "");
    EXPECT_TRUE(sim_.volume("fa1", clone(i)).is_null()) << "destroyed and eradicated";
    EXPECT_EQ(devices(*j).find(devices_[i]), std::string::npos);
  }
  EXPECT_TRUE(sim_.connectedHosts("fa1", clone(0)).empty());
  EXPECT_EQ(sim_.openSessions(), 0);
}

TEST_F(UnmapTest, ACloneRemovedByHandCountsAsUnmapped) {
  auto j = mapped("fa1", {"vol1"});
  sim_.ok("fa1", "DELETE", "volume/" + clone(0));
  sim_.ok("fa1", "DELETE", "volume/" + clone(0) + "?eradicate=true");

  Step unmap = j->run("unmap");
  ASSERT_EQ(unmap.code, 0) << unmap.output;
  EXPECT_EQ(unmap.record(0)["status"], 14);
  EXPECT_EQ(unmap.record(0)["snap_device"], "");
  EXPECT_NE(j->log().find("Marking unmap as successful"), std::string::npos);
  EXPECT_EQ(devices(*j).find(devices_[0]), std::string::npos);
}

// A record without an OS device whose clone could not be removed is not
// unmapped: the error stays on it, and a later unmount finishes the job.
TEST_F(UnmapTest, ARecordWithoutAnOsDeviceWhoseCloneStaysIsNotUnmapped) {
  auto j = mapped("fa1", {"vol1"});
  j->setRecordField(0, "snap_device", "");
  const kxtest::Wire destroy = kxtest::onWire({"DELETE", "^/api/[0-9.]+/volume/KX_"},
                                              {"PATCH", "^/api/[0-9.]+/volumes\\?names=KX_"});
  sim_.fault("fa1", {{"method", destroy.method}, {"path", destroy.path}, {"action", "status"},
                     {"status", 500}, {"count", 0}});

  Step unmap = j->run("unmap");
  EXPECT_EQ(unmap.code, 1) << unmap.output;
  EXPECT_EQ(unmap.record(0)["status"], 15);
  EXPECT_EQ(unmap.record(0)["error_code"], 60003);
  EXPECT_EQ(unmap.record(0)["error_message"].get<std::string>().rfind(
                "Error in destroying volume on array[", 0),
            0u)
      << unmap.record(0);
  EXPECT_EQ(sim_.clones("fa1"), Names{clone(0)});

  sim_.clearFaults("fa1");
  unmap = j->run("unmap");
  EXPECT_EQ(unmap.code, 0) << unmap.output;
  EXPECT_EQ(unmap.record(0)["status"], 14);
  EXPECT_TRUE(sim_.clones("fa1").empty());
}

// The clone of a volume renamed since the mount is still found and removed.
TEST_F(UnmapTest, TheCloneOfARenamedVolumeIsRemoved) {
  auto j = mapped("fa1", {"vol2"});
  sim_.ok("fa1", "PUT", "volume/vol2", {{"name", "vol2-renamed"}});

  Step unmap = j->run("unmap");
  EXPECT_EQ(unmap.code, 0) << unmap.output << j->log();
  EXPECT_EQ(unmap.record(0)["status"], 14);
  EXPECT_TRUE(sim_.clones("fa1").empty());
  sim_.ok("fa1", "PUT", "volume/vol2-renamed", {{"name", "vol2"}});
}

TEST_F(UnmapTest, HyperVKeepsTheCloneButDisconnectsIt) {
  auto j = mapped("fa1", {"vol1"}, {{"job_flags", "0x1000"}});

  Step unmap = j->run("unmap");
  ASSERT_EQ(unmap.code, 0) << unmap.output;
  EXPECT_EQ(unmap.record(0)["status"], 14);
  EXPECT_EQ(sim_.clones("fa1"), Names{clone(0)});
  EXPECT_TRUE(sim_.connectedHosts("fa1", clone(0)).empty());
  EXPECT_TRUE(sim_.connectedGroups("fa1", clone(0)).empty());
  EXPECT_EQ(devices(*j).find(devices_[0]), std::string::npos);
}

TEST_F(UnmapTest, SafeModeLeavesTheDestroyedCloneToTheArray) {
  auto j = mapped("fa-safe", {"safe1"});

  Step unmap = j->run("unmap");
  ASSERT_EQ(unmap.code, 0) << unmap.output;
  EXPECT_EQ(unmap.record(0)["status"], 14);
  EXPECT_EQ(sim_.volume("fa-safe", clone(0))["destroyed"], true);
  EXPECT_NE(j->log().find("Eradication is disabled on the array, probably SafeMode snapshots is "
                          "on, Volume [" + clone(0) + "] created for mount operation will be "
                          "auto eradicated by the array"),
            std::string::npos);
  EXPECT_EQ(sim_.openSessions(), 0);
}

// A job of block snapshots that all fail to unmap is a failure.
TEST_F(UnmapTest, BlockRecordsThatAllFailGiveOne) {
  auto j = mapped("fa1", {"vol1", "vol2"});
  // Over 2.x the clones are found by a name filter, alone or in the
  // listing the records share; over 1.x their connections are read, alone
  // or in the array's connection list the records share.
  const std::string lookup = kxtest::rest2Family()
                                 ? "volumes\\?(destroyed=[a-z]+&)?filter=name%3D%27KX_"
                                 : "volume/KX_|host\\?connect=true";
  sim_.fault("fa1", {{"method", "GET"}, {"path", lookup}, {"action", "status"},
                     {"status", 500}, {"count", 0}});

  Step unmap = j->run("unmap");
  EXPECT_EQ(unmap.code, 1) << unmap.output;
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(unmap.record(i)["status"], 15);
    EXPECT_EQ(unmap.record(i)["snap_device"], devices_[i]);
  }
  EXPECT_NE(j->log().find("End Pure Storage FlashArray-UNMAP with errors"), std::string::npos);
  EXPECT_EQ(sim_.clones("fa1").size(), 2u);
}

}  // namespace
}  // namespace mounttest
