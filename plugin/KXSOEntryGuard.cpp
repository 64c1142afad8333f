/*
 * Records, per lifecycle step, which statuses and error code its records get, and applies them
 * after an exception escaped a driver. failUnfinished checks the record array, builds the
 * operation name from the step's suffix, and hands each record to failRecord. failRecord leaves
 * successful records alone and writes the failure status plus an error text. Steps using kNoStatus
 * change no status and put the error only on the first record.
 */
#include "KXSOEntryGuard.h"

#include <string>

#include "KXSOCodes.h"
#include "KXSOPureStor.h"
#include "PureStorUtilsErrors.h"

namespace kxso {

// Sentinel from StepOutcome; the reconcile, exec and identify outcomes use it for both statuses.
constexpr int kNone = StepOutcome::kNoStatus;

const StepOutcome kPrepareOutcome{kOpPrepare, KXSO::DEVICE_PREPARED, KXSO::PREPARE_FAILED,
                                  KXSO::ERR_IDENTIFICATION};
const StepOutcome kProcessVpdOutcome{kOpProcessVpd, KXSO::DEVICE_PREPARED, KXSO::PREPARE_FAILED,
                                     KXSO::ERR_IDENTIFICATION};
const StepOutcome kPrepareRemoteOutcome{kOpPrepareRemote, KXSO::DEVICE_PREPARED,
                                        KXSO::PREPARE_FAILED, KXSO::ERR_IDENTIFICATION};
const StepOutcome kSnapOutcome{kOpCreate, KXSO::SNAP_CREATED, KXSO::SNAP_FAILED, KXSO::ERR_SNAP};
const StepOutcome kPostSnapOutcome{kOpPostSnap, KXSO::SNAP_CREATED, KXSO::SNAP_FAILED,
                                   KXSO::ERR_SNAP};
const StepOutcome kMapOutcome{kOpMap, KXSO::DEVICE_FOUND, KXSO::MAP_FAILED, KXSO::ERR_MOUNT};
const StepOutcome kUnmapOutcome{kOpUnmap, KXSO::UNMAPPED, KXSO::DEVICE_ERROR, KXSO::ERR_UNMOUNT};
const StepOutcome kDeleteOutcome{kOpDelete, KXSO::SNAP_DELETED, KXSO::DELETE_FAILED,
                                 KXSO::ERR_DELETE};
const StepOutcome kRevertOutcome{kOpRevert, KXSO::VOLUME_REVERTED, KXSO::REVERT_FAILED,
                                 KXSO::ERR_REVERT};
const StepOutcome kReconOutcome{kOpRecon, kNone, kNone, KXSO::ERR_IDENTIFICATION};
const StepOutcome kExecOutcome{kOpExecOp, kNone, kNone, KXSO::ERR_IDENTIFICATION};
const StepOutcome kIdentifyOutcome{kOpIdentifyDevices, kNone, kNone, KXSO::ERR_IDENTIFY_MOUNTED};

namespace {

bool handedOver(KXSO::SnapInfo** records, short count) {
  // A null array, a count below one, or any null entry makes failUnfinished touch no record at
  // all.
  if (records == nullptr || count < 1) return false;
  for (short i = 0; i < count; ++i)
    if (records[i] == nullptr) return false;
  return true;
}

void failRecord(const StepOutcome& step, KXSO::SnapInfo* record, const std::string& context,
                const char* entry, const char* what) {
  if (step.successStatus != kNone) {
    // A record the driver already finished keeps its status and gets no error text.
    if (record->getStatus() == step.successStatus) return;
    record->setStatus(step.failStatus);
  }
  // For a step without statuses the error is written whatever state the record is in.
  setErrorF(record, step.errorCode, context.c_str(), "%s failed: unexpected exception [%s]", entry,
            what);
}

}  // namespace

void failUnfinished(const StepOutcome& step, KXSO::SnapInfo** records, short count,
                    const char* entry, const char* what) noexcept {
  try {
    if (!handedOver(records, count)) return;
    const std::string context = operationName(step.suffix);
    // Without a success status only records[0] is visited, so count 3 still writes a single error;
    // otherwise all count records are visited.
    const short last = step.successStatus == kNone ? 1 : count;
    for (short i = 0; i < last; ++i) {
      // The inner try skips a record that throws while the rest are still failed. The outer try
      // keeps noexcept from terminating if building the context throws.
      try {
        failRecord(step, records[i], context, entry, what == nullptr ? "" : what);
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

}  // namespace kxso
