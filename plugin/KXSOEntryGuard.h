// What the records of a step end as when its driver let an exception out:
// the host must not take a record the driver never finished for done, nor
// find it without a word of why.
#ifndef KXSO_ENTRYGUARD_H
#define KXSO_ENTRYGUARD_H

#include "KXSOSnapInfo.h"

namespace kxso {

// A step's statuses and error code. Steps without a success status
// (identify, reconcile, the proxy's dispatcher) change no status.
struct StepOutcome {
  static constexpr int kNoStatus = -1000;

  const char* suffix;  // of the operation name
  int successStatus;
  int failStatus;
  int errorCode;
};

extern const StepOutcome kPrepareOutcome;
extern const StepOutcome kProcessVpdOutcome;
extern const StepOutcome kPrepareRemoteOutcome;
extern const StepOutcome kSnapOutcome;
extern const StepOutcome kPostSnapOutcome;
extern const StepOutcome kMapOutcome;
extern const StepOutcome kUnmapOutcome;
extern const StepOutcome kDeleteOutcome;
extern const StepOutcome kRevertOutcome;
extern const StepOutcome kReconOutcome;
extern const StepOutcome kExecOutcome;
extern const StepOutcome kIdentifyOutcome;

// The failed end after an exception (what: its text, may be empty): every
// record not at the step's success status gets its failure status and the
// error "ENTRY failed: unexpected exception [WHAT]"; a step without a
// success status puts the error on the first record only. Does nothing
// with records the host did not hand over validly; never throws, a record
// that throws again is left as it is.
void failUnfinished(const StepOutcome& step, KXSO::SnapInfo** records, short count,
                    const char* entry, const char* what) noexcept;

}  // namespace kxso

#endif  // KXSO_ENTRYGUARD_H
