// The jobs `kxsnap demo` runs against the simulator's demo scenario: each a
// path through the plug-in that a backup host takes (per-volume snapshots,
// a replicated consistency group, an NFS share, a stretched-pod device, a
// volume of an array that serves REST 2.x only).
#ifndef KXSNAP_DEMOPATHS_H
#define KXSNAP_DEMOPATHS_H

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Simulator.h"

namespace kxsnap {

// The host the demo plays and the array whose volumes it backs up.
constexpr const char* kDemoHost = "backup01";
constexpr const char* kDemoArray = "fa-east";
constexpr const char* kDemoProxy = "px1";

struct DemoPath {
  std::string name;                  // short key: its job file and JSON "path"
  std::string title;                 // one line for the reader
  std::vector<std::string> connect;  // kDemoArray volumes an admin connects to kDemoHost first
  std::vector<std::string> steps;
  nlohmann::json job;  // relative to the demo folder
};

// Array name -> the identities the host's admin registered for it (its
// target ports), so that a device mounted from any array is recognised.
using ArrayAliases = std::map<std::string, std::vector<std::string>>;

// What every demo job has: the simulator (sim/arrays.json), operation and
// mount ids, the demo host and its initiators, registry values and mount
// retry options; no devices.
nlohmann::json demoJob();

// The entry for the array in a job's "arrays", made when missing.
nlohmann::json& jobArrayEntry(nlohmann::json* job, const std::string& name);

// Sends every array request of the job through kDemoProxy, the host
// reaching no array itself; the proxy registers the simulator's arrays
// with the job's array configuration and registry values.
void sendThroughProxy(const SimArrays& sim, nlohmann::json* job);

// The paths in the order the demo runs them. sim gives the arrays'
// addresses (the replication target is named by it); viaProxy sends every
// array request of every path through kDemoProxy, the host reaching none.
std::vector<DemoPath> demoPaths(const SimArrays& sim, const ArrayAliases& aliases, bool viaProxy);

}  // namespace kxsnap

#endif  // KXSNAP_DEMOPATHS_H
