/*
 * Sets up and drives the model host for one job. setUp registers the arrays (the job's own or a
 * proxy's, with the simulator's arrays added), sets the job's initiators, and builds the San and
 * an optional EsxServer. It then either restores saved records or makes one record per job device.
 * Records made through newRecord bind array identities with bind and can look up other records'
 * snapUUID by index. A step runs as beginStep, then flushRecordLogs, then stepOutcome.
 * snapshotState captures what a later run restores: the records without their logs, the arrays'
 * aliases and the SAN's device naming.
 */
#include "Host.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "Esx.h"
#include "HostLog.h"
#include "RecordLog.h"
#include "JobRecord.h"
#include "RecordSetup.h"
#include "San.h"
#include "SnapOptions.h"

namespace kxsnap {
namespace {

std::vector<std::string> splitBars(const std::string& identity) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t bar = identity.find('|', start);
    // Every '|' splits, and empty fields are kept: "a||b" gives {"a", "", "b"}, and "" gives {""}.
    // The result is never empty, so bind may take front().
    out.push_back(identity.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

// A device given by its volume names a registered array.
bool checkDeviceVolume(const Job& job, const std::vector<JobArray>& arrays, size_t i,
                       std::string* error) {
  const JobDevice& d = job.devices[i];
  const std::string member = job.path + ": devices[" + std::to_string(i) + "]";
  // The comma operator sets the message and returns false in one statement.
  if (d.volumeArray.empty()) return *error = member + ": needs a source or a volume", false;
  for (const JobArray& a : arrays)
    if (a.name == d.volumeArray) return true;
  return *error = member + ".volume.array: unknown array " + d.volumeArray, false;
}

}  // namespace

Host::Host() = default;
Host::~Host() = default;

std::unique_ptr<kxhost::ModelSnapInfo> Host::newRecord() {
  auto record = std::make_unique<JobRecord>(&arrays(), [this](int index) {
    const auto& all = jobRecords();
    // Negative or out-of-range indexes yield "" instead of a record's UUID.
    return index >= 0 && static_cast<size_t>(index) < all.size() ? all[index]->state().snapUUID
                                                                  : std::string();
  });
  record->setBinder([this](kxhost::ModelSnapInfo&, const std::string& identity) {
    return bind(identity);
  });
  return record;
}

// The first field names the array (its name, address or an alias); the
// further fields are kept as aliases for later binds.
int Host::bind(const std::string& identity) {
  std::vector<std::string> fields = splitBars(identity);
  kxhost::ArrayEntry* array = arrays().find(fields.front());
  // An unknown first field returns -1 and adds no aliases.
  if (array == nullptr) return -1;
  for (size_t i = 1; i < fields.size(); ++i) {
    const std::string& alias = fields[i];
    if (alias.empty() || alias == array->name) continue;
    if (std::find(array->aliases.begin(), array->aliases.end(), alias) == array->aliases.end())
      array->aliases.push_back(alias);
  }
  return array->id;
}

namespace {

// A loopback address where nothing listens: a port the kernel just handed
// out and took back.
std::string deadAddress() {
  // The address is zeroed, so sin_port 0 lets bind take a free ephemeral port; once the socket is
  // closed, connections to that port are refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 9;  // discard, should the kernel refuse
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) close(fd);
  return "127.0.0.1:" + std::to_string(port);
}

// The same registrations pointing nowhere; the real address stays an alias
// so the identities a proxy hands back still bind.
std::vector<JobArray> unreachable(std::vector<JobArray> list) {
  const std::string dead = deadAddress();
  for (JobArray& a : list) {
    // The real address survives as an alias unless it equals the name; every array then shares the
    // one dead address.
    if (a.address != a.name) a.aliases.push_back(a.address);
    a.address = dead;
  }
  return list;
}

}  // namespace

bool Host::registerArrays(const std::vector<JobArray>& list, bool reachable) {
  for (const JobArray& a : list) {
    kxhost::ArrayEntry entry;
    entry.id = a.hostId;
    auto registered = job_.arrayNames.find(a.name);
    // A name mapped in the job's arrayNames replaces the array's own name. Keys in the job's
    // arrayConfig override those from the array's config.
    entry.name = registered == job_.arrayNames.end() ? a.name : registered->second;
    entry.info = arrayInfoString(a);
    entry.aliases = a.aliases;
    // Unreachable lists already hold the address as an alias (see unreachable), so it is added
    // only here for reachable ones.
    if (reachable && a.address != a.name) entry.aliases.push_back(a.address);
    entry.config = a.config;
    auto extra = job_.arrayConfig.find(a.name);
    if (extra != job_.arrayConfig.end())
      for (const auto& [key, value] : extra->second) entry.config[key] = value;
    addArray(std::move(entry));
  }
  return true;
}

void Host::applyJobOptions(kxhost::RecordState* r) const {
  // Because addJobRecord calls this after restoring a saved state, the job file's current options
  // take precedence over the saved ones.
  r->configInts = withDefaults(job_.optionInts);
  r->configStrings = job_.optionStrings;
  r->values = job_.values;
  r->jobFlags = job_.jobFlags;
  r->consistencyGroupSnap = job_.consistencyGroup;
  r->groupSnapId = job_.groupSnapId;
  r->mountId = job_.mountId;
}

bool Host::setUp(const Job& job, const JobState& saved, const std::string& proxyName,
                 std::string* error) {
  job_ = job;
  std::vector<JobArray> list = job.arrays;
  std::string simulator = job.simulator;
  if (!proxyName.empty()) {
    auto it = std::find_if(job.proxies.begin(), job.proxies.end(),
                           [&](const JobProxy& p) { return p.name == proxyName; });
    // Naming a proxy the job does not list fails setUp before anything is registered.
    if (it == job.proxies.end()) {
      *error = "the job has no proxy " + proxyName;
      return false;
    }
    list = it->arrays;
    simulator = it->simulator;
  }
  if (!simulator.empty() &&
      !addSimulatorArrays(jobPath(job, simulator), &list, &caFile_, error))
    return false;
  // Only the host itself gets dead addresses; a proxy registers the same arrays as reachable.
  if (proxyName.empty() && job.unreachableArrays)
    registerArrays(unreachable(list), false);
  else
    registerArrays(list, true);
  // Aliases learned in earlier runs are merged without duplicates.
  for (const auto& [name, aliases] : saved.arrayAliases)
    if (kxhost::ArrayEntry* a = arrays().find(name))
      for (const std::string& alias : aliases)
        if (std::find(a->aliases.begin(), a->aliases.end(), alias) == a->aliases.end())
          a->aliases.push_back(alias);
  state().operationId = job.operationId;
  // Key "" holds the job's own initiators. It is cleared first so that a repeated setUp does not
  // append them twice.
  state().hbasByHost[""].clear();
  for (const std::string& fc : job.initiators.fc) state().hbasByHost[""].push_back({fc, false});
  for (const std::string& iq : job.initiators.iscsi) state().hbasByHost[""].push_back({iq, true});

  // The saved device names and counter keep device names stable across runs; the San uses the real
  // addresses even when registrations point nowhere.
  san_ = std::make_unique<San>(list, caFile_, job.initiators, saved.deviceNames, saved.nextDevice);
  san_->setDiscoveryDelay(job.discoveryDelay);
  if (!devicePrefix_.empty()) san_->setNamePrefix(devicePrefix_);
  // The fabric is queried only without a proxy and when addSimulatorArrays supplied a CA file.
  if (proxyName.empty() && !caFile_.empty() && !san_->refresh({}, error)) return false;
  esx_ = job.esx.name.empty() ? nullptr : std::make_unique<EsxServer>(job.esx, list, caFile_);
  if (esx_ && !caFile_.empty() && !esx_->refresh(error)) return false;

  // Saved records replace the job's device list; only their RDM details are reapplied from the
  // job.
  if (!saved.records.empty()) {
    for (const kxhost::RecordState& record : saved.records) addJobRecord(record);
    return applyDeviceExtras(error);
  }
  for (size_t i = 0; i < job.devices.size(); ++i) {
    const JobDevice& d = job.devices[i];
    // A device given by source is used as is; one given by volume must name a registered array and
    // be visible, or setUp fails naming devices[i].
    if (d.source.empty() && !checkDeviceVolume(job, list, i, error)) return false;
    kxhost::ModelSnapInfo& r = addRecord();
    r.state().sourceDeviceName = d.source;
    if (d.source.empty()) r.state().sourceDeviceName = san_->nameOf(d.volumeArray, d.volume);
    if (r.state().sourceDeviceName.empty()) {
      *error = job.path + ": devices[" + std::to_string(i) + "].volume: " + d.volumeArray + "/" +
               d.volume + " is not visible to the host";
      return false;
    }
    r.state().deviceFlags = d.deviceFlags;
    r.state().sourceClientType = d.clientType;
    r.state().hostIdentifier = d.hostIdentifier;
    r.state().referenceSnapUUID = d.referenceSnapUUID;
    // A failure here returns at once, and the records already added stay.
    if (!holdInquiry(d, *san_, &r.state(), error)) return false;
    applyJobOptions(&r.state());
  }
  return applyDeviceExtras(error);
}

// The raw-device-mapping details, which the state file does not keep.
bool Host::applyDeviceExtras(std::string* error) {
  const auto& records = jobRecords();
  // Job devices and records are paired by position, up to the shorter list.
  for (size_t i = 0; i < job_.devices.size() && i < records.size(); ++i)
    if (!applyRdm(job_.devices[i], esx_.get(), &records[i]->state(), error)) return false;
  publishEsx();
  return true;
}

void Host::publishEsx() {
  if (!esx_) return;
  std::vector<std::string> keys;
  // Records whose hostIdentifier names the server also get the devices published under that
  // identifier.
  for (const kxhost::ModelSnapInfo* r : jobRecords())
    if (esx_->isNamedBy(r->state().hostIdentifier)) keys.push_back(r->state().hostIdentifier);
  esx_->publish(state(), keys);
}

bool Host::rescanEsx(const kxhost::RescanCall& call) {
  // Returns false for calls meant for another host. A failed refresh is only logged, and the
  // earlier devices are published again.
  if (!esx_ || !esx_->isNamedBy(call.host)) return false;
  std::string error;
  if (!esx_->refresh(&error)) {
    HostLog log("kxsnap.esx");
    log.write("kxsnap.esx", -1, error.c_str());
  }
  publishEsx();
  return true;
}

kxhost::ModelSnapInfo& Host::addJobRecord(kxhost::RecordState state) {
  kxhost::ModelSnapInfo& r = addRecord();
  r.state() = std::move(state);
  applyJobOptions(&r.state());
  return r;
}

JobState Host::snapshotState() const {
  JobState s;
  for (const kxhost::ModelSnapInfo* r : jobRecords()) {
    kxhost::RecordState copy = r->state();
    // Logs are dropped because flushRecordLogs has already written them out for each step.
    copy.log.clear();
    s.records.push_back(std::move(copy));
  }
  for (const kxhost::ArrayEntry& a : sharedArrays()->arrays) s.arrayAliases[a.name] = a.aliases;
  if (san_) {
    s.deviceNames = san_->names();
    s.nextDevice = san_->nextDevice();
  }
  return s;
}

void Host::flushRecordLogs() {
  HostLog log("kxsnap.record");
  std::ofstream own;
  if (!recordLog_.empty()) own.open(recordLog_, std::ios::app);
  const auto& records = jobRecords();
  for (size_t i = 0; i < records.size(); ++i) {
    for (const kxhost::LogLine& line : records[i]->state().log) {
      // Record 2 with line context "snap" is written as kRecordContext followed by "2 snap".
      std::string context = kRecordContext + std::to_string(i);
      if (!line.context.empty()) context += " " + line.context;
      if (own.is_open())
        own << recordLogLine(context, line, line.text);
      else
        writeRecordLine(log, context, line, line.text);
    }
    // The lines are kept for stepOutcome and then cleared, so the next flush does not write them
    // again.
    auto& kept = loggedThisStep_[records[i]];
    kept.insert(kept.end(), records[i]->state().log.begin(), records[i]->state().log.end());
    records[i]->state().log.clear();
  }
}

void Host::beginStep() {
  // Only the step's records are reset; other records keep their errors and causes.
  loggedThisStep_.clear();
  for (kxhost::ModelSnapInfo* r : stepRecords()) {
    r->state().errorCode = 0;
    r->state().errorMessage.clear();
    r->state().cause.clear();
  }
}

std::vector<StepRecord> Host::stepOutcome() {
  std::vector<StepRecord> out;
  const auto& all = jobRecords();
  for (kxhost::ModelSnapInfo* r : stepRecords()) {
    const size_t index = std::find(all.begin(), all.end(), r) - all.begin();
    // logged points into loggedThisStep_, so the outcome must be used before the next beginStep
    // clears it; operator[] gives records that logged nothing an empty list.
    out.push_back({&r->state(), index, &loggedThisStep_[r]});
  }
  return out;
}

}  // namespace kxsnap
