// How the end-to-end tests start kxsnap: the binary this build made
// (KXSNAP_BIN, set by the test's CMake target), or the command in
// KX_TEST_KXSNAP when it is set. The cross stages set it to a kxsnap built
// for a big-endian target, run through its emulator ("qemu-s390x -L ...
// build-s390x/tools/kxsnap/kxsnap"), so the natively built tests and
// simulator drive the target's host and plug-in.
#ifndef KXTEST_KXSNAPCOMMAND_H
#define KXTEST_KXSNAPCOMMAND_H

#include <stdlib.h>

#include <string>

namespace kxtest {

inline std::string kxsnapCommand() {
  const char* command = getenv("KX_TEST_KXSNAP");
  return command != nullptr && *command != '\0' ? command : KXSNAP_BIN;
}

}  // namespace kxtest

#endif  // KXTEST_KXSNAPCOMMAND_H
