// Preparation of LUNs of FlashArrays: identification by the array port of
// page 0x83, the first metadata as the array names the volume, the
// binding, and the failures of the devices and the arrays.
#include "../support/RestFamily.h"
#include "PrepareTest.h"

namespace preptest {
namespace {

class BlockPrepare : public PrepareTest {};

// Three LUNs on two arrays whose ports the host does not know yet: the
// plug-in must walk the registered arrays (the FlashBlade among them).
TEST_F(BlockPrepare, LunsOnTwoArraysAreBoundAndGetVolumeAndSerial) {
  Job job("two-arrays");
  const std::string host = useNewHost(job, {"fa-a", "fa-b"});
  const std::vector<std::pair<std::string, std::string>> luns{
      {"fa-a", "vol-a1"}, {"fa-b", "vol-b1"}, {"fa-a", "vol-a2"}};
  job.content["devices"] = json::array();
  for (const auto& [array, vol] : luns) {
    ASSERT_TRUE(sim().connect(array, host, vol));
    job.content["devices"].push_back(volume(array, vol));
  }
  for (int round = 0; round < 2; ++round) {  // the second time the host knows the ports
    StepResult r = job.run("prepare");
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_EQ(r.records.size(), luns.size());
    for (size_t i = 0; i < luns.size(); ++i) {
      const json& rec = r.records[i];
      const std::string serial = sim().serialOf(luns[i].first, luns[i].second);
      ASSERT_EQ(serial.size(), 24u);
      EXPECT_EQ(rec["status"], 1) << i;
      EXPECT_EQ(rec["error_code"], 0) << rec["error_message"];
      EXPECT_EQ(rec["metadata"]["6"], luns[i].second + "|" + serial) << i;
      EXPECT_EQ(rec["array_id"], hostIdOf(luns[i].first)) << i;
    }
  }
  EXPECT_NE(job.log().find("Identified array as [" + sim().array("fa-b").address + "]"),
            std::string::npos);
}

// The first device's array refuses the login or does not answer: its
// record carries the reason, the others end as failed preparations.
TEST_F(BlockPrepare, AnArrayThatRefusesOrDoesNotAnswerFailsItsDevice) {
  for (const char* action : {"status", "drop"}) {
    SCOPED_TRACE(action);
    Job job(std::string("fault-") + action);
    const std::string host = useNewHost(job, {"fa-a", "fa-b"});
    ASSERT_TRUE(sim().connect("fa-b", host, "vol-b2"));
    ASSERT_TRUE(sim().connect("fa-a", host, "vol-a3"));
    job.content["devices"] = {volume("fa-b", "vol-b2"), volume("fa-a", "vol-a3")};
    ASSERT_FALSE(sim()
                     .admin("fa-b", "POST", "faults",
                            {{"method", "POST"},
                             {"path", kxtest::login().path},
                             {"action", action},
                             {"status", 400},
                             {"body", R"([{"msg": "Invalid credentials."}])"},
                             {"count", 0}})
                     .is_null());
    StepResult r = job.run("prepare");
    sim().clearFaults();
    EXPECT_EQ(r.code, 1) << r.output;
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0]["error_code"], 62008);
    EXPECT_EQ(r.records[0]["error_message"],
              "Unable to determine array using [iqn.2010-06.com.purestorage:flasharray.fa-b]. "
              "Please ensure that the array is added in the array management(using the "
              "management IP) AND the user name and password are valid.");
    for (const json& rec : r.records) EXPECT_EQ(rec["status"], 2);
    EXPECT_EQ(r.records[1]["error_code"], 0);
    EXPECT_EQ(sim().sessionsOpen(), 0);
  }
}

TEST_F(BlockPrepare, ADeviceOfAnotherVendorIsRefused) {
  Job job("other-vendor");
  const std::string host = useNewHost(job, {"fa-a"});
  ASSERT_TRUE(sim().connect("fa-a", host, "vol-a1"));
  // A VMware-described device answers its standard inquiry from its text.
  std::string inquiry(96 * 2, '0');
  const std::string vendor = "41434D4520202020", product =
                                                     "4469736B20202020"
                                                     "2020202020202020";
  inquiry.replace(16, vendor.size(), vendor);
  inquiry.replace(32, product.size(), product);
  job.content["devices"] = {volume("fa-a", "vol-a1"),
                         {{"source", "{frwtype:vmware,standardinqury:" + inquiry + "}"}}};
  StepResult r = job.run("prepare");
  EXPECT_EQ(r.code, 1) << r.output;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[1]["error_code"], 62008);
  EXPECT_EQ(r.records[1]["error_message"],
            "Device[{frwtype:vmware,standardinqury:" + inquiry +
                "}] does not belong to 'Pure Storage FlashArray' vendor. Detected vendor[ACME]");
  for (const json& rec : r.records) EXPECT_EQ(rec["status"], 2);
  EXPECT_FALSE(r.records[0]["metadata"].contains("6"));
}

TEST_F(BlockPrepare, ADeviceThatCannotBeInquiredIsRefused) {
  Job job("no-device");
  job.content["devices"] = {{{"source", "/dev/kx-prepare-no-such-device"}}};
  StepResult r = job.run("prepare");
  EXPECT_EQ(r.code, 1) << r.output;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0]["error_code"], 62008);
  EXPECT_EQ(std::string(r.records[0]["error_message"]).rfind("Std SCSI Inquiry failed - Err[", 0),
            0u)
      << r.records[0]["error_message"];
  EXPECT_EQ(r.records[0]["status"], 2);
}

}  // namespace
}  // namespace preptest
