// What one delete or reconcile call costs on a large array: the generic
// client cache never fetches API versions, so every record's serial lookup
// takes the 1.4 path, which lists every volume of the array. With the
// client's volume index the list is read once per client; without it once
// per record. Run both sides in one process and compare the counters:
// list_requests, list_MB (requests times the size of one list answer).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KXPlatformConfig.h"
#include "ModelOSUtil.h"
#include "ModelSnapInfo.h"
#include "PUREStorageAPI.h"
#include "Simulator.h"

namespace {

using nlohmann::json;

// One simulated FlashArray with a given number of volumes, kept for the run.
struct LargeArray {
  std::string dir;
  std::unique_ptr<kxsnap::SimulatorProcess> process;
  kxsnap::SimArrays arrays;
  bool ok = false;

  explicit LargeArray(int count) {
    char tmpl[] = "/tmp/kx-volindex-XXXXXX";
    dir = mkdtemp(tmpl);
    json list = json::array();
    for (int i = 0; i < count; ++i) list.push_back({{"name", "vol" + std::to_string(i)}});
    json scenario{{"arrays", {{{"name", "fa-big"}, {"kind", "flasharray"},
                               {"id", "0bad0bad-0000-4000-8000-00000000b16a"},
                               {"users", {{{"name", "pureuser"}, {"api_token", "bench-token"}}}},
                               {"volumes", list}}}}};
    std::ofstream(dir + "/scenario.json") << scenario.dump();
    process = std::make_unique<kxsnap::SimulatorProcess>();
    std::string error;
    ok = process->start(KX_ARRAYSIM_PATH, {"--scenario", dir + "/scenario.json"}, dir + "/state",
                        &error) &&
         kxsnap::readArraysFile(process->arraysFile(), &arrays, &error);
    if (ok) kxplatform::setHttpCaFile(arrays.caFile);
  }
  ~LargeArray() {
    process.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  const kxsnap::SimArray& array() const { return arrays.arrays.front(); }

  std::unique_ptr<httplib::SSLClient> admin() const {
    const std::string& a = array().address;
    auto c = std::make_unique<httplib::SSLClient>(a.substr(0, a.rfind(':')),
                                                  std::stoi(a.substr(a.rfind(':') + 1)));
    c->set_ca_cert_path(arrays.caFile.c_str());
    c->set_read_timeout(120, 0);
    return c;
  }
  size_t listRequests() const {
    auto res = admin()->Get("/sim/v1/requests");
    size_t n = 0;
    for (const json& r : json::parse(res->body))
      if (r.value("method", "") == "GET" && r.value("target", "") == "/api/1.4/volume") ++n;
    return n;
  }
};

LargeArray& largeArray(int count) {
  static std::map<int, std::unique_ptr<LargeArray>> arrays;
  auto& slot = arrays[count];
  if (!slot) slot = std::make_unique<LargeArray>(count);
  return *slot;
}

// args: volumes on the array, records (serial lookups) in the call, index on.
void BM_DeleteCallSerialLookups(benchmark::State& state) {
  LargeArray& big = largeArray(static_cast<int>(state.range(0)));
  if (!big.ok) return state.SkipWithError("simulator did not start");
  const int records = static_cast<int>(state.range(1));
  kxhost::ModelSnapInfo logger;
  kxhost::ModelOSUtil util;
  size_t listBytes = 0, lists = 0;
  for (auto _ : state) {
    state.PauseTiming();
    big.admin()->Delete("/sim/v1/requests");
    PureStorageAPI client(&logger);
    client.initialize(big.array().address, "pureuser", big.array().users.front().apiToken, &util,
                      false);
    if (!client.connect()) return state.SkipWithError(client.getErrorStr().c_str());
    client.setVolumeIndexEnabled(state.range(2) != 0);
    std::string answer;
    client.getTransport()->get("volume", "", answer);
    listBytes = answer.size();
    // Serials spread over the list, as a job's volumes are.
    const json list = json::parse(answer);
    std::vector<std::pair<std::string, std::string>> picks;
    for (int i = 0; i < records; ++i) {
      const json& v = list.at(static_cast<size_t>(i) * list.size() / static_cast<size_t>(records));
      picks.emplace_back(v.at("serial").get<std::string>(), v.at("name").get<std::string>());
    }
    big.admin()->Delete("/sim/v1/requests");
    state.ResumeTiming();
    for (const auto& [serial, expected] : picks) {
      std::string name;
      if (!client.getVolumeNameUsingSerialNumber(serial, name) || name != expected)
        return state.SkipWithError(("wrong answer for " + serial).c_str());
    }
    state.PauseTiming();
    lists = big.listRequests();
    state.ResumeTiming();
  }
  state.counters["list_requests"] = static_cast<double>(lists);
  state.counters["list_MB"] = static_cast<double>(lists * listBytes) / 1e6;
  state.counters["answer_MB"] = static_cast<double>(listBytes) / 1e6;
}

BENCHMARK(BM_DeleteCallSerialLookups)
    ->ArgNames({"volumes", "records", "index"})
    ->Args({50000, 100, 0})
    ->Args({50000, 100, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
