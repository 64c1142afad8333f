// Preparation work done by a remote snapshot proxy (a kxsnap child serving
// the plug-in's dispatcher): the comparison with an array whose own option
// names the proxy, and the array connection and pod processing when the
// job's option does.
#include "PrepareTest.h"

namespace preptest {
namespace {

class ProxyPrepare : public PrepareTest {
 protected:
  void addProxy(Job& job) {
    job.content["proxies"] = {{{"name", "px1"}, {"simulator", sim().arraysFile()}}};
  }
};

TEST_F(ProxyPrepare, AnArrayBehindAProxyIsComparedThere) {
  Job job("proxy-match");
  addProxy(job);
  job.content["array_config"] = {{"fa-b", {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}}}};
  const std::string host = useNewHost(job, {"fa-b"});
  ASSERT_TRUE(sim().connect("fa-b", host, "vol-b1"));
  job.content["devices"] = json::array({volume("fa-b", "vol-b1")});
  StepResult r = job.run("prepare");
  ASSERT_EQ(r.code, 0) << r.output;
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0]["array_id"], hostIdOf("fa-b"));
  EXPECT_EQ(r.records[0]["metadata"]["6"], "vol-b1|" + sim().serialOf("fa-b", "vol-b1"));
  EXPECT_EQ(r.records[0]["status"], 1);
  EXPECT_FALSE(r.records[0]["metadata"].contains("61"));  // no mailbox left behind
  const std::string log = job.log();
  EXPECT_NE(log.find("Remote Op succeeded on PX[px1]. MsgId[7][Match-Array]"), std::string::npos);
  EXPECT_NE(log.find("Call Mode[Remote]"), std::string::npos);
}

TEST_F(ProxyPrepare, ConnectionAndPodProcessingRunOnTheJobsProxy) {
  Job job("proxy-pod");
  addProxy(job);
  job.content["options"] = {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}};
  const std::string host = useNewHost(job, {"fa-a"});
  ASSERT_TRUE(sim().connect("fa-a", host, "pod1::app1"));
  job.content["devices"] = json::array({volume("fa-a", "pod1::app1")});
  StepResult r = job.run("prepare");
  ASSERT_EQ(r.code, 0) << r.output;
  ASSERT_EQ(r.records.size(), 2u);  // the proxy's copy joined the job
  EXPECT_EQ(r.records[0]["metadata"]["6"], "pod1::app1|" + sim().serialOf("fa-a", "pod1::app1"));
  EXPECT_EQ(r.records[0]["device_flags"].get<uint64_t>(), 0xC00000000ULL);
  EXPECT_EQ(r.records[1]["array_id"], hostIdOf("fa-b"));
  EXPECT_EQ(r.records[1]["device_flags"].get<uint64_t>(), 0x408000000ULL);
  for (const json& rec : r.records) EXPECT_EQ(rec["status"], 1);
  const std::string log = job.log();
  EXPECT_NE(log.find("MsgId[10][Connect-Array-PreparePhase]"), std::string::npos);
  EXPECT_NE(log.find("MsgId[11][Process-Pod]"), std::string::npos);
  EXPECT_NE(log.find("Beginning [ProcessForPOD] Mode[Remote]"), std::string::npos);
}

// On the proxy the copy's array is matched there and then: an array whose
// own option names the proxy is not sent on from the proxy itself.
TEST_F(ProxyPrepare, PodProcessingOnTheProxyMatchesArraysWithoutForwardingAgain) {
  Job job("proxy-pod-match");
  addProxy(job);
  job.content["options"] = {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}};
  job.content["array_config"] = {{"fa-a", {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}}},
                                 {"fa-b", {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}}}};
  job.content["array_names"] = {{"fa-b", "west-array"}};  // the display name binds nothing
  const std::string host = useNewHost(job, {"fa-a"});
  ASSERT_TRUE(sim().connect("fa-a", host, "pod1::app1"));
  job.content["devices"] = json::array({volume("fa-a", "pod1::app1")});
  StepResult r = job.run("prepare");
  ASSERT_EQ(r.code, 0) << r.output;
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[1]["array_id"], hostIdOf("fa-b"));
  for (const json& rec : r.records) EXPECT_EQ(rec["status"], 1);
  const std::string log = job.log();
  EXPECT_NE(log.find("MatchMode[3] Call Mode[Remote]"), std::string::npos);
  EXPECT_EQ(log.find("MatchMode[3] Call Mode[Local]"), std::string::npos);
}

}  // namespace
}  // namespace preptest
