// The job file: what a backup host knows about one job before it calls the
// plug-in. JSON with // comments; see README.md beside this file.
#ifndef KXSNAP_JOBFILE_H
#define KXSNAP_JOBFILE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "HostFaults.h"

namespace kxsnap {

// An array registered with the host.
struct JobArray {
  std::string name;
  int hostId = -1;
  std::string address;  // the array-info "arrayId": what the plug-in connects to
  std::string user;
  std::string token;    // the array-info "hostPassword"
  std::string engineName = "Pure Storage FlashArray";
  std::string kind;     // "flasharray" / "flashblade" (informational)
  std::vector<std::string> aliases;
  // getArrayConfigString per key; also the record's snap configuration
  // while a record is bound to the array (it wins over the job's options).
  std::map<std::string, std::string> config;
};

// A machine's initiators.
struct JobInitiators {
  std::vector<std::string> fc;
  std::vector<std::string> iscsi;
};

// A volume of a simulated array.
struct JobVolumeRef {
  std::string array;
  std::string name;
};

// One listed device of "rdm": a text taken as is, or a volume the ESX
// server sees (replaced by the ESX server's description of it).
struct JobRdmEntry {
  std::string text;
  JobVolumeRef volume;
  bool isVolume = false;
};

// The raw-device-mapping details a record answers (getRdmDeviceInfo).
struct JobRdm {
  bool given = false;
  std::string text;                  // "devices" given as one text: the list as is
  std::vector<JobRdmEntry> entries;  // "devices" given as a list
  bool trailingSeparator = true;     // a list: "|" after the last entry too
  std::string esxHost;
};

struct JobDevice {
  std::string source;         // source-device string; empty: taken from "volume"
  std::string volumeArray;    // with volume: a simulated volume seen by the client
  std::string volume;
  uint64_t deviceFlags = 0;
  int clientType = 0;
  std::string hostIdentifier; // e.g. an ESX server identity for VMware sources
  std::map<int, std::string> inquiry;  // held inquiry pages as hex, by page
  JobRdm rdm;
  std::string referenceSnapUUID;  // getReferenceSnapUUID when set
  bool replicationCopy = false;   // the host makes a replication-target copy after prepare
};

// An ESX server the job's VMware sources live on.
struct JobEsx {
  std::string name;
  JobInitiators initiators;
};

struct JobProxy {
  std::string name;
  std::vector<JobArray> arrays;
  std::string simulator;      // arrays.json the proxy registers
  std::map<std::string, int> registry;  // the proxy host's own registry values
};

struct Job {
  std::string path;           // the job file
  std::string folder;         // its folder; relative paths are taken from here
  std::string simulator;      // arrays.json: registers every simulated array
  std::vector<JobArray> arrays;
  std::map<std::string, int> optionInts;          // SMCONFIG_* integers
  std::map<std::string, std::string> optionStrings;
  std::map<std::string, int> registry;            // "SECTION/NAME" -> value
  uint64_t jobFlags = 0;
  bool consistencyGroup = false;                  // isConsistencyGroupSnap of every record
  int groupSnapId = 0;                            // getGroupSnapId
  std::map<int, int> values;                      // getValue ids
  uint64_t operationId = 1;
  int mountId = 1;
  std::string hostName = "kxsnap-host";           // the machine kxsnap plays
  JobInitiators initiators;                       // its initiators (client and mount host)
  int discoveryDelay = 0;  // rescans within a step before a never-seen volume appears
  std::vector<JobDevice> devices;
  std::vector<JobProxy> proxies;
  // The host's own registrations point where nothing listens (their real
  // addresses stay known as aliases): only a proxy can reach the arrays.
  bool unreachableArrays = false;
  JobEsx esx;                                     // name empty: none
  // Per-array configuration strings by array name (simulated arrays too).
  std::map<std::string, std::map<std::string, std::string>> arrayConfig;
  // The names the host database registers arrays under, by array name.
  std::map<std::string, std::string> arrayNames;
  std::vector<HostFault> hostFaults;  // host calls made to fail
};

// Reads a job file; false with *error set on a missing or malformed file.
bool readJobFile(const std::string& path, Job* job, std::string* error);

// Resolves a path given in the job against the job's folder.
std::string jobPath(const Job& job, const std::string& path);

// Adds the arrays of an arrays.json (first user of each) to *arrays,
// numbering host ids after the highest one present. An entry of *arrays
// that names a simulated array becomes that array's registration: the
// simulator gives address, credentials and kind, the entry keeps its
// configuration, aliases and (when given) host id.
bool addSimulatorArrays(const std::string& arraysFile, std::vector<JobArray>* arrays,
                        std::string* caFile, std::string* error);

// The array-info string the host stores for an array.
std::string arrayInfoString(const JobArray& array);

}  // namespace kxsnap

#endif  // KXSNAP_JOBFILE_H
