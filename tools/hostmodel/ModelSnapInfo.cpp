/*
 * Keeps one device record for an in-memory host model and answers the KXSO::SnapInfo calls from
 * its RecordState. Every call first asks RecordState's failing set whether it should fail. Calls
 * that fill a caller's buffer go through copyOut, which decides between a failure, a forced
 * too-small answer and a real copy. Metadata reads and writes all go through readMetadata and
 * storeMetadata, so the plain and Large forms share one store. Array binding resolves an identity
 * through the binder or the registry, and boundArrayInfo then reads the info string back from the
 * same registry.
 */
#include "ModelSnapInfo.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "ModelBuffers.h"

namespace kxhost {
namespace {

// Served inquiry pages are zero-padded up to this many bytes; a stored page that is longer keeps
// its full length.
constexpr size_t kInquiryPageSize = 255;

// Only writes the terminator when the caller gave a positive capacity, so a zero or negative *len
// never leads to a write into buf.
void clearBuffer(char* buf, short* len) {
  if (buf != nullptr && len != nullptr && *len > 0) buf[0] = '\0';
}

std::string textOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

long long nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Checks run in a fixed order: a failure wins first, then a forced too-small answer from
// state_.tooSmall[op], and only then the real copy.
int ModelSnapInfo::copyOut(const char* op, bool failed, const std::string& text, char* buf,
                           short* len) {
  if (failed) {
    clearBuffer(buf, len);
    return 1;
  }
  auto forced = state_.tooSmall.find(op);
  if (forced != state_.tooSmall.end() && forced->second > 0 && buf != nullptr && len != nullptr) {
    // Each forced answer uses up one count, so tooSmall[op] = n gives exactly n answers of 2
    // before real copies resume.
    --forced->second;
    clearBuffer(buf, len);
    const size_t given = static_cast<size_t>(std::max<short>(*len, 0));
    // Reports at least one more than the caller offered. For example, a 20-char text with *len 10
    // reports max(21, 11) = 21, while a 3-char text with *len 10 reports max(4, 11) = 11.
    const size_t needed = std::max<size_t>(text.size() + 1, given + 1);
    *len = needed > SHRT_MAX ? SHRT_MAX : static_cast<short>(needed);
    return 2;
  }
  return copyToShortBuffer(text, buf, len);
}

// Each line's text is followed by '\n', so n logged lines give n newlines, and an empty log gives
// "".
std::string ModelSnapInfo::logText() const {
  std::string out;
  for (const LogLine& line : state_.log) {
    out += line.text;
    out += '\n';
  }
  return out;
}

// Matches a substring of any logged text, not a whole line; an empty text matches as soon as one
// line is logged.
bool ModelSnapInfo::hasLog(const std::string& text) const {
  return std::any_of(state_.log.begin(), state_.log.end(), [&](const LogLine& line) {
    return line.text.find(text) != std::string::npos;
  });
}

int ModelSnapInfo::getSnapUUID(char* buf, short* len) {
  return copyOut("getSnapUUID", fails("getSnapUUID"), state_.snapUUID, buf, len);
}

int ModelSnapInfo::setSnapUUID(const char* uuid) {
  if (fails("setSnapUUID") || uuid == nullptr) return 1;
  state_.snapUUID = uuid;
  return 0;
}

// The registry's string is used only while bound (arrayId >= 0) and while the registry still knows
// that id; otherwise the stored arrayInfo is the answer.
std::string ModelSnapInfo::boundArrayInfo() const {
  if (state_.arrayId >= 0 && registry_ != nullptr) {
    if (const ArrayEntry* a = registry_->byId(state_.arrayId)) return a->info;
  }
  return state_.arrayInfo;
}

int ModelSnapInfo::getArrayInfo(char* buf, short* len) {
  const std::string info = boundArrayInfo();
  // An empty info string counts as a failure, so the caller gets 1 and not an empty copy.
  return copyOut("getArrayInfo", fails("getArrayInfo") || info.empty(), info, buf, len);
}

int ModelSnapInfo::setArrayIdentity(const char* identity) {
  if (identity == nullptr || fails("setArrayIdentity")) return 1;
  return bindIdentity(identity);
}

// The identity is stored before resolving, so it stays recorded even when resolving fails. A set
// binder takes priority over the registry, and with neither the id stays -1 and the answer is 1.
int ModelSnapInfo::bindIdentity(const std::string& identity) {
  state_.arrayIdentity = identity;
  int id = -1;
  if (binder_) {
    id = binder_(*this, state_.arrayIdentity);
  } else if (registry_ != nullptr) {
    id = registry_->resolve(state_.arrayIdentity);
  }
  // On an unknown identity arrayId keeps its previous value, so an existing binding survives a
  // failed rebind.
  if (id < 0) return 1;
  state_.arrayId = id;
  return 0;
}

int ModelSnapInfo::getHostIdentifier(char* buf, short* len) {
  // A record with no host identifier set answers as a failure.
  return copyOut("getHostIdentifier", fails("getHostIdentifier") || !state_.hasHostIdentifier,
                         state_.hostIdentifier, buf, len);
}

bool ModelSnapInfo::hasJobFlag(uint64_t bit) { return (state_.jobFlags & bit) != 0; }
uint64_t ModelSnapInfo::getJobFlags() { return state_.jobFlags; }
// Under a failure getStatus answers 0 and not the stored status.
int ModelSnapInfo::getStatus() { return fails("getStatus") ? 0 : state_.status; }

void ModelSnapInfo::setStatus(int status) {
  if (!fails("setStatus")) state_.status = status;
}

int ModelSnapInfo::getSourceDeviceName(char* buf, short* len) {
  return copyOut("getSourceDeviceName", fails("getSourceDeviceName"), state_.sourceDeviceName, buf, len);
}

int ModelSnapInfo::getSnapDeviceName(char* buf, short* len) {
  return copyOut("getSnapDeviceName", fails("getSnapDeviceName"), state_.snapDeviceName, buf, len);
}

int ModelSnapInfo::setSnapDeviceName(const char* name) {
  if (fails("setSnapDeviceName") || name == nullptr) return 1;
  state_.snapDeviceName = name;
  return 0;
}

// The failing set is also asked with the type in decimal form as detail (type 6 gives "6"), so one
// type can fail while the others still work.
int ModelSnapInfo::readMetadata(const char* op, short type, std::string* out) const {
  if (fails(op, std::to_string(type))) return 1;
  auto it = state_.metadata.find(type);
  if (it == state_.metadata.end()) return 1;
  *out = it->second;
  return 0;
}

// Passing a null text removes the type, so later reads of it answer 1.
int ModelSnapInfo::storeMetadata(const char* op, short type, const char* text) {
  if (fails(op, std::to_string(type))) return 1;
  if (text == nullptr) {
    state_.metadata.erase(type);
  } else {
    // getMetadata, getMetadataLarge and their *String forms all read this same per-type entry.
    state_.metadata[type] = text;
  }
  return 0;
}

int ModelSnapInfo::getMetadata(short type, char* buf, short* len) {
  std::string text;
  const bool missing = readMetadata("getMetadata", type, &text) != 0;
  return copyOut("getMetadata", missing, text, buf, len);
}

int ModelSnapInfo::setMetadata(short type, const char* text) {
  return storeMetadata("setMetadata", type, text);
}

void ModelSnapInfo::setErrorInfo(int code, const char* message) {
  state_.errorCode = code;
  state_.errorMessage = textOrEmpty(message);
}

// The time is taken when the call is made, in milliseconds since the epoch; va_end runs only after
// formatText has used the list.
void ModelSnapInfo::logMessage(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LogLine line;
  line.level = level;
  line.unixMillis = nowMillis();
  line.text = formatText(fmt, args);
  va_end(args);
  state_.log.push_back(std::move(line));
}

void ModelSnapInfo::logWithContext(int level, const char* context, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  LogLine line;
  line.level = level;
  line.unixMillis = nowMillis();
  line.context = textOrEmpty(context);
  line.text = formatText(fmt, args);
  line.withContext = true;
  va_end(args);
  state_.log.push_back(std::move(line));
}

int ModelSnapInfo::getMountId() { return state_.mountId; }

int ModelSnapInfo::getConfigInt(const char* key, int* value) {
  if (key == nullptr || value == nullptr || fails("getConfigInt", key)) return 1;
  auto it = state_.configInts.find(key);
  if (it == state_.configInts.end()) return 1;
  *value = it->second;
  return 0;
}

// A missing key is not a failure: an empty text goes through copyToIntBuffer, and its answer is
// returned.
int ModelSnapInfo::getConfigString(const char* key, char* buf, int* len) {
  if (key == nullptr || fails("getConfigString", key)) {
    if (buf != nullptr && len != nullptr && *len > 0) buf[0] = '\0';
    return 1;
  }
  auto it = state_.configStrings.find(key);
  return copyToIntBuffer(it == state_.configStrings.end() ? std::string() : it->second, buf, len);
}

int ModelSnapInfo::setMetadataLarge(short type, const char* text) {
  return storeMetadata("setMetadataLarge", type, text);
}

int ModelSnapInfo::getValue(int valueId, int* value) {
  if (value == nullptr || fails("getValue", std::to_string(valueId))) return 1;
  auto it = state_.values.find(valueId);
  if (it == state_.values.end()) return 1;
  *value = it->second;
  return 0;
}

int ModelSnapInfo::getMetadataLarge(short type, char* buf, int* len) {
  std::string text;
  if (readMetadata("getMetadataLarge", type, &text) != 0) {
    if (buf != nullptr && len != nullptr && *len > 0) buf[0] = '\0';
    return 1;
  }
  // The interface has no too-small answer here: a short buffer is a failure
  // (with the size needed in *len).
  return copyToIntBuffer(text, buf, len) == 0 ? 0 : 1;
}

int ModelSnapInfo::getArrayId() { return state_.arrayId; }
bool ModelSnapInfo::isConsistencyGroupSnap() { return state_.consistencyGroupSnap; }
int ModelSnapInfo::getGroupSnapId() { return state_.groupSnapId; }
void ModelSnapInfo::setDeviceFlags(uint64_t bits) { state_.deviceFlags |= bits; }
uint64_t ModelSnapInfo::getDeviceFlags() { return state_.deviceFlags; }
void ModelSnapInfo::clearDeviceFlags(uint64_t bits) { state_.deviceFlags &= ~bits; }

// The *String getters use the opposite convention to the buffer getters: 1 means success and 0
// means failure.
int ModelSnapInfo::getSnapUUIDString(std::string& out) {
  if (fails("getSnapUUIDString")) return 0;
  out = state_.snapUUID;
  return 1;
}

int ModelSnapInfo::getSourceDeviceNameString(std::string& out) {
  if (fails("getSourceDeviceNameString")) return 0;
  out = state_.sourceDeviceName;
  return 1;
}

int ModelSnapInfo::getSnapDeviceNameString(std::string& out) {
  if (fails("getSnapDeviceNameString")) return 0;
  out = state_.snapDeviceName;
  return 1;
}

// Inverts readMetadata's 0-on-success into this form's 1-on-success.
int ModelSnapInfo::getMetadataLargeString(short type, std::string& out) {
  return readMetadata("getMetadataLargeString", type, &out) == 0 ? 1 : 0;
}

int ModelSnapInfo::getMetadataString(short type, std::string& out) {
  return readMetadata("getMetadataString", type, &out) == 0 ? 1 : 0;
}

// A page that is not stored, or a failing page, gives null.
const unsigned char* ModelSnapInfo::getInquiryData(int page) {
  if (fails("getInquiryData", std::to_string(page))) return nullptr;
  auto it = state_.inquiry.find(page);
  if (it == state_.inquiry.end()) return nullptr;
  // The copy lives in inquiryServed_ per page, so the returned pointer stays valid until this same
  // page is served again.
  std::vector<unsigned char>& served = inquiryServed_[page];
  served = it->second;
  if (served.size() < kInquiryPageSize) served.resize(kInquiryPageSize, 0);
  return served.data();
}

void ModelSnapInfo::setArrayName(const std::string& name) { state_.arrayName = name; }
void ModelSnapInfo::setVolumeSerial(const std::string& serial) { state_.volumeSerial = serial; }
void ModelSnapInfo::setVolumeName(const std::string& name) { state_.volumeName = name; }
int ModelSnapInfo::getSourceClientType() { return state_.sourceClientType; }

int ModelSnapInfo::getRdmDeviceInfo(std::string& deviceList, std::string& esxHost) {
  // A record without RDM info answers 0 even when no failure is set.
  if (!state_.hasRdmInfo || fails("getRdmDeviceInfo")) return 0;
  deviceList = state_.rdm.deviceList;
  esxHost = state_.rdm.esxHost;
  return 1;
}

void ModelSnapInfo::getReferenceSnapUUID(std::string& out) { out = state_.referenceSnapUUID; }
void ModelSnapInfo::setIdentifyResult(int result) { state_.identifyResult = result; }
int ModelSnapInfo::getIdentifyResult() { return state_.identifyResult; }

}  // namespace kxhost
