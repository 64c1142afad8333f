/*
 * Answers a record's snap configuration from the configuration of the array the record is bound to
 * before falling back to the host model's answer, and picks the reference snapshot UUID a record
 * reports.
 */
#include "JobRecord.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ModelBuffers.h"

namespace kxsnap {

bool JobRecord::arrayConfig(const char* key, std::string* text) const {
  // No key, no registry or an unbound record (arrayId below zero) gives no array value.
  if (key == nullptr || registry() == nullptr || state().arrayId < 0) return false;
  const kxhost::ArrayEntry* array = registry()->byId(state().arrayId);
  if (array == nullptr) return false;
  auto it = array->config.find(key);
  if (it == array->config.end()) return false;
  *text = it->second;
  return true;
}

int JobRecord::getConfigInt(const char* key, int* value) {
  std::string text;
  // A fault listed for this call skips the array lookup and leaves the call to ModelSnapInfo. The
  // empty check matters because strtol on "" stops at the terminator and would answer 0.
  if (value != nullptr && !state().failing.fails("getConfigInt", key ? key : "") &&
      arrayConfig(key, &text) && !text.empty()) {
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be one int: "12" gives 12, while "12x" or "99999999999" falls through to
    // the job's option.
    if (*end == '\0' && errno == 0 && number >= INT_MIN && number <= INT_MAX) {
      *value = static_cast<int>(number);
      return 0;
    }
  }
  return ModelSnapInfo::getConfigInt(key, value);
}

int JobRecord::getConfigString(const char* key, char* buf, int* len) {
  std::string text;
  if (!state().failing.fails("getConfigString", key ? key : "") && arrayConfig(key, &text))
    return kxhost::copyToIntBuffer(text, buf, len);
  return ModelSnapInfo::getConfigString(key, buf, len);
}

void JobRecord::getReferenceSnapUUID(std::string& out) {
  if (!state().referenceSnapUUID.empty()) {
    out = state().referenceSnapUUID;
  } else if (state().copyOf >= 0) {
    out = uuidOf_(state().copyOf);
  } else {
    out = state().snapUUID;
  }
}

}  // namespace kxsnap
