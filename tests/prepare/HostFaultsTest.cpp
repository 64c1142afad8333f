// Preparation when the host fails it: a metadata write the host refuses
// fails its record (it must not end prepared with nothing stored), and a
// host call that throws inside a driver leaves no record without a
// failure status and a reason.
#include <string>
#include <vector>

#include "PrepareTest.h"

namespace preptest {
namespace {

class HostFaults : public PrepareTest {};

// The job's host sees the volumes of fa-a, given as LUNs or by WWN.
void seeVolumes(Job& job, const std::vector<std::string>& volumes, bool byWwn = false) {
  const std::string host = useNewHost(job, {"fa-a"});
  job.content["devices"] = json::array();
  for (const std::string& vol : volumes) {
    ASSERT_TRUE(sim().connect("fa-a", host, vol));
    job.content["devices"].push_back(byWwn ? json{{"wwn", "624A9370" + sim().serialOf("fa-a", vol)}}
                                           : volume("fa-a", vol));
  }
  if (byWwn) job.content["job_flags"] = "0x20000000";
}

json metadataWriteFault(int type, int record, const char* step) {
  return {{"call", "setMetadata"}, {"type", type}, {"records", {record}}, {"step", step}};
}

// The write of the first metadata fails on the first record: on the
// identification path for LUNs, in the array connection for WWNs. The call
// stops there; no record ends prepared.
TEST_F(HostFaults, ARefusedMetadataWriteFailsItsRecord) {
  for (const bool byWwn : {false, true}) {
    SCOPED_TRACE(byWwn ? "wwns" : "luns");
    Job job(byWwn ? "write-wwns" : "write-luns");
    ASSERT_NO_FATAL_FAILURE(seeVolumes(job, {"vol-a1", "vol-a2"}, byWwn));
    job.content["host_faults"] = {metadataWriteFault(6, 0, "prepare")};
    StepResult r = job.run("prepare");
    EXPECT_EQ(r.code, 1) << r.output;
    ASSERT_EQ(r.records.size(), 2u);
    for (const json& rec : r.records) EXPECT_EQ(rec["status"], 2);
    EXPECT_EQ(r.records[0]["error_code"], 62008);
    EXPECT_NE(std::string(r.records[0]["error_message"])
                  .find("Failed to set Snap UUID Metadata as-[vol-a1|"),
              std::string::npos)
        << r.records[0]["error_message"];
    EXPECT_FALSE(r.records[0]["metadata"].contains("6"));
  }
}

// A host call throws on the second record: the entry point returns 1 and
// every record the step did not finish gets its failure status and why.
TEST_F(HostFaults, AHostCallThatThrowsFailsTheUnfinishedRecords) {
  Job job("throws");
  ASSERT_NO_FATAL_FAILURE(seeVolumes(job, {"vol-a1", "vol-a2"}));
  json fault = metadataWriteFault(6, 1, "prepare");
  fault["throw"] = true;
  job.content["host_faults"] = {fault};
  StepResult r = job.run("prepare");
  EXPECT_EQ(r.code, 1) << r.output;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0]["status"], 1);
  EXPECT_EQ(r.records[0]["error_code"], 0);
  EXPECT_EQ(r.records[1]["status"], 2);
  EXPECT_EQ(r.records[1]["error_code"], 62008);
  EXPECT_EQ(r.records[1]["error_message"],
            "kxso_prepareDevices failed: unexpected exception [host call setMetadata:6 threw]");
}

// The same in steps with other outcomes: snap fails the unfinished record
// as a snapshot failure; reconcile, which has no success status, changes
// no status and tells the first record.
TEST_F(HostFaults, EachStepEndsItsUnfinishedRecordsItsOwnWay) {
  Job job("throws-later");
  ASSERT_NO_FATAL_FAILURE(seeVolumes(job, {"vol-a1", "vol-a3"}));
  job.content["host_faults"] = {
      {{"call", "setSnapUUID"}, {"records", {1}}, {"step", "snap"}, {"throw", true}},
      {{"call", "getSourceDeviceName"}, {"records", {1}}, {"step", "recon"}, {"throw", true}}};
  ASSERT_EQ(job.run("prepare").code, 0);

  StepResult snap = job.run("snap");
  EXPECT_EQ(snap.code, 1) << snap.output;
  ASSERT_EQ(snap.records.size(), 2u);
  EXPECT_EQ(snap.records[0]["status"], 5);
  EXPECT_EQ(snap.records[1]["status"], 6);
  EXPECT_EQ(snap.records[1]["error_code"], 60001);
  EXPECT_EQ(snap.records[1]["error_message"],
            "kxso_snapDevices failed: unexpected exception [host call setSnapUUID threw]");

  StepResult recon = job.run("recon");
  EXPECT_EQ(recon.code, 1) << recon.output;
  EXPECT_EQ(recon.records[0]["status"], 5);
  EXPECT_EQ(recon.records[1]["status"], 6);
  EXPECT_EQ(recon.records[0]["error_code"], 62008);
  EXPECT_EQ(
      recon.records[0]["error_message"],
      "kxso_reconcileSnaps failed: unexpected exception [host call getSourceDeviceName threw]");
  // The host cleared snap's error before the call; reconcile set none.
  EXPECT_EQ(recon.records[1]["error_code"], 0);
  EXPECT_EQ(recon.records[1]["error_message"], "");
}

}  // namespace
}  // namespace preptest
