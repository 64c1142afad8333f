/*
 * Answers the OS-utility calls from OSUtilState and the array registry, and owns the job's
 * records. Most calls first count themselves in state_.calls and check state_.failing, so a
 * program can script failures. Records made here live in owned_. job_ holds every record in job
 * order, owned or adopted. records() and cloneSnapInfoList hand out null-terminated pointer arrays
 * that stay valid because this object keeps them in handedOut_ and copyArrays_.
 */
#include "ModelOSUtil.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ModelBuffers.h"

namespace kxhost {
namespace {

// A null host maps to "", the key for the local machine.
std::string hostKey(const char* host) { return host ? std::string(host) : std::string(); }

std::vector<std::string> nullTerminatedList(const char** list) {
  std::vector<std::string> out;
  // A null list gives an empty vector.
  for (size_t i = 0; list != nullptr && list[i] != nullptr; ++i) out.emplace_back(list[i]);
  return out;
}

// Sizes above SHRT_MAX are capped, e.g. 40000 becomes 32767.
short clampShort(size_t n) { return n > SHRT_MAX ? SHRT_MAX : static_cast<short>(n); }

}  // namespace

ModelOSUtil::ModelOSUtil() : registry_(std::make_shared<ArrayRegistry>()) {}

// A null registry gives this service a private one.
ModelOSUtil::ModelOSUtil(std::shared_ptr<ArrayRegistry> registry)
    : registry_(registry ? std::move(registry) : std::make_shared<ArrayRegistry>()) {}

ModelOSUtil::~ModelOSUtil() = default;

std::unique_ptr<ModelSnapInfo> ModelOSUtil::newRecord() {
  return std::make_unique<ModelSnapInfo>(registry_.get());
}

ModelSnapInfo& ModelOSUtil::own(std::unique_ptr<ModelSnapInfo> record) {
  owned_.push_back(std::move(record));
  // owned_ keeps the record alive and job_ gives its place in the job. The returned reference
  // stays valid as owned_ grows, because only the unique_ptrs move.
  job_.push_back(owned_.back().get());
  return *owned_.back();
}

ModelSnapInfo& ModelOSUtil::addRecord() { return own(newRecord()); }

void ModelOSUtil::adoptRecord(ModelSnapInfo* record) {
  if (record == nullptr) return;
  // The caller keeps ownership. A record with no registry is bound to this one.
  if (record->registry() == nullptr) record->setRegistry(registry_.get());
  job_.push_back(record);
}

KXSO::SnapInfo** ModelOSUtil::records() {
  // Rebuilt on every call, so a pointer from an earlier records() call no longer matches
  // handedOut_. The trailing null ends the list.
  handedOut_.assign(job_.begin(), job_.end());
  handedOut_.push_back(nullptr);
  return handedOut_.data();
}

void ModelOSUtil::rescanScsiBus(const char* host, const char** names, const char** names2) {
  ++state_.calls["rescanScsiBus"];
  RescanCall call;
  call.host = hostKey(host);
  call.names = nullTerminatedList(names);
  call.names2 = nullTerminatedList(names2);
  state_.rescans.push_back(call);
  // The hook runs after the call is stored, so it already finds the call in state_.rescans.
  if (rescanHook_) rescanHook_(*this, call);
}

int ModelOSUtil::getDeviceListBuffer(const char* host, const char*, char separator, int capacity,
                                     char* buffer) {
  if (fails("getDeviceListBuffer")) return -1;
  auto it = state_.devicesByHost.find(hostKey(host));
  const std::string text =
      it == state_.devicesByHost.end() ? std::string() : joinTexts(it->second, separator);
  return copyToBuffer(text, buffer, capacity);
}

int ModelOSUtil::getArrayList(const char* vendor, char separator, short capacity, char* buffer) {
  if (fails("getArrayList") || buffer == nullptr) return -1;
  // Each waiting call uses up one "call again" answer. With arrayListCallAgain = 2, the first two
  // calls answer 1 and the third answers the list.
  if (state_.arrayListCallAgain > 0) {
    --state_.arrayListCallAgain;
    if (capacity > 0) buffer[0] = '\0';
    return 1;
  }
  std::vector<std::string> names;
  for (const ArrayEntry& a : registry_->arrays) {
    // A null vendor matches every array.
    if (vendor == nullptr || a.vendor == vendor) names.push_back(a.name);
  }
  return copyToBuffer(joinTexts(names, separator), buffer, capacity);
}

bool ModelOSUtil::detect(const char* op, const std::string& host, char* names, short* namesLen,
                         char* kinds, short* kindsLen, short* count) {
  if (fails(op) || namesLen == nullptr || kindsLen == nullptr || count == nullptr) return false;
  auto it = state_.hbasByHost.find(host);
  const std::vector<HbaEntry> none;
  const std::vector<HbaEntry>& hbas = it == state_.hbasByHost.end() ? none : it->second;
  std::vector<std::string> list;
  for (const HbaEntry& h : hbas) list.push_back(h.name);
  const std::string text = joinTexts(list, ',');
  const bool sizesOnly = names == nullptr || kinds == nullptr;
  // Negative lengths count as no room.
  const size_t namesRoom = static_cast<size_t>(std::max<short>(*namesLen, 0));
  const size_t kindsRoom = static_cast<size_t>(std::max<short>(*kindsLen, 0));
  // Needs room for the text and its terminator, plus one kind byte per initiator. For "a" and "bc"
  // the text is "a,bc", so *namesLen must be at least 5 and *kindsLen at least 2.
  const bool fits = !sizesOnly && text.size() + 1 <= namesRoom && hbas.size() <= kindsRoom;
  if (!fits) {
    *namesLen = clampShort(text.size() + 1);
    *kindsLen = clampShort(hbas.size());
    *count = clampShort(hbas.size());
    // True only for a sizes-only query. Buffers that are too small answer false, with the sizes
    // filled in.
    return sizesOnly;
  }
  std::memcpy(names, text.c_str(), text.size() + 1);
  for (size_t i = 0; i < hbas.size(); ++i) kinds[i] = hbas[i].iscsi ? 1 : 2;
  *count = clampShort(hbas.size());
  return true;
}

bool ModelOSUtil::detectHbaList(const char*, const char*, char* names, short* namesLen,
                                char* kinds, short* kindsLen, short* count) {
  // The local machine's initiators, under the "" key.
  return detect("detectHbaList", std::string(), names, namesLen, kinds, kindsLen, count);
}

bool ModelOSUtil::detectHbaListOnHost(const char* hostName, const char*, char* names,
                                      short* namesLen, char* kinds, short* kindsLen,
                                      short* count) {
  return detect("detectHbaListOnHost", hostKey(hostName), names, namesLen, kinds, kindsLen,
                count);
}

int ModelOSUtil::getArrayDetails(const char* arrayName, char* buffer, short* len) {
  if (fails("getArrayDetails") || arrayName == nullptr || buffer == nullptr || len == nullptr)
    return -1;
  if (state_.arrayDetailsCallAgain > 0) {
    --state_.arrayDetailsCallAgain;
    // An empty text is written only when the buffer has room for it.
    if (*len > 0) buffer[0] = '\0';
    return 1;
  }
  const ArrayEntry* a = registry_->find(arrayName);
  if (a == nullptr) return -1;
  return copyToShortBuffer(a->info, buffer, len) == 0 ? 0 : 1;
}

uint64_t ModelOSUtil::getOperationId() {
  ++state_.calls["getOperationId"];
  return state_.operationId;
}

bool ModelOSUtil::executeOnRemote(const char* proxyName) {
  const std::string proxy = hostKey(proxyName);
  // The proxy is stored before the failure check, so it is kept even when the call fails or there
  // is no hook.
  state_.remoteCalls.push_back(proxy);
  if (fails("executeOnRemote") || !remoteHook_) return false;
  return remoteHook_(*this, proxy);
}

int ModelOSUtil::vmwarePage(const char* op, bool alt, const char* esxHost, const char* lunId,
                            int capacity, char* buffer) {
  if (fails(op)) return 1;
  for (const VmwarePage& p : state_.vmwarePages) {
    // The first page with the same alt flag, host and LUN wins. Null host or LUN matches pages
    // stored with "".
    if (p.alt == alt && p.esxHost == hostKey(esxHost) && p.lunId == hostKey(lunId))
      return copyToBuffer(p.text, buffer, capacity) == 0 ? 0 : 1;
  }
  return 1;
}

int ModelOSUtil::getVmwareDevicePage(const char* esxHost, const char* lunId, const char*, int,
                                     int, int, int, int capacity, char* buffer) {
  return vmwarePage("getVmwareDevicePage", false, esxHost, lunId, capacity, buffer);
}

int ModelOSUtil::getVmwareDevicePageAlt(const char* esxHost, const char* lunId, const char*,
                                        int, int, int, int, int capacity, char* buffer) {
  return vmwarePage("getVmwareDevicePageAlt", true, esxHost, lunId, capacity, buffer);
}

int ModelOSUtil::getArrayConfigString(int arrayId, int, const char* key, char* buffer,
                                      int* len) {
  // Two checks apply: failing the whole operation, or failing "getArrayConfigString:KEY" for one
  // key. The second check does not count the call again.
  const bool ok = !fails("getArrayConfigString") && key != nullptr &&
                  !state_.failing.fails("getArrayConfigString", key);
  const ArrayEntry* a = ok ? registry_->byId(arrayId) : nullptr;
  auto it = a ? a->config.find(key) : std::map<std::string, std::string>::const_iterator();
  // When a is null the iterator is never compared, because the || stops at the first test.
  if (a == nullptr || it == a->config.end()) {
    if (buffer != nullptr && len != nullptr && *len > 0) buffer[0] = '\0';
    return 1;
  }
  return copyToIntBuffer(it->second, buffer, len);
}

int ModelOSUtil::cloneSnapInfoList(KXSO::SnapInfo** records, KXSO::SnapInfo*** copies) {
  if (fails("cloneSnapInfoList") || records == nullptr || copies == nullptr) return 0;
  size_t n = 0;
  // For the array from records(), the count is already known. Otherwise the scan stops at a null
  // or after job_.size() entries, whichever comes first.
  if (!handedOut_.empty() && records == handedOut_.data()) {
    n = handedOut_.size() - 1;
  } else {
    while (n < job_.size() && records[n] != nullptr) ++n;
  }
  std::vector<KXSO::SnapInfo*> made;
  for (size_t i = 0; i < n; ++i) {
    auto* source = dynamic_cast<ModelSnapInfo*>(records[i]);
    // Copies made before a non-model record remain owned and in job_, even though 0 is answered.
    if (source == nullptr) return 0;
    std::unique_ptr<ModelSnapInfo> copy = newRecord();
    copy->state() = source->state();
    copy->state().log.clear();
    copy->state().failing = FailureSet();
    // Searched before own() appends the copy, so copyOf points to the original's place among the
    // earlier records.
    auto origin = std::find(job_.begin(), job_.end(), source);
    copy->state().copyOf = origin == job_.end() ? -1 : static_cast<int>(origin - job_.begin());
    made.push_back(copy.get());
    own(std::move(copy));
  }
  made.push_back(nullptr);
  // Moving a vector keeps its buffer, so *copies stays valid even when copyArrays_ grows later.
  copyArrays_.push_back(std::move(made));
  *copies = copyArrays_.back().data();
  return 1;
}

int ModelOSUtil::getDeviceNames(const char* host, const char*, std::vector<std::string>& names) {
  if (fails("getDeviceNames")) return 0;
  auto it = state_.devicesByHost.find(hostKey(host));
  // An unknown host answers an empty list, and still returns 1.
  names = it == state_.devicesByHost.end() ? std::vector<std::string>() : it->second;
  return 1;
}

}  // namespace kxhost
