// Devices in a pod stretched over fa-a and fa-b, seen through fa-a: one
// copy of the records per further member array, bound to it, and the
// primary and secondary marks.
#include "../support/RestFamily.h"
#include "PrepareTest.h"

namespace preptest {
namespace {

constexpr uint64_t kSecondaryBound = 0x8000000ULL;
constexpr uint64_t kPodPrimary = 0xC00000000ULL;    // pod device + primary
constexpr uint64_t kPodSecondary = 0x408000000ULL;  // pod device + secondary

class PodPrepare : public PrepareTest {
 protected:
  // A job whose host sees the volumes of fa-a.
  void connect(Job& job, const std::vector<std::string>& volumes) {
    const std::string host = useNewHost(job, {"fa-a"});
    job.content["devices"] = json::array();
    for (const std::string& v : volumes) {
      ASSERT_TRUE(sim().connect("fa-a", host, v));
      job.content["devices"].push_back(volume("fa-a", v));
    }
  }
};

// The arrays are registered under names of the host's own, so the copies
// are bound by the member array's display name (found on the arrays).
TEST_F(PodPrepare, CopiesAreBoundToThePeerArrayAndMarked) {
  for (bool ownNames : {false, true}) {
    SCOPED_TRACE(ownNames ? "arrays registered under other names" : "arrays under their names");
    Job job(ownNames ? "pod-named" : "pod");
    if (ownNames) job.content["array_names"] = {{"fa-a", "array-1"}, {"fa-b", "array-2"}};
    connect(job, {"pod1::app1", "pod1::app2"});
    StepResult r = job.run("prepare");
    ASSERT_EQ(r.code, 0) << r.output;
    ASSERT_EQ(r.records.size(), 4u);  // the copies joined the job
    for (size_t i = 0; i < 4; ++i) {
      const json& rec = r.records[i];
      const bool copy = i >= 2;
      const std::string vol = i % 2 == 0 ? "pod1::app1" : "pod1::app2";
      EXPECT_EQ(rec["status"], 1) << i;
      EXPECT_EQ(rec["metadata"]["6"], vol + "|" + sim().serialOf("fa-a", vol)) << i;
      EXPECT_EQ(rec["array_id"], hostIdOf(copy ? "fa-b" : "fa-a")) << i;
      EXPECT_EQ(rec["device_flags"].get<uint64_t>(), copy ? kPodSecondary : kPodPrimary) << i;
    }
    EXPECT_EQ(job.show()["records"].size(), 4u);
    if (ownNames) {
      EXPECT_NE(job.log().find("Identified array as [" + sim().array("fa-b").address + "]"),
                std::string::npos);
    }
  }
}

TEST_F(PodPrepare, PodProcessingTurnedOffMakesNoCopies) {
  Job job("pod-off");
  job.content["options"] = {{"SMCONFIG_DISABLE_POD_VOLUME_PURESTOR_KEY", 1}};
  connect(job, {"pod1::app1"});
  StepResult r = job.run("prepare");
  ASSERT_EQ(r.code, 0) << r.output;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0]["status"], 1);
  EXPECT_EQ(r.records[0]["device_flags"], 0);
  EXPECT_NE(job.log().find("Pod Processing is turned off "), std::string::npos);
}

TEST_F(PodPrepare, SomeDevicesOutsideThePodFailTheJob) {
  Job job("pod-some");
  connect(job, {"pod1::app1", "vol-a1"});
  StepResult r = job.run("prepare");
  EXPECT_EQ(r.code, 1) << r.output;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[1]["error_code"], 62008);
  EXPECT_EQ(r.records[1]["error_message"],
            "Pod Processing is on, but some devices do not belong to a Pod, Pod devices [1],Total "
            "devices [2],error in  Pod processing.");
  EXPECT_EQ(r.records[0]["error_code"], 0);
  // Both were identified and recorded before the pods were looked at.
  for (const json& rec : r.records) EXPECT_EQ(rec["status"], 1);
}

TEST_F(PodPrepare, APodOnOneArrayIsNotStretched) {
  Job job("pod-solo");
  connect(job, {"solo::db"});
  StepResult r = job.run("prepare");
  EXPECT_EQ(r.code, 1) << r.output;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0]["error_message"],
            "Pod processing::Volume [solo::db] is not in a stretched Pod ,and contains only one "
            "array [fa-a] ,Back up the volume without Pod processing");
  EXPECT_EQ(r.records[0]["device_flags"], 0);
}

// The peer array refuses the login: the copy cannot be bound to it by
// display name, and no copy is left looking prepared.
TEST_F(PodPrepare, ACopyThatCannotBeBoundIsNotPrepared) {
  Job job("pod-unbound");
  job.content["array_names"] = {{"fa-b", "array-2"}};
  connect(job, {"pod1::app1"});
  ASSERT_FALSE(
      sim()
          .admin("fa-b", "POST", "faults",
                 {{"method", "POST"}, {"path", kxtest::login().path}, {"status", 400}, {"count", 0}})
          .is_null());
  StepResult r = job.run("prepare");
  EXPECT_EQ(r.code, 1) << r.output;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[0]["error_message"],
            "Unable to determine array using array name [fa-b]. Please ensure that the array is "
            "added in the array management(using the management IP) and the user name and "
            "password are valid.");
  EXPECT_EQ(r.records[1]["status"], 2);
  EXPECT_EQ(r.records[1]["device_flags"].get<uint64_t>() & kSecondaryBound, 0u);
}

}  // namespace
}  // namespace preptest
