// Scenarios the simulator refuses, each with a message naming the member.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "scenario.h"
#include "simulator.h"

namespace arraysim {
namespace {

using nlohmann::json;

// Checks that loadScenario refuses bad scenarios with std::invalid_argument, naming the path of
// the offending member and never echoing an api token. It also checks that Simulator, given an
// array name that climbs out of its state folder, writes nothing outside it. baseScenario is a
// valid three-array scenario, and each case changes one member of a fresh copy, so any refusal
// comes from that change alone.
json baseScenario() {
  return json::parse(R"json({"arrays": [
    {"name": "fa1", "kind": "flasharray", "id": "aaaabbbbccccdddd-1",
     "users": [{"name": "u1", "api_token": "tok-1"}, {"name": "u2", "api_token": "tok-2"}],
     "ports": [{"name": "CT0.FC0", "wwn": "52:4A:93:70:00:00:00:01"}],
     "volumes": [{"name": "v1", "serial": "AAAABBBBCCCCDDDD000000FF"}, {"name": "pod1::pv"}],
     "hosts": [{"name": "h1", "wwn": ["10:00:00:00:c9:00:00:01"]}, {"name": "h2"}],
     "pgroups": [{"name": "pg1", "volumes": ["v1"], "targets": [{"name": "fa2"}]}],
     "pods": [{"name": "pod1", "arrays": ["fa1", "fa2"]}]},
    {"name": "fa2", "kind": "flasharray", "id": "1111222233334444-2",
     "users": [{"name": "u", "api_token": "tok-3"}]},
    {"name": "fb1", "kind": "flashblade", "id": "fb-1",
     "users": [{"name": "u", "api_token": "tok-4"}],
     "file_systems": [{"name": "fs1"}, {"name": "fs2"}]}
  ]})json");
}

// The unchanged scenario loads, so each refusal below comes only from its own change.
TEST(ScenarioCheckTest, TheBaseScenarioLoads) { EXPECT_EQ(loadScenario(baseScenario()).size(), 3u); }

TEST(ScenarioCheckTest, RefusalsNameTheMember) {
  struct Case {
    std::function<void(json&)> change;
    // The message only needs to appear somewhere in what(); several cases check just the path
    // prefix. For example, "arrays[1].name:" covers both "a/b" and ".hidden".
    const char* message;
  } cases[] = {
      {[](json& s) { s["arrays"][1]["name"] = "../x"; }, "arrays[1].name: \"../x\" is not a valid array name"},
      {[](json& s) { s["arrays"][1]["name"] = "a/b"; }, "arrays[1].name:"},
      {[](json& s) { s["arrays"][1]["name"] = ".hidden"; }, "arrays[1].name:"},
      {[](json& s) { s["arrays"][2]["name"] = "fa1"; }, "arrays[2].name: array fa1 listed twice"},
      {[](json& s) { s["arrays"][0]["volumes"][1]["name"] = "a..b"; },
       "arrays[0].volumes[1].name: \"a..b\" is not a valid volume name"},
      {[](json& s) { s["arrays"][0]["volumes"][0]["serial"] = "AAAABBBBCCCCDDDD000000FG"; },
       "arrays[0].volumes[0].serial:"},
      {[](json& s) { s["arrays"][0]["ports"][0]["wwn"] = "52:4A:93:70:00:00:00:0X"; },
       "arrays[0].ports[0].wwn:"},
      {[](json& s) { s["arrays"][0]["hosts"][0]["wwn"][0] = "10:00:00:00:c9:00:01"; },
       "arrays[0].hosts[0].wwn[0]:"},
      {[](json& s) { s["arrays"][0]["hosts"][1]["name"] = "h1"; }, "arrays[0].hosts[1].name: host h1 listed twice"},
      {[](json& s) { s["arrays"][2]["file_systems"][1]["name"] = "fs1"; },
       "arrays[2].file_systems[1].name: file system fs1 listed twice"},
      {[](json& s) { s["arrays"][0]["users"][1]["api_token"] = "tok-1"; },
       "arrays[0].users[1].api_token: the same token as an earlier user"},
      {[](json& s) { s["arrays"][0]["pgroups"][0]["targets"][0]["name"] = "fa9"; },
       "arrays[0].pgroups[0].targets[0].name: unknown array fa9"},
      {[](json& s) { s["arrays"][0]["pods"][0]["arrays"][1] = "fa9"; }, "arrays[0].pods[0].arrays[1]: unknown array fa9"},
      {[](json& s) { s["arrays"][0]["replication_targets"] = {"fa2", "fa9"}; },
       "arrays[0].replication_targets[1]: unknown array fa9"},
      {[](json& s) { s["arrays"][0]["volums"] = json::array(); },
       "arrays[0].volums: unknown member (nearest known: \"volumes\")"},
      {[](json& s) { s["arrays"][2]["file_systems"][0]["nsf"] = true; },
       "arrays[2].file_systems[0].nsf: unknown member (nearest known: \"nfs\")"},
      {[](json& s) { s["arays"] = json::array(); }, "arays: unknown member (nearest known: \"arrays\")"},
      {[](json& s) { s["arrays"][0]["volumes"][0]["size"] = "10G"; },
       "arrays[0].volumes[0].size: must be an integer, not \"10G\""},
      {[](json& s) { s["arrays"][1]["port"] = "8443"; }, "arrays[1].port: must be an integer, not \"8443\""},
      {[](json& s) { s["arrays"][2]["file_systems"][0]["nfs"] = "yes"; },
       "arrays[2].file_systems[0].nfs: must be true or false, not \"yes\""},
      {[](json& s) { s["arrays"][0]["hosts"][0]["iqn"] = "iqn.x"; }, "arrays[0].hosts[0].iqn: must be a list"},
      {[](json& s) { s["arrays"][0]["users"][0]["role"] = "admin"; },
       "user role must be readonly, ops_admin, storage_admin or array_admin"},
      {[](json& s) { s["arrays"][0]["users"][0]["rol"] = "readonly"; },
       "arrays[0].users[0].rol: unknown member (nearest known: \"role\")"},
  };
  // Each case starts from a new copy, so changes never build up from one case to the next.
  for (const auto& c : cases) {
    json scenario = baseScenario();
    c.change(scenario);
    try {
      loadScenario(scenario);
      // Reaching this line means the change was accepted, and the expected message labels the
      // failure.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // tok-1 is u1's token in the base scenario. The duplicate-token case gives it to u2, and the
      // message must not repeat it.
      EXPECT_EQ(std::string(e.what()).find("tok-1"), std::string::npos) << e.what();
    }
  }
}

TEST(ScenarioCheckTest, NothingIsWrittenOutsideTheStateFolder) {
  // mkdtemp replaces the X's in place and creates the folder, so tmpl then holds a fresh path.
  char tmpl[] = "/tmp/arraysim-escape-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string parent = tmpl;
  json scenario = baseScenario();
  // From parent/state, "../escaped" would resolve to parent/escaped, beside the state folder.
  scenario["arrays"][1]["name"] = "../escaped";
  EXPECT_THROW(Simulator(scenario, parent + "/state"), std::invalid_argument);
  // Neither a key file nor a certificate file may appear there after the refused construction.
  EXPECT_FALSE(std::filesystem::exists(parent + "/escaped.key"));
  EXPECT_FALSE(std::filesystem::exists(parent + "/escaped.crt"));
  // Reached only if the ASSERT at the top passed; a failure there leaves nothing to remove.
  std::filesystem::remove_all(parent);
}

}  // namespace
}  // namespace arraysim
