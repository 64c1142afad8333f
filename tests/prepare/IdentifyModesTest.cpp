// Devices the host gives by WWN (the array found by the serial inside the
// NAA id) and NFS shares of a FlashBlade (found by data interface and
// exported file system), each with an identity the host does not know.
#include <algorithm>

#include "PrepareTest.h"

namespace preptest {
namespace {

class IdentifyModes : public PrepareTest {};

// Returns a lowercased copy of text; used to check that a WWN given in lowercase still binds to
// its array.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), ::tolower);
  return text;
}

json nfsShare(const std::string& share) {
  return {{"source", "{type:nfs,targethostname:127.0.0.1,lunuuid:" + share + "}"}};
}

TEST_F(IdentifyModes, DevicesGivenByWwnAreBoundByTheArraySerialInside) {
  Job job("wwn");
  const std::string serialA = sim().serialOf("fa-a", "vol-a3");
  const std::string serialB = sim().serialOf("fa-b", "vol-b2");
  // This flag makes prepare take devices by their "wwn" field and skip the SCSI inquiry, which the
  // log check at the end of the test confirms; it is given here as a hex string and in the next
  // test as a number.
  job.content["job_flags"] = "0x20000000";
  // Each WWN is the Pure prefix 624A9370 followed by the volume's serial; the second is lowered,
  // so the serial lookup must not depend on letter case.
  job.content["devices"] = {{{"wwn", "624A9370" + serialA}}, {{"wwn", lower("624A9370" + serialB)}}};
  StepResult r = job.run("prepare");
  ASSERT_EQ(r.code, 0) << r.output;
  ASSERT_EQ(r.records.size(), 2u);
  // The record's source is the WWN as the job gave it, not a device path.
  EXPECT_EQ(r.records[0]["source"], "624A9370" + serialA);
  EXPECT_EQ(r.records[0]["metadata"]["6"], "vol-a3|" + serialA);
  EXPECT_EQ(r.records[1]["metadata"]["6"], "vol-b2|" + serialB);
  EXPECT_EQ(r.records[0]["array_id"], hostIdOf("fa-a"));
  EXPECT_EQ(r.records[1]["array_id"], hostIdOf("fa-b"));
  for (const json& rec : r.records) EXPECT_EQ(rec["status"], 1);
  EXPECT_NE(job.log().find("Flag to use WWN is set. Skipping SCSI inquiry."), std::string::npos);
}

TEST_F(IdentifyModes, AWwnThatIsTooShortOrNotPureIsRefused) {
  const std::string serial = sim().serialOf("fa-a", "vol-a3");
  const struct {
    std::string wwn;
    std::string message;
  } cases[] = {
      {"624A9370" + serial.substr(0, 16),
       "WWN length is less than expected [24]. Failing the prepare request"},
      {"624b9370" + serial,
       "OUI number does not belong to Pure Storage. Number[624B9370] Expected[624A9370]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wwn);
    Job job("wwn-bad");
    job.content["job_flags"] = 0x20000000;
    job.content["devices"] = {{{"wwn", c.wwn}}};
    StepResult r = job.run("prepare");
    EXPECT_EQ(r.code, 1) << r.output;
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0]["error_code"], 62008);
    EXPECT_EQ(r.records[0]["error_message"], c.message);
    EXPECT_EQ(r.records[0]["status"], 2);
    // A negative array_id means no array was bound to the record.
    EXPECT_LT(r.records[0]["array_id"], 0);
  }
}

TEST_F(IdentifyModes, AnNfsShareIsBoundToItsFlashBlade) {
  Job job("nfs");
  job.content["devices"] = {nfsShare("fs-nfs")};
  StepResult r = job.run("prepare");
  ASSERT_EQ(r.code, 0) << r.output;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0]["status"], 1);
  EXPECT_EQ(r.records[0]["metadata"]["6"], "fs-nfs");
  EXPECT_EQ(r.records[0]["array_id"], hostIdOf("fb-1"));
  // The identity joins the FlashBlade's management address and the share's data interface with
  // '|'.
  EXPECT_EQ(r.records[0]["array_identity"], sim().array("fb-1").address + "|127.0.0.1");
}

TEST_F(IdentifyModes, AFileSystemNotExportedOverNfsIsNotAnNfsSource) {
  Job job("smb");
  job.content["devices"] = {nfsShare("fs-smb")};
  StepResult r = job.run("prepare");
  EXPECT_EQ(r.code, 1) << r.output;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0]["status"], 2);
  // The share's text (interface|file system) is named as the identity that no registered array
  // matched.
  EXPECT_EQ(r.records[0]["error_message"],
            "Unable to determine array using [127.0.0.1|fs-smb]. Please ensure that the array is "
            "added in the array management(using the management IP) AND the user name and "
            "password are valid.");
  EXPECT_LT(r.records[0]["array_id"], 0);
}

// Both kinds are prepared; the job then ends without connecting to the
// arrays again and without pod processing.
TEST_F(IdentifyModes, AJobMixingNfsAndBlockEndsAfterIdentification) {
  Job job("mixed");
  const std::string host = useNewHost(job, {"fa-a"});
  ASSERT_TRUE(sim().connect("fa-a", host, "pod1::app2"));
  job.content["devices"] = {nfsShare("fs-nfs"), volume("fa-a", "pod1::app2")};
  StepResult r = job.run("prepare");
  ASSERT_EQ(r.code, 0) << r.output;
  // pod1::app2 is a pod volume, yet a mixed job adds no pod copy records, so exactly the two given
  // devices come back.
  ASSERT_EQ(r.records.size(), 2u);  // no pod copies
  EXPECT_EQ(r.records[0]["metadata"]["6"], "fs-nfs");
  EXPECT_EQ(r.records[1]["metadata"]["6"], "pod1::app2|" + sim().serialOf("fa-a", "pod1::app2"));
  for (const json& rec : r.records) EXPECT_EQ(rec["status"], 1);
  const std::string log = job.log();
  EXPECT_NE(log.find("End of processing NFS devices"), std::string::npos);
  // Absent log markers show that the block device was prepared without the array connection and
  // the pod pass that a block-only job makes.
  EXPECT_EQ(log.find("arrayConnectOpForPreparePhase"), std::string::npos);
  EXPECT_EQ(log.find("Pod processing"), std::string::npos);
}

// Devices given by WWN get their metadata from the array connection,
// which a job with NFS sources does not make: not a success.
TEST_F(IdentifyModes, WwnDevicesBesideNfsSharesAreNotReportedPrepared) {
  Job job("nfs-wwn");
  job.content["job_flags"] = "0x20000000";
  job.content["devices"] = {nfsShare("fs-nfs"),
                         {{"wwn", "624A9370" + sim().serialOf("fa-a", "vol-a2")}}};
  StepResult r = job.run("prepare");
  EXPECT_EQ(r.code, 1) << r.output;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0]["status"], 1);
  EXPECT_EQ(r.records[1]["status"], 2);
  // The index in "Device [1]" is the record's position in the job's device list.
  EXPECT_EQ(r.records[1]["error_message"],
            "Device [1] was not prepared: a job with NFS sources makes no array connection for "
            "devices given by WWN.");
  // The volume name and serial metadata is never written for the WWN device, so a later step
  // cannot find its volume.
  EXPECT_FALSE(r.records[1]["metadata"].contains("6"));
}

}  // namespace
}  // namespace preptest
