// Why a step failed, told on the records as the user sees them: the
// plug-in's error text on a record is often one generic line for several
// causes, while the cause itself was logged during the step.
#ifndef KXSNAP_FAILURECAUSE_H
#define KXSNAP_FAILURECAUSE_H

#include <string>
#include <vector>

#include "HostLog.h"
#include "HostModelState.h"

namespace kxsnap {

// One record the step worked on, with the lines logged on it during the
// step.
struct StepRecord {
  kxhost::RecordState* state = nullptr;
  size_t jobIndex = 0;
  const std::vector<kxhost::LogLine>* logged = nullptr;
};

// True for the statuses a driver leaves on a record it did not finish.
bool isFailureStatus(int status);

// Sets each record's cause: for a record with an error, the first failure
// logged during the step ("[CONTEXT] TEXT"; its own lines and the calling
// thread's host-log lines in time order, else every record's lines), one
// line per array the plug-in tried in turn; for a record left failed
// without an error of its own, "not processed: the call failed at record
// N", N the first record with an error.
void noteFailures(const std::vector<StepRecord>& records,
                  const std::vector<kxplatform::HostLogCapture::Line>& hostLines);

}  // namespace kxsnap

#endif  // KXSNAP_FAILURECAUSE_H
