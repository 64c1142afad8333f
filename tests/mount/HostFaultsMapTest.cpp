// A local block mount whose host fails it: the OS-utility calls of the
// mount (initiator list, device lists) made to fail through the job's
// host faults. The mount ends before anything is cloned.
#include <gtest/gtest.h>

#include "MountTestSupport.h"

namespace mounttest {
namespace {

TEST(HostFaultsMap, AFailedHostListEndsTheMountWithItsError) {
  struct Case {
    const char* call;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"detectHbaList", 62003, "Failed to get HBA initiator port."},
      {"getDeviceNames", 62009, "Failed to get the device list before refresh."},
  };
  Sim sim;
  int taken = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const std::vector<Snap> snaps =
        sim.snapVolumes("fa1", {"vol1"}, "SP-2-7-" + std::to_string(1700000100 + ++taken));
    Job job(sim, {{"name", "mnt"}, {"fc", {kWwnSolo}}},
            {{"host_faults", {{{"call", c.call}, {"step", "map"}}}}});
    job.addBlock(snaps.front());
    job.save();
    Step map = job.run("map");
    EXPECT_EQ(map.code, 1) << map.output;
    EXPECT_EQ(map.record(0)["status"], 11);
    EXPECT_EQ(map.record(0)["error_code"], c.code);
    EXPECT_EQ(map.record(0)["error_message"], c.message);
    EXPECT_TRUE(sim.clones("fa1").empty());
    EXPECT_EQ(sim.openSessions(), 0);
  }
}

}  // namespace
}  // namespace mounttest
