// Replication preparation, and a replicated consistency-group job through
// its whole lifecycle, end to end.
#include <algorithm>
#include <regex>

#include "../support/RestFamily.h"
#include "LifecycleFixture.h"

namespace kxlife {
namespace {

// Bit in a record's device_flags that marks it as a replication-target copy of another record;
// sourcesAndCopies sets it, together with copy_of naming the source record's index.
constexpr uint64_t kCopy = 0x1000000;
// Bit in device_flags that prepare-remote sets on each record it binds to the target array;
// AnUpToDateGroupIsLeftAlone checks it together with array_id 2.
constexpr uint64_t kTargetBound = 0x8000000;
// Per-array config key that names the replication target. writeJob sets it to an address, or to an
// alias the job declares; an array missing from the map gets no such key at all.
const char kTargetKey[] = "SMCONFIG_NAME_REPLICATION_TARGET_MANAGEMENT_IP";

// Three arrays: fa-a may replicate to fa-b and fa-c, fa-c may replicate to fa-b, and fa-b only
// receives. The tests bind fa-a's records as id 1 and fa-c's as id 3, and expect fa-b's id 2 after
// rebinding. Every test works on KX-2A-17, the default group of baseJob's deployment.
class PrepareRemote : public LifecycleTest {
 protected:
  void SetUp() override {
    startSim({flashArray("fa-a", "a1a1a1a1-0000-4000-8000-0000000000aa", {"vol1", "vol2", "vol3"},
                         {"fa-b", "fa-c"}),
              flashArray("fa-b", "b2b2b2b2-0000-4000-8000-0000000000bb", {"web1"}),
              flashArray("fa-c", "c3c3c3c3-0000-4000-8000-0000000000cc", {"volc1"}, {"fa-b"})});
  }
  // A consistency-group job whose arrays replicate to the target given per
  // array name ("" leaves the array without the option).
  void writeJob(const std::map<std::string, std::string>& targets, json more = json::array(),
                const json& hostFaults = json()) {
    // The extra array entries in more come first, and the target entries follow in the map's key
    // order. For example, {fa-a, fa-c} gives fa-a's entry before fa-c's. host_faults is only set
    // when given, so a job without faults carries no such key.
    json job = baseJob();
    job["consistency_group"] = true;
    if (!hostFaults.is_null()) job["host_faults"] = hostFaults;
    job["arrays"] = more;
    for (const auto& [name, target] : targets)
      job["arrays"].push_back({{"name", name}, {"config", {{kTargetKey, target}}}});
    job_.write(job, &sim_);
  }
  // A prepared record whose metadata type 82 is a copy of its type 6 text "volume|serial". The
  // replication records here carry both keys.
  json record(int arrayId, const std::string& array, const std::string& volume) const {
    json r = prepared(arrayId, array, volume);
    r["metadata"]["82"] = metadata(r, 6);
    return r;
  }
  // Creates KX-2A-17 on fa-a with these volumes and fa-b as its target, through the administrator
  // path. With allowed, fa-b also accepts it as "fa-a:KX-2A-17". Clearing the request logs of all
  // three arrays afterwards makes groupChanges and requests() count only what kxsnap sends later.
  void existingGroup(const std::vector<std::string>& volumes, bool allowed) {
    ASSERT_EQ(sim_.rest("fa-a", "POST", "pgroup/KX-2A-17",
                        {{"vollist", volumes}, {"targetlist", {"fa-b"}}}),
              200);
    if (allowed) {
      ASSERT_EQ(sim_.rest("fa-b", "PUT", "pgroup/fa-a:KX-2A-17", {{"allowed", true}}), 200);
    }
    for (const char* a : {"fa-a", "fa-b", "fa-c"}) sim_.clearRequests(a);
  }
  // vol1 and vol2 of fa-a, then a replication-target copy of each, as a
  // host keeps them after preparation.
  json sourcesAndCopies() const {
    // Records 0 and 1 are the sources. The loop appends records 2 and 3, each a clone of source i
    // with kCopy set and copy_of = i, so record 2 copies record 0 and record 3 copies record 1.
    json records = {record(1, "fa-a", "vol1"), record(1, "fa-a", "vol2")};
    for (int i = 0; i < 2; ++i) {
      json copy = records[i];
      copy["device_flags"] = kCopy;
      copy["copy_of"] = i;
      records.push_back(copy);
    }
    return records;
  }
  // Requests that change groups on the array.
  size_t groupChanges(const std::string& array) const {
    // Only changing requests count, and reads never do. On REST 2.x that means every POST, PATCH
    // and DELETE whose path matches "/protection-groups", member requests under
    // /protection-groups/volumes included. On 1.4 it means POST and PUT matching "pgroup".
    if (kxtest::rest2Family()) {
      size_t n = 0;
      for (const char* method : {"POST", "PATCH", "DELETE"})
        n += sim_.requestsMatching(array, method, "/protection-groups").size();
      return n;
    }
    return sim_.requestsMatching(array, "POST", "pgroup").size() +
           sim_.requestsMatching(array, "PUT", "pgroup").size();
  }
  // The management address the simulator reports for the array; it is what a job's target key must
  // hold to name that array directly.
  std::string address(const std::string& array) const { return sim_.array(array).address; }
};

// No array carries the target key. The step exits 1 and every record ends with status 2, while the
// error code and message are checked on record 0 only. fa-a receives no group change.
TEST_F(PrepareRemote, AnArrayWithoutATargetFailsEveryRecord) {
  writeJob({});
  job_.writeRecords({record(1, "fa-a", "vol1"), record(1, "fa-a", "vol2")});
  Outcome r = job_.step("prepare-remote");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(job_.record(0)["error_code"], 62008);
  EXPECT_EQ(text(job_.record(0), "error_message"),
            "Target array for replication is empty of Array[" + address("fa-a") +
                "]. Please configure the target array using Snap Configuration in Array Management.");
  for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], 2);
  EXPECT_EQ(groupChanges("fa-a"), 0u);
}

TEST_F(PrepareRemote, ATargetTheHostDoesNotKnowChangesNothing) {
  writeJob({{"fa-a", "192.0.2.10"}});
  job_.writeRecords({record(1, "fa-a", "vol1"), record(1, "fa-a", "vol2")});
  Outcome r = job_.step("prepare-remote");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(text(job_.record(0), "error_message"),
            "Failed to get the target array [192.0.2.10] details. Please ensure that the target "
            "array is added in Array Management.");
  for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], 2);
  EXPECT_EQ(groupChanges("fa-a"), 0u);
  EXPECT_TRUE(sim_.find("fa-a", "pgroups", "KX-2A-17").is_null());
  EXPECT_TRUE(sim_.requests("fa-b").empty());
}

// The group already holds exactly the job's volumes and is allowed on fa-b. Neither array gets a
// group change, yet each record is rebound to fa-b (array_id 2 and the kTargetBound bit).
TEST_F(PrepareRemote, AnUpToDateGroupIsLeftAlone) {
  existingGroup({"vol1", "vol2"}, true);
  writeJob({{"fa-a", address("fa-b")}});
  job_.writeRecords({record(1, "fa-a", "vol1"), record(1, "fa-a", "vol2")});
  Outcome r = job_.step("prepare-remote");
  ASSERT_EQ(r.code, 0) << r.output;
  for (const json& rec : job_.records()) {
    EXPECT_EQ(rec["status"], 1);
    EXPECT_EQ(rec["array_id"], 2) << "bound to the target";
    EXPECT_NE(rec["device_flags"].get<uint64_t>() & kTargetBound, 0u);
  }
  // After rebinding, record 1's type 6 metadata still names vol2 and its serial on the source
  // array fa-a.
  EXPECT_EQ(metadata(job_.record(1), 6), "vol2|" + sim_.serial("fa-a", "vol2"));
  EXPECT_EQ(groupChanges("fa-a"), 0u);
  EXPECT_EQ(groupChanges("fa-b"), 0u);
}

// The host refuses to store the second record's metadata: the record says
// why, and no record ends prepared with nothing stored.
TEST_F(PrepareRemote, ARefusedMetadataWriteFailsThePreparation) {
  // The host fault refuses the setMetadata call for type 6 on record index 1 during
  // prepare-remote. Record 0's write succeeded, yet both records end with status 2.
  writeJob({{"fa-a", address("fa-b")}}, json::array(),
           {{{"call", "setMetadata"}, {"type", 6}, {"records", {1}}, {"step", "prepare-remote"}}});
  job_.writeRecords({record(1, "fa-a", "vol1"), record(1, "fa-a", "vol2")});
  Outcome r = job_.step("prepare-remote");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(job_.record(1)["error_code"], 62008);
  EXPECT_EQ(text(job_.record(1), "error_message"),
            "Failed to set Snap UUID Metadata as-[vol2|" + sim_.serial("fa-a", "vol2") + "]");
  for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], 2);
}

// An existing group replicates to the configured target: one without
// targets gets it (allowed there); one that replicates only to other
// arrays is refused and left as it is.
TEST_F(PrepareRemote, AnExistingGroupsTargetsAreCheckedAgainstTheConfiguredTarget) {
  // Each case holds the existing group's target list before the run, the expected exit code, and
  // the group's target list afterwards. With no targets, fa-b is added and allowed. With only
  // fa-c, the run is refused and the group is unchanged. With fa-c and fa-b, fa-b becomes allowed
  // and fa-c stays not allowed.
  const struct {
    std::vector<std::string> targets;  // of the existing group
    int result;
    json expected;  // the group's targets afterwards
  } cases[] = {
      {{}, 0, {{{"name", "fa-b"}, {"allowed", true}}}},
      {{"fa-c"}, 1, {{{"name", "fa-c"}, {"allowed", false}}}},
      {{"fa-c", "fa-b"},
       0,
       {{{"name", "fa-c"}, {"allowed", false}}, {{"name", "fa-b"}, {"allowed", true}}}},
  };
  for (const auto& c : cases) {
    const std::string label = json(c.targets).dump();
    // Destroys, then eradicates, the group left by the previous case. The results are not checked
    // because the first case starts with no group.
    sim_.rest("fa-a", "DELETE", "pgroup/KX-2A-17");
    sim_.rest("fa-a", "DELETE", "pgroup/KX-2A-17?eradicate=true");
    ASSERT_EQ(sim_.rest("fa-a", "POST", "pgroup/KX-2A-17",
                        {{"vollist", {"vol1"}}, {"targetlist", c.targets}}),
              200) << label;
    // Clears the logs so that, for a refused case, groupChanges sees only kxsnap's requests and
    // not the POST just made.
    for (const char* a : {"fa-a", "fa-b", "fa-c"}) sim_.clearRequests(a);
    // The job and records are rewritten for each case because the previous run changed their
    // status and array_id.
    writeJob({{"fa-a", address("fa-b")}});
    job_.writeRecords({record(1, "fa-a", "vol1"), record(1, "fa-a", "vol2")});
    Outcome r = job_.step("prepare-remote");
    EXPECT_EQ(r.code, c.result) << label << r.output;
    const json group = sim_.find("fa-a", "pgroups", "KX-2A-17");
    EXPECT_EQ(group["targets"], c.expected) << label;
    for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], c.result == 0 ? 1 : 2) << label;
    // On success the missing vol2 has been added. On refusal no group change was sent, and the
    // message must begin with this text: rfind(..., 0) == 0 is a prefix test.
    if (c.result == 0) {
      EXPECT_EQ(group["volumes"], json({"vol1", "vol2"})) << label;
      continue;
    }
    EXPECT_EQ(groupChanges("fa-a"), 0u) << label;
    EXPECT_EQ(job_.record(0)["error_code"], 62008) << label;
    EXPECT_EQ(text(job_.record(0), "error_message").rfind(
                  "Protection group [KX-2A-17] on Array[" + address("fa-a") +
                      "] replicates to [fa-c], not to the replication target [fa-b]", 0),
              0u) << text(job_.record(0), "error_message");
  }
}

// The group holds vol1 and vol3, and the job wants vol1 and vol2, so vol2 must be added and vol3
// removed. On 1.4, the single PUT carries both lists, and its body is compared as exact text, so
// field order and spacing matter.
TEST_F(PrepareRemote, AGroupWithAnExtraAndAMissingVolumeIsUpdatedInOneRequest) {
  existingGroup({"vol1", "vol3"}, true);
  writeJob({{"fa-a", address("fa-b")}});
  job_.writeRecords({record(1, "fa-a", "vol1"), record(1, "fa-a", "vol2")});
  Outcome r = job_.step("prepare-remote");
  ASSERT_EQ(r.code, 0) << r.output;
  if (kxtest::rest2Family()) {
    // REST 2.x keeps members in their own collection: one request adds,
    // one removes.
    const char* members = "^/api/2\\.26/protection-groups/volumes\\?group_names=KX-2A-17&member_names=";
    EXPECT_EQ(sim_.requestsMatching("fa-a", "POST", std::string(members) + "vol2$").size(), 1u);
    EXPECT_EQ(sim_.requestsMatching("fa-a", "DELETE", std::string(members) + "vol3$").size(), 1u);
    EXPECT_EQ(groupChanges("fa-a"), 2u);
  } else {
    const auto updates = sim_.requestsMatching("fa-a", "PUT", "^/api/1\\.4/pgroup/KX-2A-17$");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["body"],
              "{ \"addvollist\" : [ \"vol2\" ], \"remvollist\" : [ \"vol3\" ]}");
    EXPECT_EQ(groupChanges("fa-a"), 1u);
  }
  // Under either REST family the group ends holding exactly the job's volumes, so the extra vol3
  // is removed.
  EXPECT_EQ(sim_.find("fa-a", "pgroups", "KX-2A-17")["volumes"], json({"vol1", "vol2"}));
}

// fa-c's target "fa-b.example" is declared as an alias on the job's extra fa-b entry, so it
// resolves to fa-b. Each source array gets its own KX-2A-17 holding only its own volume.
TEST_F(PrepareRemote, TwoArraysGetOneGroupEachInAscendingId) {
  // fa-c names its target by an alias the job gives fa-b.
  writeJob({{"fa-a", address("fa-b")}, {"fa-c", "fa-b.example"}},
           {{{"name", "fa-b"}, {"aliases", {"fa-b.example"}}}});
  // Records are listed with fa-c (id 3) first; the allow order checked below comes from ascending
  // ids, not from record order.
  job_.writeRecords({record(3, "fa-c", "volc1"), record(1, "fa-a", "vol1")});
  Outcome r = job_.step("prepare-remote");
  ASSERT_EQ(r.code, 0) << r.output;
  const struct {
    const char* array;
    const char* volume;
  } groups[] = {{"fa-a", "vol1"}, {"fa-c", "volc1"}};
  for (const auto& g : groups) {
    const json group = sim_.find(g.array, "pgroups", "KX-2A-17");
    ASSERT_FALSE(group.is_null()) << g.array;
    EXPECT_EQ(group["volumes"], json({g.volume}));
    EXPECT_EQ(group["targets"], json({{{"name", "fa-b"}, {"allowed", true}}})) << g.array;
  }
  const kxtest::Wire allowA = kxtest::groupAllow("fa-a:KX-2A-17");
  const kxtest::Wire allowC = kxtest::groupAllow("fa-c:KX-2A-17");
  // An empty path pattern takes every fa-b request of the allow method. Exactly two are expected:
  // first fa-a's group (id 1), then fa-c's (id 3).
  const auto allows = sim_.requestsMatching("fa-b", allowA.method, "");
  ASSERT_EQ(allows.size(), 2u);
  EXPECT_TRUE(std::regex_search(allows[0]["target"].get<std::string>(), std::regex(allowA.path)));
  EXPECT_TRUE(std::regex_search(allows[1]["target"].get<std::string>(), std::regex(allowC.path)));
  // Records from both source arrays are rebound to fa-b's id 2.
  for (const json& rec : job_.records()) EXPECT_EQ(rec["array_id"], 2);
}

// A 200 whose body is not the group changed nothing on the array: the call
// fails instead of reporting the records prepared.
struct UnreadGroupAnswer {
  // The array that receives the failing change request. When the group does not exist, this is
  // fa-b's allow of the new group; when it exists, it is fa-a's volume-list change, because the
  // group holds vol1 and the job adds vol2.
  const char* array;     // where the change is asked
  const char* group;     // the group changed there
  bool groupExists;      // an existing group, missing a job volume: its volumes change
  const char* message;   // the error's beginning
  kxtest::Wire change() const {
    return groupExists ? kxtest::groupVolumesChange(group) : kxtest::groupAllow(group);
  }
};
// Lets gtest print the parameter as "array group" in failure messages.
void PrintTo(const UnreadGroupAnswer& c, std::ostream* os) { *os << c.array << " " << c.group; }

class PrepareRemoteUnreadAnswer : public PrepareRemote,
                                  public ::testing::WithParamInterface<UnreadGroupAnswer> {};

// For each answer kind, "garbage" and "empty", a fault makes the change request return it. The
// step must exit 1, set status 2 on every record, and begin its error with c.message.
TEST_P(PrepareRemoteUnreadAnswer, FailsEveryRecord) {
  const UnreadGroupAnswer& c = GetParam();
  if (c.groupExists) existingGroup({"vol1"}, true);
  writeJob({{"fa-a", address("fa-b")}});
  job_.writeRecords({record(1, "fa-a", "vol1"), record(1, "fa-a", "vol2")});
  for (const char* action : {"garbage", "empty"}) {
    const kxtest::Wire change = c.change();
    ASSERT_TRUE(sim_.fault(c.array, {{"method", change.method}, {"path", change.path},
                                     {"action", action}}));
    Outcome r = job_.step("prepare-remote");
    EXPECT_EQ(r.code, 1) << action << r.output;
    EXPECT_EQ(job_.record(0)["error_code"], 62008) << action;
    EXPECT_EQ(text(job_.record(0), "error_message").rfind(c.message, 0), 0u)
        << action << ": " << text(job_.record(0), "error_message");
    for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], 2) << action;
    // Clearing the fault and rewriting the records lets the second action start from prepared
    // records again, since the failed run left them with status 2.
    sim_.clearFaults(c.array);
    job_.writeRecords({record(1, "fa-a", "vol1"), record(1, "fa-a", "vol2")});
  }
}

// The name lambda turns the two cases into the test names "Allow" and "VolumeList".
INSTANTIATE_TEST_SUITE_P(
    Changes, PrepareRemoteUnreadAnswer,
    ::testing::Values(UnreadGroupAnswer{"fa-b", "fa-a:KX-2A-17", false,
                                        "Error in updating protection group. Err["},
                      UnreadGroupAnswer{"fa-a", "KX-2A-17", true,
                                        "Error in updating volume list for protection group. Err["}),
    [](const auto& info) { return info.param.groupExists ? "VolumeList" : "Allow"; });

// A clone of a replicated snapshot is made from the target's replica
// volume ("fa-a:vol1" on fa-b): unmap and delete still find it as the
// copy's clone and remove it.
TEST_F(PrepareRemote, ClonesOfReplicatedSnapshotsAreRemovedByUnmapAndDelete) {
  json job = baseJob();
  job["consistency_group"] = true;
  job["arrays"] = json::array({{{"name", "fa-a"}, {"config", {{kTargetKey, address("fa-b")}}}}});
  job["host"] = {{"name", kBackupHost}, {"iscsi", {kBackupInitiator}}};
  job_.write(job, &sim_);
  job_.writeRecords(sourcesAndCopies());
  // Runs three steps in one kxsnap call. Afterwards the copy records 2 and 3 carry the replica
  // snapshot on fa-b as their snap_uuid.
  ASSERT_EQ(job_.kxsnap("lifecycle JOB --steps prepare-remote,snap,postsnap").code, 0);
  std::vector<std::string> clones;
  for (size_t i : {2, 3}) {
    const json rec = job_.record(i);
    const std::string meta = metadata(rec, 6);  // vol|serial|snapSerial|group
    // a is the index just past the second '|', so the substring up to the next '|' is the snapshot
    // serial. For example, "vol1|S|X|fa-a:g" gives the clone name "KX_X".
    const size_t a = meta.find('|', meta.find('|') + 1) + 1;
    clones.push_back("KX_" + meta.substr(a, meta.find('|', a) - a));
    // Each clone is made on fa-b from the copy record's replica snapshot, as an administrator
    // would make it.
    ASSERT_EQ(sim_.rest("fa-b", "POST", "volume/" + clones.back(),
                        {{"source", text(rec, "snap_uuid")}}),
              200);
  }
  // Unmapping record 2 alone moves it to status 14 and removes only its clone; record 3's clone
  // stays until the later delete.
  Outcome r = job_.step("unmap", "--records 2");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(job_.record(2)["status"], 14);
  EXPECT_TRUE(sim_.find("fa-b", "volumes", clones[0]).is_null()) << clones[0];
  EXPECT_FALSE(sim_.find("fa-b", "volumes", clones[1]).is_null());

  r = job_.step("delete");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(sim_.find("fa-b", "volumes", clones[1]).is_null()) << clones[1];
}

// Sources and their replication-target copies, as a host keeps them after
// preparation, through the rest of the lifecycle in one kxsnap command;
// through a proxy, the host reaching no array itself, with the same records.
class ReplicatedLifecycle : public PrepareRemote, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplicatedLifecycle, AGroupJobRunsItsLifecycle) {
  // In the proxied run, each array's config and the job options name px1, and unreachable_arrays
  // keeps the host off the arrays. px1 uses the same simulator file and array list. Both runs
  // start from the same records.
  const bool proxied = GetParam();
  json arrays = json::array({{{"name", "fa-a"}, {"config", {{kTargetKey, address("fa-b")}}}}});
  json job = baseJob();
  job["consistency_group"] = true;
  job["arrays"] = arrays;
  if (proxied) {
    for (json& a : job["arrays"]) a["config"]["SMCONFIG_NAME_REMOTE_SNAP_PX"] = "px1";
    job["options"] = {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}};
    job["unreachable_arrays"] = true;
    job["proxies"] = {{{"name", "px1"}, {"simulator", sim_.arraysFile()}, {"arrays", arrays}}};
  }
  job_.write(job, &sim_);
  job_.writeRecords(sourcesAndCopies());
  Outcome r = job_.kxsnap("--record-sleeps --json lifecycle JOB --steps "
                          "prepare-remote,snap,postsnap,recon");
  ASSERT_EQ(r.code, 0) << r.output;
  const json records = job_.records();
  const std::string uuid = text(records[0], "snap_uuid");
  // The snap_uuid of source record 0 is the group snapshot name plus ".vol1". Cutting at the last
  // '.' turns "G.vol1" into "G", and its replica on fa-b is "fa-a:G".
  const std::string group = uuid.substr(0, uuid.rfind('.'));
  EXPECT_FALSE(sim_.find("fa-a", "pgroup_snapshots", group).is_null());
  EXPECT_FALSE(sim_.find("fa-b", "pgroup_snapshots", "fa-a:" + group).is_null());
  // After recon, all four records have status 5; the sources stay on fa-a (id 1) and the copies on
  // fa-b (id 2).
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i]["status"], 5) << i;
    EXPECT_EQ(records[i]["array_id"], i < 2 ? 1 : 2) << i;
  }
  EXPECT_EQ(text(records[3], "snap_uuid"), "fa-a:" + group + ".vol2");
  const json onTarget = sim_.find("fa-b", "snapshots", "fa-a:" + group + ".vol2");
  // The copy's type 6 metadata is the source volume, its serial on fa-a, the replica's serial on
  // fa-b, and the replica group name.
  EXPECT_EQ(metadata(records[3], 6), "vol2|" + sim_.serial("fa-a", "vol2") + "|" +
                                         onTarget.value("serial", "") + "|fa-a:" + group);

  r = job_.step("delete");
  ASSERT_EQ(r.code, 0) << r.output;
  for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], 20);
  EXPECT_TRUE(sim_.find("fa-a", "pgroup_snapshots", group).is_null());
  EXPECT_TRUE(sim_.find("fa-b", "pgroup_snapshots", "fa-a:" + group).is_null());
  // Only the proxied run must log that each step was served by px1 with status 0. The bracketed
  // text is matched as kxsnap logs it.
  if (proxied) {
    const std::string log = job_.log();
    for (const char* served : {"[2][Prepare-Remote]", "[3][Snap]", "[4][Post-Snap]", "[1][Recon]",
                               "[5][Delete]"})
      EXPECT_NE(log.find(std::string("Remote PX Msg-Id ") + served + " completed with status [0]"),
                std::string::npos)
          << served;
  }
}

// The Bool parameter selects the run: false is "Local", true is "Proxied".
INSTANTIATE_TEST_SUITE_P(LocallyAndThroughAProxy, ReplicatedLifecycle, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Proxied" : "Local"; });

}  // namespace
}  // namespace kxlife
