// The installed examples work as their comments say: the example scenario
// runs in arraysim, and the example job, copied beside the simulator's
// state folder, sees its volumes through kxsnap.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "KxsnapRun.h"
#include "Simulator.h"

namespace {

using kxsnaptest::Result;
using kxsnaptest::run;

TEST(Examples, TheJobSeesTheScenarioVolumesAndThePluginInquiresThem) {
  // mkdtemp replaces the XXXXXX in place, so tmpl then holds the folder it created.
  char tmpl[] = "/tmp/kxsnap-examples-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(std::system(("mkdir " + dir + "/sim && cp " EXAMPLES_DIR "/job.json " + dir).c_str()), 0);
  {
    kxsnap::SimulatorProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start(ARRAYSIM_BIN, {"--scenario", EXAMPLES_DIR "/scenario.json"}, dir + "/sim",
                          &error))
        << error;
    const std::string kxsnap = std::string(KXSNAP_BIN) + " ";
    Result devices = run(kxsnap + "devices " + dir + "/job.json");
    EXPECT_EQ(devices.code, 0) << devices.output;
    // The spacing is matched exactly as the devices listing lays out its columns.
    EXPECT_NE(devices.output.find("/dev/kxsd1     fa-lab     sql01"), std::string::npos)
        << devices.output;
    EXPECT_NE(devices.output.find("/dev/kxsd2     fa-lab     sql02"), std::string::npos)
        << devices.output;
    Result supported = run(kxsnap + "run " + dir + "/job.json issupported /dev/kxsd2");
    EXPECT_EQ(supported.code, 0) << supported.output;
    EXPECT_NE(supported.output.find("/dev/kxsd2 is supported"), std::string::npos);
    Result shown = run(kxsnap + "show " + dir + "/job.json");
    // show lists /dev/kxsd2 as entry 1.
    EXPECT_NE(shown.output.find("1   /dev/kxsd2"), std::string::npos) << shown.output;
  }
  // Cleanup runs only when no ASSERT above has ended the test early.
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
