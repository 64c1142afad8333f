#include "DemoPaths.h"

#include "Steps.h"

namespace kxsnap {

using nlohmann::json;

json demoJob() {
  return {{"simulator", "sim/arrays.json"},
          {"operation_id", 7},
          {"mount_id", 3},
          {"host",
           {{"name", kDemoHost},
            {"fc", {"10:00:00:00:c9:a0:00:01"}},
            {"iscsi", {"iqn.1994-05.com.redhat:backup01"}}}},
          {"registry",
           {{"~Ferrowin/nPureStorPostSnapRetryCount", 3},
            {"~Ferrowin/nPureStorPostSnapRetryInterval", 1}}},
          {"options",
           {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 2}, {"SMCONFIG_NAME_MOUNT_RETRY_INTERVAL_IN_SEC", 1}}},
          {"devices", json::array()}};
}

namespace {

json volume(const std::string& name) { return {{"volume", {{"array", kDemoArray}, {"name", name}}}}; }

const SimArray* arrayNamed(const SimArrays& sim, const std::string& name) {
  for (const SimArray& a : sim.arrays)
    if (a.name == name) return &a;
  return nullptr;
}

DemoPath volumes() {
  DemoPath p{"volumes", "per-volume snapshots of db01 and db02 on fa-east", {"db01", "db02"},
             lifecycleSteps(), demoJob()};
  p.job["devices"] = {volume("db01"), volume("db02")};
  return p;
}

// The host copies each replicated device after prepare; prepare-remote
// binds the copies to fa-west, where the group's snapshot lands too.
DemoPath replicatedGroup(const SimArrays& sim) {
  DemoPath p{"group",
             "a consistency group of db01 and db02, replicated to fa-west",
             {},
             {"prepare", "prepare-remote", "snap", "postsnap", "map", "identify", "unmap", "recon", "delete"},
             demoJob()};
  p.job["consistency_group"] = true;
  p.job["group_snap_id"] = 3;
  // The group is named from the deployment number and the subclient id.
  p.job["values"] = {{"1", 17}, {"18", 2}};
  for (const char* v : {"db01", "db02"}) {
    json d = volume(v);
    d["replication_copy"] = true;
    p.job["devices"].push_back(d);
  }
  const SimArray* target = arrayNamed(sim, "fa-west");
  jobArrayEntry(&p.job, kDemoArray)["config"]["SMCONFIG_NAME_REPLICATION_TARGET_MANAGEMENT_IP"] =
      target ? target->address : std::string();
  return p;
}

// A share has no SCSI device to identify after the mount.
DemoPath nfsShare() {
  DemoPath p{"nfs",
             "the NFS file system fs01 on fb-main",
             {},
             {"prepare", "snap", "postsnap", "map", "unmap", "recon", "delete"},
             demoJob()};
  p.job["devices"] = {{{"source", "{type:nfs,lunuuid:fs01,targethostname:127.0.0.1}"}}};
  return p;
}

// pod1 is stretched over fa-east and fa-west: prepare gives the device a
// second record on fa-west, and every step then works on both.
DemoPath stretchedPod() {
  DemoPath p{"pod", "pod1::app01, in a pod stretched over fa-east and fa-west", {"pod1::app01"},
             lifecycleSteps(), demoJob()};
  p.job["devices"] = {volume("pod1::app01")};
  return p;
}

// fa-next announces REST 2.x only (no 1.x): the plug-in serves it over 2.x
// with the same steps and records. Its volume is connected to the host from
// the start.
DemoPath rest2Only() {
  DemoPath p{"rest2", "per-volume snapshots of app02 on fa-next, an array serving REST 2.x only",
             {}, lifecycleSteps(), demoJob()};
  p.job["devices"] = {{{"volume", {{"array", "fa-next"}, {"name", "app02"}}}}};
  return p;
}

}  // namespace

json& jobArrayEntry(json* job, const std::string& name) {
  json& arrays = (*job)["arrays"];
  if (!arrays.is_array()) arrays = json::array();
  for (json& a : arrays)
    if (a.value("name", "") == name) return a;
  arrays.push_back({{"name", name}, {"config", json::object()}});
  return arrays.back();
}

// Through a proxy the host reaches no array itself: every step and every
// array match travels to the proxy, which registers the same arrays.
void sendThroughProxy(const SimArrays& sim, json* job) {
  for (const SimArray& a : sim.arrays)
    jobArrayEntry(job, a.name)["config"]["SMCONFIG_NAME_REMOTE_SNAP_PX"] = kDemoProxy;
  (*job)["options"]["SMCONFIG_NAME_REMOTE_SNAP_PX"] = kDemoProxy;
  (*job)["unreachable_arrays"] = true;
  // The proxy host is set up like the backup host: the same array
  // configuration and registry values.
  (*job)["proxies"] = {{{"name", kDemoProxy},
                        {"simulator", "sim/arrays.json"},
                        {"arrays", (*job)["arrays"]},
                        {"registry", (*job)["registry"]}}};
}

std::vector<DemoPath> demoPaths(const SimArrays& sim, const ArrayAliases& aliases, bool viaProxy) {
  std::vector<DemoPath> paths{volumes(), replicatedGroup(sim), nfsShare(), stretchedPod(),
                              rest2Only()};
  for (DemoPath& p : paths) {
    for (const auto& [name, list] : aliases) jobArrayEntry(&p.job, name)["aliases"] = list;
    if (viaProxy) sendThroughProxy(sim, &p.job);
  }
  return paths;
}

}  // namespace kxsnap
