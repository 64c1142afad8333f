// Starts the program's simulator before the first test and stops it after
// the last.
#include <gtest/gtest.h>

#include "PrepareSupport.h"

namespace {

class SimEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(preptest::sim().start(&error)) << error;
  }
  void TearDown() override { preptest::sim().stop(); }
};

const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SimEnvironment);

}  // namespace
