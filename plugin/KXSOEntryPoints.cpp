// The exported entry points: each forwards to its driver and turns any
// exception into the failure result and a failed end of the step's
// records, so nothing escapes into the host.
#include "KXSOEntryPoints.h"

#include <string>

#include "KXSOEntryGuard.h"
#include "KXSOPureStor.h"
#include "PureStorUtilsErrors.h"

namespace {

using kxso::StepOutcome;

// step: how the records end when the driver throws (null: no records).
template <typename Call>
int guarded(const char* entry, const StepOutcome* step, KXSO::SnapInfo** records, short count,
            Call&& call) noexcept {
  // what stays empty unless the exception's text can be copied. text owns that copy, so the
  // pointer handed to failUnfinished is still valid after the catch block ends.
  const char* what = "";
  std::string text;
  try {
    // A normal return passes the driver's result through unchanged and skips the failed end.
    return call();
  } catch (const std::exception& e) {
    g_HostLog.debugLvl(-1, "%s failed: unexpected exception [%s]", entry, e.what());
    // Copying the text can itself throw. In that case what stays empty and the failed end still
    // runs.
    try {
      text = e.what();
      what = text.c_str();
    } catch (...) {
    }
  } catch (...) {
    // An exception not derived from std::exception has no text, so the records get an empty WHAT.
    g_HostLog.debugLvl(-1, "%s failed: unexpected exception", entry);
  }
  // A null step (kxso_isSupported) only logs. Other entry points also mark their records failed,
  // and every caught exception yields result 1.
  if (step != nullptr) kxso::failUnfinished(*step, records, count, entry, what);
  return 1;
}

// The wrappers' local-mode line, on the first record when there is one.
void logLocalMode(KXSO::SnapInfo** records, short count) {
  // Each of these checks guards the dereference, so a null array, a count of 0 or a null first
  // record skips the line.
  if (records != nullptr && count > 0 && records[0] != nullptr)
    records[0]->logMessage(1, "Executing in local mode.");
}

}  // namespace

// Local wrappers log the local-mode line, then call a four-argument driver with localMode set to
// true.
#define KXSO_LOCAL_WRAPPER(entry, driver, outcome)                               \
  int entry(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {      \
    return guarded(#entry, &outcome, records, count, [&] {                       \
      logLocalMode(records, count);                                              \
      return driver(records, count, util, true);                                 \
    });                                                                          \
  }

// Forwarding wrappers call three-argument drivers directly under the same guard, with no
// local-mode line.
#define KXSO_FORWARD(entry, driver, outcome)                                     \
  int entry(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {      \
    return guarded(#entry, &outcome, records, count,                             \
                   [&] { return driver(records, count, util); });                \
  }

// Stubs return a fixed result and touch no record. Below, unprepare, createRemoteSnaps and
// isMapped return 1, and preSnap returns 0.
#define KXSO_STUB(entry, result)                                                 \
  int entry(KXSO::SnapInfo**, short, KXSO::KXOSUtil*) { return result; }

void kxso_version(short* major, short* minor, short* revision) {
  // If any output pointer is null, none of the three outputs is written.
  if (major == nullptr || minor == nullptr || revision == nullptr) return;
  *major = 1;
  *minor = 0;
  *revision = 1;
}

int kxso_isSupported(const char* device, int, void*, char* error, short errorLen) {
  // With no step outcome and no records, an exception here is only logged and returns 1.
  return guarded("kxso_isSupported", nullptr, nullptr, 0,
                 [&] { return isDeviceSupported(device, error, errorLen); });
}

KXSO_FORWARD(kxso_prepareDevices, prepareDevices, kxso::kPrepareOutcome)
KXSO_FORWARD(kxso_processVPDInfo, processVPDInfo, kxso::kProcessVpdOutcome)
KXSO_STUB(kxso_unprepareDevices, 1)
KXSO_LOCAL_WRAPPER(kxso_prepareRemoteSnaps, prepareRemoteSnaps, kxso::kPrepareRemoteOutcome)
KXSO_STUB(kxso_createRemoteSnaps, 1)
KXSO_STUB(kxso_preSnapDevices, 0)
KXSO_LOCAL_WRAPPER(kxso_snapDevices, snapDevices, kxso::kSnapOutcome)
KXSO_LOCAL_WRAPPER(kxso_postSnapDevices, postSnapDevices, kxso::kPostSnapOutcome)
KXSO_STUB(kxso_isMapped, 1)
KXSO_FORWARD(kxso_unmapSnaps, unmapSnaps, kxso::kUnmapOutcome)
KXSO_FORWARD(kxso_mapSnaps, mapSnaps, kxso::kMapOutcome)
KXSO_LOCAL_WRAPPER(kxso_deleteSnaps, deleteSnaps, kxso::kDeleteOutcome)
KXSO_LOCAL_WRAPPER(kxso_revertSnaps, revertSnaps, kxso::kRevertOutcome)
KXSO_LOCAL_WRAPPER(kxso_reconcileSnaps, reconcileSnaps, kxso::kReconOutcome)
KXSO_FORWARD(kxso_execSnapEngineOp, execSnapEngineOp, kxso::kExecOutcome)

int kxso_identifyDevices(KXSO::SnapInfo** records, short count, KxsoDeviceMap* devices,
                         int mode, short* mismatches, KXSO::KXOSUtil* util) {
  // kIdentifyOutcome has no statuses, so after an exception only the first record gets the
  // ERR_IDENTIFY_MOUNTED error text.
  return guarded("kxso_identifyDevices", &kxso::kIdentifyOutcome, records, count, [&] {
    return identifyDevices(records, count, devices, mode, mismatches, util);
  });
}
