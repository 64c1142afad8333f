// What kxsnap prints for a step: a readable table, or JSON for machines.
#ifndef KXSNAP_REPORT_H
#define KXSNAP_REPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "HostModelState.h"

namespace kxsnap {

struct StepReport {
  std::string step;
  std::string entryPoint;
  int result = 1;
  std::string note;  // e.g. the mismatch count of identify, an issupported text
  std::vector<kxhost::RecordState> records;
  std::vector<unsigned int> sleeps;  // with --record-sleeps: milliseconds asked for
  int identifyMode = 0;                 // identify: its mode (0 for other steps)
  std::vector<std::string> identified;  // identify mode 3: the list left under the key
};

// "SNAP_CREATED" for 5 and so on; the number itself when unknown.
std::string statusName(int status);
// "ERR_IDENTIFICATION" for 62008 and so on (host/KXSOCodes.h); "" for 0.
std::string errorName(int code);

void printTable(FILE* out, const StepReport& report);
std::string reportJson(const StepReport& report);

}  // namespace kxsnap

#endif  // KXSNAP_REPORT_H
