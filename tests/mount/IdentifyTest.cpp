// kxso_identifyDevices end to end: the records of a mount against the
// devices the kxsnap host sees, in its three modes.
#include <gtest/gtest.h>

#include <fstream>

#include "MountTestSupport.h"

namespace mounttest {
namespace {

using Names = std::vector<std::string>;

// Each test starts from snapshots of vol1 and vol2, mapped by a job whose only initiator is the
// grouped FC WWN. devices_ keeps the device that map gave each record, in record order, so a test
// can plant wrong devices in the records or compare against them.
class IdentifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snaps_ = sim_.snapVolumes("fa1", {"vol1", "vol2"}, "SP-2-7-1700000001");
    job_ = std::make_unique<Job>(
        sim_, json{{"name", "mnt"}, {"fc", json::array({kWwnGrouped})}, {"iscsi", json::array()}},
        json{{"options", {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 1}}}});
    for (const Snap& s : snaps_) job_->addBlock(s);
    job_->save();
    Step map = job_->run("map");
    // Asserting here stops the test if map fails, so no identify test ever runs against records
    // that map left without a device.
    ASSERT_EQ(map.code, 0) << map.output;
    for (const auto& r : map.records()) devices_.push_back(r["snap_device"]);
  }
  // The mode goes through --mode, which kxsnap checks itself. The unknown-mode test therefore
  // calls run directly with --unchecked-mode instead of using this helper.
  Step identify(int mode) const { return job_->run("identify", "--mode " + std::to_string(mode)); }
  // Converts each record's integer identify_result to a string, so the result can be compared with
  // Names literals such as {"1", "1"}.
  static Names results(const Step& s) {
    Names out;
    for (const auto& r : s.records()) out.push_back(std::to_string(r["identify_result"].get<int>()));
    return out;
  }

  Sim sim_;
  std::vector<Snap> snaps_;
  std::unique_ptr<Job> job_;
  Names devices_;
};

// The right device, a device of another record, no device.
TEST_F(IdentifyTest, ModeOneChecksEachRecordsDevice) {
  Step right = identify(1);
  ASSERT_EQ(right.code, 0) << right.output;
  EXPECT_EQ(results(right), (Names{"1", "1"}));
  EXPECT_EQ(right.report["note"], "mode 1, mismatches 0");

  // Record 0 now names record 1's device and record 1 names none. The expected results are 2 and
  // 0, yet the note counts one mismatch, so the empty device is reported through the log line
  // below and not as a mismatch.
  job_->setRecordField(0, "snap_device", devices_[1]);
  job_->setRecordField(1, "snap_device", "");
  Step wrong = identify(1);
  ASSERT_EQ(wrong.code, 0) << wrong.output;
  EXPECT_EQ(results(wrong), (Names{"2", "0"}));
  EXPECT_EQ(wrong.report["note"], "mode 1, mismatches 1");
  EXPECT_NE(job_->log().find("Snap device is empty. Probably Map snap failed."), std::string::npos);
}

TEST_F(IdentifyTest, ModeTwoFindsADeviceTheHostRenumbered) {
  // renumber moves record 0's device on the host to /dev/kxsd42 and leaves the saved records
  // untouched. Mode 2 must then find the device under its new name and write that name back into
  // record 0.
  Step moved = job_->kxsnap("renumber " + job_->path() + " " + devices_[0] + " /dev/kxsd42");
  ASSERT_EQ(moved.code, 0) << moved.output;

  Step found = identify(2);
  ASSERT_EQ(found.code, 0) << found.output;
  EXPECT_EQ(found.record(0)["snap_device"], "/dev/kxsd42");
  EXPECT_EQ(found.record(1)["snap_device"], devices_[1]);
  EXPECT_EQ(results(found), (Names{"1", "1"}));
  EXPECT_NE(job_->log().find("Snap device has been changes. Old device [" + devices_[0] +
                             "] New device [/dev/kxsd42]"),
            std::string::npos);
}

TEST_F(IdentifyTest, ModeTwoWithoutAnyPureStorageDeviceClearsTheRecords) {
  // Deleting each clone's connection to fc-grouped takes its device off the host, so mode 2 finds
  // no FlashArray device for any record.
  for (size_t i = 0; i < snaps_.size(); ++i)
    sim_.ok("fa1", "DELETE", "host/fc-grouped/volume/KX_" + snaps_[i].serial);

  Step none = identify(2);
  ASSERT_EQ(none.code, 0) << none.output;
  for (const auto& r : none.records()) {
    EXPECT_EQ(r["snap_device"], "");
    EXPECT_EQ(r["identify_result"], 0);
  }
  EXPECT_NE(job_->log().find("None of the mounted devices belongs to Vendor [PURE    ] and "
                             "product [FlashArray      ]"),
            std::string::npos);
}

// Only the records' devices are listed, in record order, though the host
// sees a further FlashArray volume.
TEST_F(IdentifyTest, ModeThreeListsTheRecordsDevicesInRecordOrder) {
  // Connects vol3 to fc-grouped, so the host sees a further FlashArray device that belongs to no
  // record; the last check confirms the host lists it.
  sim_.ok("fa1", "POST", "host/fc-grouped/volume/vol3");
  // Reverses the records in the saved state file itself, so mode 3's output must follow the
  // records and not the order in which the host lists its devices.
  json state = json::parse(std::ifstream(job_->path() + ".state.json"));
  std::reverse(state["records"].begin(), state["records"].end());
  std::ofstream(job_->path() + ".state.json") << state.dump();

  Step listed = identify(3);
  ASSERT_EQ(listed.code, 0) << listed.output;
  EXPECT_EQ(listed.report["identified"], (Names{devices_[1], devices_[0]}));
  EXPECT_NE(job_->kxsnap("devices " + job_->path()).output.find("vol3"), std::string::npos);
}

// kxsnap refuses --mode 4 itself; --unchecked-mode hands it to the plug-in.
TEST_F(IdentifyTest, AnUnknownModeIsAnError) {
  // Bypasses kxsnap's own mode check so that mode 4 reaches the plug-in. The plug-in must then
  // exit with 1 and log its error end line.
  Step unknown = job_->run("identify", "--unchecked-mode 4");
  EXPECT_EQ(unknown.code, 1) << unknown.output;
  EXPECT_NE(job_->log().find(
                "End kxso_identifyDevices Pure Storage FlashArray-IDENTIFY-DEVICES with error."),
            std::string::npos);
}

}  // namespace
}  // namespace mounttest
