// The fixture every end-to-end preparation test uses: after each test no
// fault is left on the simulator and no session is open on any array.
#ifndef PREPTEST_PREPARETEST_H
#define PREPTEST_PREPARETEST_H

#include <gtest/gtest.h>

#include "PrepareSupport.h"

namespace preptest {

class PrepareTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sim().clearFaults();
    EXPECT_EQ(sim().sessionsOpen(), 0) << "a session was left open on an array";
  }
  // The host id kxsnap registers a simulated array under (arrays.json order).
  static int hostIdOf(const std::string& array) {
    const std::vector<std::string> order{"fa-a", "fa-b", "fb-1"};
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == array) return static_cast<int>(i) + 1;
    return -1;
  }
};

}  // namespace preptest

#endif  // PREPTEST_PREPARETEST_H
