// The call a record-taking function works on: its records and host
// object, and the operation name ("Pure Storage FlashArray" + suffix) it
// logs and reports errors under; the operation names themselves.
#ifndef PURESTOR_UTILS_CALL_H
#define PURESTOR_UTILS_CALL_H

#include <cstdint>
#include <string>

#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"

namespace kxso {

// "Pure Storage FlashArray" followed by one of the suffixes below.
constexpr const char* kVendorName = "Pure Storage FlashArray";
std::string operationName(const char* suffix);

constexpr const char* kOpPrepare = "-PREPARE";
constexpr const char* kOpProcessVpd = "-PROCESSVPD";
constexpr const char* kOpPrepareRemote = "-PREPARE-REMOTE";
constexpr const char* kOpCreate = "-CREATE";
constexpr const char* kOpPostSnap = "-POST-SNAP";
constexpr const char* kOpDelete = "-DELETE";
constexpr const char* kOpRevert = "-REVERT";
constexpr const char* kOpRecon = "-RECON";
constexpr const char* kOpExecOp = "-EXEC-OP";
constexpr const char* kOpMap = "-MAP";
constexpr const char* kOpUnmap = "-UNMAP";
constexpr const char* kOpMapRegular = "-MAPREGULAR";
constexpr const char* kOpUnmapRegular = "-UNMAPREGULAR";
constexpr const char* kOpMapNfs = "-MAPNFS";
constexpr const char* kOpUnmapNfs = "-UNMAPNFS";
constexpr const char* kOpIdentifyDevices = "-IDENTIFY-DEVICES";

// "Local" or "Remote", as "Beginning [%s] Mode[%s]" shows the mode.
inline const char* modeName(bool localMode) { return localMode ? "Local" : "Remote"; }

// One driver call. Every line it logs goes through the first record under
// the operation name ("Pure Storage FlashArray" + suffix), and so does
// every error it reports.
class DriverCall {
 public:
  DriverCall(const char* suffix, KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
             bool localMode);

  const std::string& name() const { return name_; }
  const char* context() const { return name_.c_str(); }
  // REQUIRES: the call was validated (openDriver or checkPassedInDevices).
  KXSO::SnapInfo* first() const { return records[0]; }

  // logWithContext on the first record under the operation name.
  void log(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  // setError on record under the operation name, message formatted into
  // the host's 2048-byte error buffer.
  void error(KXSO::SnapInfo* record, int code, const char* fmt, ...) const
      __attribute__((format(printf, 4, 5)));

  KXSO::SnapInfo** const records;
  const short count;
  KXSO::KXOSUtil* const util;
  const bool localMode;
  uint64_t operationId = 0;  // set by openDriver

 private:
  std::string name_;
};

}  // namespace kxso

#endif  // PURESTOR_UTILS_CALL_H
