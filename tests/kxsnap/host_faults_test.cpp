// The job file's host faults, seen through the small test plug-in: its snap
// step writes metadata 61 on the first record and runs the records on proxy
// px1, whose exec-op writes status 5 and metadata 6 there.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "KxsnapRun.h"

namespace {

using kxsnaptest::kxsnap;
using kxsnaptest::Result;
using kxsnaptest::run;
using kxsnaptest::TempDir;
using nlohmann::json;

TEST(KxsnapHostFaults, FailTheNamedCallOnTheChosenRecordsStepAndHost) {
  struct Case {
    const char* what;
    json fault;
    int code;
    bool proxyWrote;  // record 0 holds the proxy's metadata 6
    bool wrote61;     // record 0 holds the requester's metadata 61
  };
  const json metadata6{{"call", "setMetadata"}, {"type", 6}};
  const json proxys6{{"call", "setMetadata"}, {"type", 6}, {"host", "px1"}};
  const json proxys7{{"call", "setMetadata"}, {"type", 7}, {"host", "px1"}};
  const json record0{{"call", "setMetadataLarge"}, {"type", 61}, {"records", {0}}};
  const json record1{{"call", "setMetadataLarge"}, {"records", {1}}};
  const Case cases[] = {
      {"no fault", json(), 0, true, true},
      {"the proxy's write", proxys6, 0, false, true},
      {"the job host's write, not the proxy's", metadata6, 0, true, true},
      {"another type", proxys7, 0, true, true},
      {"the chosen record", record0, 0, true, false},
      {"another record", record1, 0, true, true},
      {"a host call", {{"call", "executeOnRemote"}, {"step", "snap"}}, 1, false, true},
      {"another step", {{"call", "executeOnRemote"}, {"step", {"map", "postsnap"}}}, 0, true, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    json job{{"devices", {{{"source", "/dev/sdb"}}, {{"source", "/dev/sdc"}}}},
             {"proxies", {{{"name", "px1"}}}}};
    if (!c.fault.is_null()) job["host_faults"] = {c.fault};
    const std::string file = dir.write("job.json", job);
    Result r = run(kxsnap(std::string("--plugin ") + TEST_PLUGIN + " run " + file + " snap"));
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.output;
    std::ifstream in(file + ".state.json");
    const json record = json::parse(in)["records"][0];
    EXPECT_EQ(record["metadata"].contains("6"), c.proxyWrote) << c.what << "\n" << record.dump();
    EXPECT_EQ(record["metadata"].contains("61"), c.wrote61) << c.what << "\n" << record.dump();
  }
}

}  // namespace
