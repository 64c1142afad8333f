// VMware mounts end to end: the clone goes to the ESX server (and to the
// mount host when the array knows it), the ESX server's device list is
// rescanned, and the LUN description is matched through the clone serial
// the array side stored in metadata 127 (a description carries no volume
// name).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "MountTestSupport.h"

namespace mounttest {
namespace {

using Names = std::vector<std::string>;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class VmwareTest : public ::testing::Test {
 protected:
  // A VMware record of a snapshot of vol1, mounted by a host with the
  // given FC initiator through ESX server esx01.
  std::unique_ptr<Job> job(const std::string& mountHostWwn, const std::string& identifier) {
    snap_ = sim_.snapVolumes("fa1", {"vol1"}, "SP-2-7-" + std::to_string(1700000000 + ++n_))[0];
    auto j = std::make_unique<Job>(
        sim_, json{{"name", "mnt"}, {"fc", json::array({mountHostWwn})}},
        json{{"options", {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 1}}},
             {"esx", {{"name", "esx01"}, {"fc", {"21:00:00:24:ff:00:00:e1"}}}}});
    j->addBlock(snap_, "{frwtype:vmware,lunuuid:naa.624a9370" + lower(snap_.volSerial) + "}");
    j->save();
    j->setRecordField(0, "host_identifier", identifier);
    return j;
  }
  std::string clone() const { return "KX_" + snap_.serial; }

  Sim sim_;
  Snap snap_;
  int n_ = 0;
};

// With a mount host the array knows, and with one it does not.
TEST_F(VmwareTest, TheCloneIsMatchedOnTheEsxServerThroughItsSerial) {
  struct Case {
    const char* what;
    std::string wwn;
    Names hosts;
  };
  const std::vector<Case> cases = {
      {"mount host known", kWwnGrouped, {"esx01", "fc-grouped"}},
      {"mount host unknown", "10:00:00:00:c9:00:00:99", {"esx01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto j = job(c.wwn, "{esxname:esx01}");

    Step map = j->run("map");
    ASSERT_EQ(map.code, 0) << map.output << j->log();
    json r = map.record(0);
    const std::string serial = sim_.volume("fa1", clone())["serial"];
    EXPECT_EQ(r["status"], 12);
    EXPECT_EQ(r["metadata"]["127"], serial);
    const std::string device = r["snap_device"];
    EXPECT_EQ(device.rfind("{frwtype:vmware,lunuuid:naa.624a9370" + lower(serial) + ",", 0), 0u)
        << device;
    EXPECT_EQ(sim_.connectedHosts("fa1", clone()), c.hosts);
    EXPECT_NE(j->log().find("Request to map to an ESX server received."), std::string::npos);

    Step unmap = j->run("unmap");
    ASSERT_EQ(unmap.code, 0) << unmap.output << j->log();
    EXPECT_EQ(unmap.record(0)["status"], 14);
    EXPECT_EQ(unmap.record(0)["snap_device"], "");
    EXPECT_NE(j->log().find("Adding device [" + device + "] to the list of devices to delete."),
              std::string::npos);
    EXPECT_TRUE(sim_.volume("fa1", clone()).is_null());
    EXPECT_EQ(sim_.openSessions(), 0);
  }
}

TEST_F(VmwareTest, AnIdentifierWithoutTheEsxNameFailsBeforeTheArrayIsAsked) {
  auto j = job(kWwnGrouped, "{host:esx01}");

  Step map = j->run("map");
  EXPECT_EQ(map.code, 1) << map.output;
  EXPECT_EQ(map.record(0)["error_code"], 62009);
  EXPECT_EQ(map.record(0)["error_message"], "Unable to parse JSON string [{host:esx01}].");
  EXPECT_TRUE(sim_.clones("fa1").empty());

  Step unmap = j->run("unmap");
  EXPECT_EQ(unmap.code, 1) << unmap.output;
  EXPECT_EQ(unmap.record(0)["error_code"], 62010);
}

}  // namespace
}  // namespace mounttest
