/*
 * Turns the job file's "host_faults" entries into HostFault values, and later turns them into
 * failure names on a host's OS-utility service or on its records. The knownCalls table says, for
 * each call name, whether it belongs to a record or to the host, and whether a metadata type or a
 * config key may narrow it. Reading checks the calls, the detail and the record indexes against
 * that table. applyHostFaults uses the same table to send host calls to the service's failure set
 * and record calls to the failure set of each chosen record. Reading errors are raised through
 * Field::fail on the offending member.
 */
#include "HostFaults.h"

#include <algorithm>
#include <map>

#include "JsonFields.h"
#include "ModelOSUtil.h"
#include "Steps.h"

namespace kxsnap {
namespace {

// Whose call it is and what may narrow it down after a colon.
enum class Detail { kNone, kType, kKey };
struct CallKind {
  bool ofRecord;
  Detail detail;
};

// Built once, on first use, as a function-local static. Every call name a fault may give must
// appear here.
const std::map<std::string, CallKind>& knownCalls() {
  static const std::map<std::string, CallKind> calls = [] {
    std::map<std::string, CallKind> m;
    for (const char* c : {"getSnapUUID", "setSnapUUID", "getSnapUUIDString", "getArrayInfo",
                          "setArrayIdentity", "getHostIdentifier", "getSourceDeviceName",
                          "getSourceDeviceNameString", "getSnapDeviceName", "setSnapDeviceName",
                          "getSnapDeviceNameString", "getStatus", "setStatus", "getRdmDeviceInfo"})
      m[c] = {true, Detail::kNone};
    for (const char* c : {"getMetadata", "setMetadata", "getMetadataLarge", "setMetadataLarge",
                          "getMetadataString", "getMetadataLargeString", "getInquiryData",
                          "getValue"})
      m[c] = {true, Detail::kType};
    for (const char* c : {"getConfigInt", "getConfigString"}) m[c] = {true, Detail::kKey};
    for (const char* c : {"getDeviceListBuffer", "getDeviceNames", "getArrayList", "detectHbaList",
                          "detectHbaListOnHost", "getArrayDetails", "executeOnRemote",
                          "getVmwareDevicePage", "getVmwareDevicePageAlt", "cloneSnapInfoList"})
      m[c] = {false, Detail::kNone};
    m["getArrayConfigString"] = {false, Detail::kKey};
    return m;
  }();
  return calls;
}

// Accepts a single text or a non-empty list of texts, so "getStatus" and ["getStatus"] read the
// same; an empty list is rejected.
std::vector<std::string> textOrTexts(const Field& f) {
  if (f.json().is_string()) return {f.text()};
  std::vector<std::string> out = f.texts();
  if (out.empty()) f.fail("names nothing");
  return out;
}

// The calls named and what they share: all of a record or all of the host,
// the same kind of detail.
CallKind readCalls(const Field& f, HostFault* fault) {
  fault->calls = textOrTexts(f);
  const CallKind* first = nullptr;
  for (const std::string& call : fault->calls) {
    auto it = knownCalls().find(call);
    if (it == knownCalls().end()) f.fail("unknown host call \"" + call + "\"");
    // Each call must match the kind of the call before it, which keeps the whole list of one kind.
    // One detail and one records list apply to all of them, so mixing getMetadata (type) with
    // getConfigInt (key) is refused.
    if (first != nullptr && (first->ofRecord != it->second.ofRecord ||
                             first->detail != it->second.detail))
      f.fail("\"" + call + "\" cannot share a fault with \"" + fault->calls.front() + "\"");
    first = &it->second;
  }
  // textOrTexts yields at least one name and every name is looked up, so first is set when the
  // loop ends.
  return *first;
}

void readDetail(const Field& f, const CallKind& kind, HostFault* fault) {
  const bool type = f.has("type"), key = f.has("key");
  if (type && kind.detail != Detail::kType)
    f.at("type").fail("\"" + fault->calls.front() + "\" takes no type");
  if (key && kind.detail != Detail::kKey)
    f.at("key").fail("\"" + fault->calls.front() + "\" takes no key");
  // The type is kept as decimal text, so "type": 6 gives detail "6".
  if (type) fault->detail = std::to_string(f.at("type").integer());
  if (key) fault->detail = f.at("key").text();
}

void readRecords(const Field& f, const CallKind& kind, HostFault* fault) {
  if (!f.has("records")) return;
  const Field records = f.at("records");
  if (!kind.ofRecord)
    records.fail("\"" + fault->calls.front() + "\" is a call of the host, not of a record");
  for (const Field& r : records.items()) {
    // Only negative indexes are refused; an index with no such job record is kept and simply
    // matches nothing in applyHostFaults.
    if (r.integer() < 0) r.fail("must be a record index (0 or more)");
    fault->records.push_back(r.integer());
  }
}

void readWhere(const Field& f, const std::vector<std::string>& proxies, HostFault* fault) {
  if (f.has("step")) {
    const Field step = f.at("step");
    fault->steps = textOrTexts(step);
    for (const std::string& s : fault->steps)
      if (!isKnownStep(s) || s == "issupported") step.fail("unknown step \"" + s + "\"");
  }
  if (f.has("host")) {
    const Field host = f.at("host");
    // A missing "host" leaves "" (the job's own host); a given one must be one of the job's proxy
    // names.
    fault->host = host.text();
    if (std::find(proxies.begin(), proxies.end(), fault->host) == proxies.end())
      host.fail("the job has no proxy \"" + fault->host + "\"");
  }
  fault->throws = f.boolean("throw", false);
}

HostFault readFault(const Field& f, const std::vector<std::string>& proxies) {
  static const std::vector<std::string> members{"call", "type", "key", "records",
                                                "step", "host", "throw"};
  // Any member outside the list fails, so a misspelled "records" cannot silently widen a fault to
  // every record.
  for (const auto& [name, value] : f.members())
    if (std::find(members.begin(), members.end(), name) == members.end())
      value.fail("not a member of a host fault");
  HostFault fault;
  const CallKind kind = readCalls(f.at("call"), &fault);
  readDetail(f, kind, &fault);
  readRecords(f, kind, &fault);
  readWhere(f, proxies, &fault);
  return fault;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

void addTo(kxhost::FailureSet& set, const HostFault& fault) {
  for (const std::string& call : fault.calls) {
    // The failure name is the call alone or "call:detail". For example, calls getMetadata and
    // setMetadata with type 6 add "getMetadata:6" and "setMetadata:6".
    const std::string name = fault.detail.empty() ? call : call + ":" + fault.detail;
    if (fault.throws)
      set.addThrowing(name);
    else
      set.add(name);
  }
}

}  // namespace

std::vector<HostFault> readHostFaults(const Field& list, const std::vector<std::string>& proxies) {
  std::vector<HostFault> faults;
  for (const Field& f : list.items()) faults.push_back(readFault(f, proxies));
  return faults;
}

void applyHostFaults(const std::vector<HostFault>& faults, const std::string& step,
                     const std::string& hostName, kxhost::ModelOSUtil& util,
                     const std::function<int(size_t)>& jobIndexOf) {
  const auto& records = util.jobRecords();
  for (const HostFault& fault : faults) {
    // The host must match exactly: a fault with host "" applies only when hostName is "", and a
    // proxy's fault only on that proxy. An empty step list matches every step.
    if (fault.host != hostName || (!fault.steps.empty() && !contains(fault.steps, step))) continue;
    // The first call decides for the whole fault, since readCalls made all its calls of one kind.
    if (!knownCalls().at(fault.calls.front()).ofRecord) {
      addTo(util.state().failing, fault);
      continue;
    }
    for (size_t i = 0; i < records.size(); ++i) {
      const int index = jobIndexOf(i);
      // An empty records list picks every record of the service, whatever jobIndexOf returns for
      // it, including -1.
      const bool chosen = fault.records.empty() ||
                          std::find(fault.records.begin(), fault.records.end(), index) !=
                              fault.records.end();
      if (chosen) addTo(records[i]->state().failing, fault);
    }
  }
}

}  // namespace kxsnap
