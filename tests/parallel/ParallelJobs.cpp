/*
 * Builds the job plans and the simulated arrays for the parallel tests. Each plan starts from
 * kxsnap's demo job and gets a host and ids of its own. Each FlashArray volume is recorded twice:
 * in the plan's per-array map, which scenario() turns into array contents, and in the job's device
 * list. jobFile() then turns a plan into the file text, adding the simulator path and aliases,
 * swapping the replication target's name for its simulated address, and routing proxied jobs.
 * parallelArgument() gives the plan's command-line argument.
 */
#include "ParallelJobs.h"

#include "DemoPaths.h"

namespace kxpar {
namespace {

// The full step order used by per-volume and stretched-pod jobs; the replicated group adds
// prepare-remote after prepare, and NFS jobs leave out identify.
const std::vector<std::string> kLifecycle{"prepare",  "snap",  "postsnap", "map",
                                          "identify", "unmap", "recon",    "delete"};

// flashArray registers this same IQN for the host on each array, so the arrays know the job's host
// by its initiator; host "h1-vols-a" gives "iqn.2000-01.com.example:h1-vols-a".
std::string initiator(const std::string& host) { return "iqn.2000-01.com.example:" + host; }

// The demo's job on a host of its own with ids of its own. The registry
// is the process's, so every job keeps the demo's values.
json baseJob(const std::string& host, int number) {
  json job = kxsnap::demoJob();
  // Ids are offset by the plan number, so number 3 gives operation_id 103 and mount_id 203, and
  // distinct numbers keep jobs apart.
  job["operation_id"] = 100 + number;
  job["mount_id"] = 200 + number;
  // Replaces the demo's host as a whole, so the job's host has only this iSCSI initiator.
  job["host"] = {{"name", host}, {"iscsi", {initiator(host)}}};
  return job;
}

JobPlan plan(const std::string& name, int number, std::vector<std::string> steps) {
  // For example, plan("proxy-a", 7, ...) gives the host "h7-proxy-a".
  const std::string host = "h" + std::to_string(number) + "-" + name;
  // Fields follow JobPlan's order (name, steps, job, host, volumes, proxied); the volume map
  // starts empty and the job is not proxied.
  return {name, std::move(steps), baseJob(host, number), host, {}, false};
}

void addVolume(JobPlan* s, const std::string& array, const std::string& volume) {
  // Both lists must grow together: the map feeds the arrays' contents and host connections, and
  // the device entry feeds the job file.
  s->volumes[array].push_back(volume);
  s->job["devices"].push_back({{"volume", {{"array", array}, {"name", volume}}}});
}

JobPlan perVolume(const std::string& name, int number, const std::string& array,
                  int volumes) {
  JobPlan s = plan(name, number, kLifecycle);
  // Volumes are numbered from 1, so perVolume("vols-a", 1, "fa-a", 2) backs up vols-a-v1 and
  // vols-a-v2.
  for (int v = 1; v <= volumes; ++v) addVolume(&s, array, name + "-v" + std::to_string(v));
  return s;
}

// The copies of its devices land on fa-b, whose address the job's
// configuration of fa-a names when the file is written.
JobPlan replicatedGroup(const std::string& name, int number) {
  JobPlan s = plan(name, number, {"prepare", "prepare-remote", "snap", "postsnap", "map",
                                  "identify", "unmap", "recon", "delete"});
  s.job["consistency_group"] = true;
  s.job["group_snap_id"] = 3;
  // For number 3 these are 33 and 3.
  s.job["values"] = {{"1", 30 + number}, {"18", number}};  // names the group
  for (const char* v : {"-g1", "-g2"}) {
    addVolume(&s, "fa-a", name + v);
    // back() is the device entry addVolume just appended.
    s.job["devices"].back()["replication_copy"] = true;
  }
  // Only the array's name is stored here; jobFile() replaces it with the simulated address.
  kxsnap::jobArrayEntry(&s.job, "fa-a")["config"]["SMCONFIG_NAME_REPLICATION_TARGET_MANAGEMENT_IP"] = "fa-b";
  return s;
}

JobPlan nfsShare(const std::string& name, int number, const std::string& fileSystem) {
  JobPlan s = plan(name, number, {"prepare", "snap", "postsnap", "map", "unmap", "recon", "delete"});
  // The device list is replaced by one NFS source and no volumes are added, so this host has no
  // FlashArray volumes but is still listed on both arrays.
  s.job["devices"] = {{{"source", "{type:nfs,lunuuid:" + fileSystem + ",targethostname:127.0.0.1}"}}};
  return s;
}

JobPlan stretchedPod(const std::string& name, int number) {
  JobPlan s = plan(name, number, kLifecycle);
  // The volume lives in pod1, which scenario stretches over fa-a and fa-b, but it is recorded only
  // under fa-a.
  addVolume(&s, "fa-a", "pod1::" + name);
  return s;
}

// Every array request travels to the proxy (jobFile() sends it there).
JobPlan throughProxy(JobPlan s) {
  s.proxied = true;
  return s;
}

json flashArray(const std::string& name, const std::string& id, const std::string& peer,
                const std::vector<JobPlan>& jobs) {
  // Every job's host is added to this array, with an empty volume list when the job has nothing
  // here; the array's volumes are the union of all jobs' volumes on it.
  json volumes = json::array(), hosts = json::array();
  for (const JobPlan& j : jobs) {
    auto mine = j.volumes.find(name);
    json connected = json::array();
    if (mine != j.volumes.end())
      for (const std::string& v : mine->second) {
        volumes.push_back({{"name", v}});
        connected.push_back(v);
      }
    hosts.push_back({{"name", j.host}, {"iqn", {initiator(j.host)}}, {"volumes", connected}});
  }
  return {{"name", name},
          {"kind", "flasharray"},
          {"id", id},
          {"users", {{{"name", "pureuser"}, {"api_token", "token-of-" + name}}}},
          {"ports", {{{"name", "CT0.ETH4"}, {"iqn", "iqn.2010-06.com.purestorage:flasharray." + name}}}},
          {"volumes", volumes},
          {"hosts", hosts},
          {"pods", {{{"name", "pod1"}, {"arrays", {"fa-a", "fa-b"}}}}},
          {"replication_targets", {peer}}};
}

}  // namespace

json scenario(const std::vector<JobPlan>& jobs) {
  json blade = {{"name", "fb"},
                {"kind", "flashblade"},
                {"id", "c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e03"},
                {"users", {{{"name", "pureuser"}, {"api_token", "token-of-fb"}}}},
                {"file_systems", {{{"name", "fs1"}, {"nfs", true}}, {{"name", "fs2"}, {"nfs", true}}}},
                {"network_interfaces",
                 {{{"name", "nfs1"}, {"address", "127.0.0.1"}, {"services", {"data"}}}}}};
  // fa-a and fa-b are each other's replication peer.
  return {{"arrays",
           {flashArray("fa-a", "a1a1a1a1-0000-4000-8000-0000000000aa", "fa-b", jobs),
            flashArray("fa-b", "b2b2b2b2-0000-4000-8000-0000000000bb", "fa-a", jobs), blade}}};
}

std::vector<JobPlan> mixedJobs() {
  return {perVolume("vols-a", 1, "fa-a", 2),
          perVolume("vols-b", 2, "fa-b", 1),
          replicatedGroup("group", 3),
          nfsShare("nfs-1", 4, "fs1"),
          nfsShare("nfs-2", 5, "fs2"),
          stretchedPod("pod", 6),
          throughProxy(perVolume("proxy-a", 7, "fa-a", 1)),
          throughProxy(perVolume("proxy-b", 8, "fa-b", 2))};
}

std::vector<JobPlan> volumeJobs(int count, int devicesPerJob) {
  std::vector<JobPlan> out;
  for (int i = 1; i <= count; ++i)
    out.push_back(perVolume("bulk" + std::to_string(i), i, i % 2 ? "fa-a" : "fa-b", devicesPerJob));
  return out;
}

json jobFile(const JobPlan& plan, const std::string& arraysFile, const kxsnap::SimArrays& sim,
             const std::map<std::string, std::vector<std::string>>& aliases) {
  // Works on a copy, so the plan itself is never changed and can be written again for a later run.
  json job = plan.job;
  job["simulator"] = arraysFile;
  for (const auto& [name, list] : aliases) kxsnap::jobArrayEntry(&job, name)["aliases"] = list;
  // A replication target is named by its address.
  for (json& a : job["arrays"]) {
    auto target = a["config"].find("SMCONFIG_NAME_REPLICATION_TARGET_MANAGEMENT_IP");
    if (target == a["config"].end()) continue;
    for (const kxsnap::SimArray& s : sim.arrays)
      if (s.name == target->get<std::string>()) *target = s.address;
  }
  if (plan.proxied) {
    kxsnap::sendThroughProxy(sim, &job);
    // The first proxy reads the same arrays file, so the proxy and the mount host act on one set
    // of simulated arrays.
    job["proxies"][0]["simulator"] = arraysFile;
  }
  return job;
}

std::string parallelArgument(const std::string& folder, const JobPlan& plan) {
  std::string arg = folder + "/" + plan.name + ".json:";
  // Folder "/t" and plan "nfs-1" with steps prepare and snap give "/t/nfs-1.json:prepare,snap".
  for (size_t i = 0; i < plan.steps.size(); ++i) arg += (i ? "," : "") + plan.steps[i];
  return arg;
}

}  // namespace kxpar
