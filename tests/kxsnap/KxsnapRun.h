// Running the kxsnap binary from tests, and temporary folders for jobs: the
// names the kxsnap tests use for tests/support/EndToEnd.h.
#ifndef TESTS_KXSNAP_KXSNAPRUN_H_
#define TESTS_KXSNAP_KXSNAPRUN_H_

#include <string>

#include "EndToEnd.h"

namespace kxsnaptest {

using Result = kxtest::Outcome;  // code, and standard output and standard error

inline Result run(const std::string& command) { return kxtest::runCommand(command); }

inline std::string kxsnap(const std::string& args) { return kxtest::kxsnapCommand(args); }

class TempDir : public kxtest::TempFolder {
 public:
  TempDir() : TempFolder("kxsnap-test") {}
};

}  // namespace kxsnaptest

#endif  // TESTS_KXSNAP_KXSNAPRUN_H_
