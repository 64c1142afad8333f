// VPD processing: identification from the inquiry data the host holds, and
// for raw device mappings, the ESX device that carries each record's
// snapshot clone.
#include <algorithm>

#include "PrepareTest.h"

namespace preptest {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), ::tolower);
  return text;
}

class ProcessVpd : public PrepareTest {};

TEST_F(ProcessVpd, StandardPathIdentifiesFromTheHeldInquiry) {
  Job job("vpd");
  const std::string host = useNewHost(job, {"fa-a", "fa-b"});
  ASSERT_TRUE(sim().connect("fa-a", host, "vol-a1"));
  ASSERT_TRUE(sim().connect("fa-b", host, "vol-b1"));
  job.content["devices"] = {volume("fa-a", "vol-a1"), volume("fa-b", "vol-b1")};
  const std::vector<std::pair<std::string, std::string>> luns{{"fa-a", "vol-a1"},
                                                              {"fa-b", "vol-b1"}};
  ASSERT_EQ(job.run("processvpd").code, 0);
  // The held pages answer even when the devices are gone from the host.
  ASSERT_FALSE(sim().rest("fa-b", "DELETE", "host/" + host + "/volume/vol-b1").is_null());
  StepResult r = job.run("processvpd");
  ASSERT_EQ(r.code, 0) << r.output;
  const json shown = job.show()["records"];
  ASSERT_EQ(r.records.size(), 2u);
  for (size_t i = 0; i < luns.size(); ++i) {
    const json& rec = r.records[i];
    const std::string serial = sim().serialOf(luns[i].first, luns[i].second);
    EXPECT_EQ(rec["array_name"], "iqn.2010-06.com.purestorage:flasharray." + luns[i].first);
    EXPECT_EQ(rec["volume_name"], luns[i].second);
    EXPECT_EQ(rec["volume_serial"], serial);
    EXPECT_EQ(rec["array_id"], hostIdOf(luns[i].first));
    EXPECT_EQ(rec["status"], 0);  // VPD processing leaves the status alone
    EXPECT_FALSE(rec["metadata"].contains("6"));
    const std::string page83 = shown[i]["inquiry"]["131"];
    EXPECT_NE(page83.find("624a9370" + lower(serial)), std::string::npos) << page83;
    EXPECT_EQ(shown[i]["inquiry"]["0"].get<std::string>().substr(16, 16), "5055524520202020");
  }
}

TEST_F(ProcessVpd, HeldInquiryOfAnotherVendorIsRefused) {
  Job job("vpd-vendor");
  std::string standard(96 * 2, '0');
  standard.replace(16, 16, "41434D4520202020");  // "ACME    "
  job.content["devices"] = {{{"source", "/dev/kx-esoteric"}, {"inquiry", {{"0", standard}}}}};
  StepResult r = job.run("processvpd");
  EXPECT_EQ(r.code, 1) << r.output;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0]["error_message"],
            "Device[/dev/kx-esoteric] does not belong to 'Pure Storage FlashArray' vendor. "
            "Detected vendor[ACME]");
  EXPECT_EQ(r.records[0]["status"], 2);
}

// Two prepared LUNs of fa-a whose snapshots were cloned ("KX_" + snapshot
// serial) and connected to the job's ESX server on the array.
class RawDeviceMapping : public PrepareTest {
 protected:
  void SetUp() override {
    const std::string host = useNewHost(job_, {"fa-a"});
    esx_ = sim().newHost({"fa-a"});
    job_.content["esx"] = {{"name", esx_}, {"iscsi", {Sim::iqnOf(esx_)}}};
    job_.content["values"] = {{"1", 17}, {"11", 2}};
    job_.content["devices"] = json::array();
    for (const std::string& v : volumes_) {
      ASSERT_TRUE(sim().connect("fa-a", host, v));
      json device = volume("fa-a", v);
      device["client_type"] = 2;
      device["host_identifier"] = "{esxname:" + esx_ + ",osname:esxi}";
      job_.content["devices"].push_back(device);
    }
    ASSERT_EQ(job_.run("prepare").code, 0);
    json records = job_.records();
    for (size_t i = 0; i < volumes_.size(); ++i) {
      const std::string snapSerial = cloneForEsx(volumes_[i]);
      ASSERT_FALSE(snapSerial.empty());
      records[i]["metadata"]["6"] =
          std::string(records[i]["metadata"]["6"]) + "|" + snapSerial + "|";
      clones_.push_back("KX_" + snapSerial);
    }
    job_.saveRecords(records);
  }

  // Snapshot, its clone, connected to the ESX server; the snapshot serial.
  std::string cloneForEsx(const std::string& vol) {
    static int taken = 0;  // the simulator lives as long as the program
    const std::string suffix = "SP-2-7-" + std::to_string(++taken);
    json snaps = sim().rest("fa-a", "POST", "volume",
                            {{"snap", true}, {"source", {vol}}, {"suffix", suffix}});
    if (!snaps.is_array() || snaps.empty()) return std::string();
    const std::string serial = snaps[0]["serial"];
    const std::string clone = "KX_" + serial;
    sim().rest("fa-a", "POST", "volume/" + clone, {{"source", snaps[0]["name"]}});
    return sim().connect("fa-a", esx_, clone) ? serial : std::string();
  }

  json cloneRef(size_t i) const { return {{"array", "fa-a"}, {"name", clones_[i]}}; }

  void listDevices(const json& devices, bool trailing = true) {
    job_.content["devices"][0]["rdm"] = {
        {"devices", devices}, {"esx_host", esx_}, {"trailing_separator", trailing}};
  }

  std::string mappedPrefix(size_t i) const {
    return "$1mdPath:{frwtype:vmware,lunuuid:naa.624a9370" +
           lower(sim().serialOf("fa-a", clones_[i])) + ",targetidentifier:";
  }

  Job job_{"rdm"};
  std::string esx_;
  const std::vector<std::string> volumes_{"vol-a1", "vol-a2"};
  std::vector<std::string> clones_;
};

TEST_F(RawDeviceMapping, EachRecordFindsItsCloneAmongTheEsxDevices) {
  listDevices(json::array({cloneRef(1), cloneRef(0)}));
  StepResult r = job_.run("processvpd");
  ASSERT_EQ(r.code, 0) << r.output;
  for (size_t i = 0; i < 2; ++i) {
    const std::string mapped = r.records[i]["metadata"]["133"];
    EXPECT_EQ(mapped.rfind(mappedPrefix(i), 0), 0u) << mapped;
    EXPECT_EQ(mapped.substr(mapped.size() - 3), "}%%");
    EXPECT_EQ(r.records[i]["status"], 1);  // as prepare left it
  }
  EXPECT_NE(job_.log().find("Cached [2] device SCSI details. Total-[2]."), std::string::npos);
}

// "a|b" without a final "|": b is not a listed device.
TEST_F(RawDeviceMapping, TextAfterTheLastSeparatorIsNotADevice) {
  listDevices(json::array({cloneRef(0), cloneRef(1)}), false);
  StepResult r = job_.run("processvpd");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(std::string(r.records[0]["metadata"]["133"]).rfind(mappedPrefix(0), 0), 0u);
  EXPECT_FALSE(r.records[1]["metadata"].contains("133"));
  const std::string log = job_.log();
  EXPECT_NE(log.find("Performing SCSI Inquiry for device-[1] : Total[1]."), std::string::npos);
  EXPECT_NE(log.find("Only [1] out of [2] devices found."), std::string::npos);
  for (const json& rec : r.records) EXPECT_EQ(rec["status"], 1);  // no status changes
}

TEST_F(RawDeviceMapping, ARecordDiscoveredBeforeCountsAsFound) {
  json records = job_.records();
  records[1]["metadata"]["133"] = "$1mdPath:earlier%%";
  job_.saveRecords(records);
  listDevices(json::array({cloneRef(0)}));
  StepResult r = job_.run("processvpd");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(std::string(r.records[0]["metadata"]["133"]).rfind(mappedPrefix(0), 0), 0u);
  EXPECT_EQ(r.records[1]["metadata"]["133"], "$1mdPath:earlier%%");
}

// A host answers "not found" for a mount device it never stored: that is
// no discovery yet, not a failure.
TEST_F(RawDeviceMapping, AFirstDiscoveryNeedsNoMountDeviceStoredBefore) {
  for (const json& rec : job_.records()) ASSERT_FALSE(rec["metadata"].contains("133"));
  listDevices(json::array({cloneRef(0), cloneRef(1)}));
  StepResult r = job_.run("processvpd");
  ASSERT_EQ(r.code, 0) << r.output;
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(std::string(r.records[i]["metadata"]["133"]).rfind(mappedPrefix(i), 0), 0u);
}

// An empty mount device is no discovery either.
TEST_F(RawDeviceMapping, AnEmptyMountDeviceIsDiscoveredAgain) {
  json records = job_.records();
  records[1]["metadata"]["133"] = "";
  job_.saveRecords(records);
  listDevices(json::array({cloneRef(0), cloneRef(1)}));
  StepResult r = job_.run("processvpd");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(std::string(r.records[1]["metadata"]["133"]).rfind(mappedPrefix(1), 0), 0u);
}

// The host refuses to store the second record's mount device: not found,
// and the record says why.
TEST_F(RawDeviceMapping, ARefusedMountDeviceWriteIsNoDiscovery) {
  listDevices(json::array({cloneRef(0), cloneRef(1)}));
  job_.content["host_faults"] = {
      {{"call", "setMetadata"}, {"type", 133}, {"records", {1}}, {"step", "processvpd"}}};
  StepResult r = job_.run("processvpd");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(std::string(r.records[0]["metadata"]["133"]).rfind(mappedPrefix(0), 0), 0u);
  EXPECT_FALSE(r.records[1]["metadata"].contains("133"));
  EXPECT_EQ(r.records[1]["error_code"], 62013);
  EXPECT_NE(std::string(r.records[1]["error_message"]).find("Failed to set the pRDM mount device"),
            std::string::npos)
      << r.records[1]["error_message"];
  EXPECT_NE(job_.log().find("Only [1] out of [2] devices found."), std::string::npos);
  for (const json& rec : r.records) EXPECT_EQ(rec["status"], 1);  // no status changes
}

// Without its snapshot serial a record would match any clone.
TEST_F(RawDeviceMapping, ARecordWithoutSnapshotSerialMatchesNoClone) {
  json records = job_.records();
  records[1]["metadata"]["6"] = "vol-a2|" + sim().serialOf("fa-a", "vol-a2");
  job_.saveRecords(records);
  listDevices(json::array({cloneRef(0), cloneRef(1)}));
  StepResult r = job_.run("processvpd");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_FALSE(r.records[1]["metadata"].contains("133"));
}

// Clones named by mount id (job flag 0x8000) share their name within the
// job: each record finds its own clone by the serial its mount recorded
// (metadata 127); a record without it cannot be told apart and is not
// found.
TEST_F(RawDeviceMapping, ClonesNamedByMountIdAreToldApartByTheirSerial) {
  job_.content["job_flags"] = "0x8000";
  job_.content["mount_id"] = 3;
  std::vector<std::string> serials;
  json devices = json::array();
  for (size_t i = 0; i < volumes_.size(); ++i) {
    const std::string name = i == 0 ? "KX_3_Clone" : "KX_3_Clone2";
    const std::string snapSerial = cloneForEsx(volumes_[i]);
    ASSERT_FALSE(snapSerial.empty());
    json snaps = sim().rest("fa-a", "GET", "volume/" + volumes_[i] + "?snap=true");
    ASSERT_TRUE(snaps.is_array() && !snaps.empty());
    sim().rest("fa-a", "POST", "volume/" + name, {{"source", snaps.back()["name"]}});
    ASSERT_TRUE(sim().connect("fa-a", esx_, name));
    serials.push_back(sim().serialOf("fa-a", name));
    devices.push_back({{"array", "fa-a"}, {"name", name}});
  }
  for (bool recorded : {true, false}) {
    json records = job_.records();
    for (size_t i = 0; i < records.size(); ++i) {
      records[i]["metadata"]["133"] = "";
      records[i]["metadata"]["127"] = recorded ? serials[i] : "";
    }
    job_.saveRecords(records);
    listDevices(devices);
    StepResult r = job_.run("processvpd");
    EXPECT_EQ(r.code, recorded ? 0 : 1) << r.output;
    for (size_t i = 0; i < serials.size(); ++i) {
      const std::string mapped = r.records[i]["metadata"]["133"];
      if (!recorded) {
        EXPECT_EQ(mapped, "") << i;
        continue;
      }
      const std::string own = "lunuuid:naa.624a9370" + lower(serials[i]) + ",";
      EXPECT_NE(mapped.find(own), std::string::npos) << i << " " << mapped;
    }
  }
}

}  // namespace
}  // namespace preptest
