// The plug-in's cost in a backup job, step by step, for jobs of 1 to 1,000
// devices over 1 and 4 FlashArrays, per-volume and with consistency groups:
// requests against the count the drivers' algorithms give, TLS connections,
// time against a bare libcurl replay of the same requests, peak memory per
// device; then delete and reconcile on a large array with the call-local
// volume index off and on; each step over FlashArray REST 1.x and 2.x on
// the same arrays, and the serial lookups of a large array over both. See
// README.md in bench/.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSim.h"
#include "Expected.h"
#include "JobState.h"
#include "PUREStorageAPI.h"
#include "Samples.h"
#include "StepProbe.h"
#include "StopOnSignal.h"

namespace kxbench {
namespace {

using nlohmann::json;

struct Options {
  std::vector<int> devices{1, 100, 1000};
  std::vector<int> arrays{1, 4};
  std::vector<std::string> steps{"prepare", "snap", "postsnap", "map", "unmap", "recon", "delete"};
  int growthVolumes = 50000;
  int growthRecords = 100;
  std::string out = ".";
  int replays = 3;
  int rounds = 5;  // measured rounds of snap and postsnap per job
  bool dumpRequests = false;  // print every step's requests
  bool protocols = true;      // each step over REST 1.x and 2.x side by side
  bool lifecycle = true;      // the runs by job size
};

BenchSim* running = nullptr;  // stopped by the signal handler's thread

std::string volumeName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "vol%05d", i);
  return name;
}

// The job's devices, device k on array k % A; each array's volumes.
json devicesOf(const JobShape& shape, std::vector<std::vector<std::string>>* volumes) {
  volumes->assign(static_cast<size_t>(shape.arrays), {});
  json devices = json::array();
  for (int k = 0; k < shape.devices; ++k) {
    const size_t a = static_cast<size_t>(k % shape.arrays);
    const std::string v = volumeName(k / shape.arrays);
    (*volumes)[a].push_back(v);
    devices.push_back({{"volume", {{"array", "fa-" + std::to_string(a + 1)}, {"name", v}}}});
  }
  return devices;
}

// Starts a simulator for the job, connects its volumes to the backup host
// and writes the job file; extra volumes fill every array up to total.
bool setUpJob(BenchSim& sim, const JobShape& shape, int total, std::string* jobFile,
              std::string* error) {
  std::vector<std::vector<std::string>> volumes;
  json devices = devicesOf(shape, &volumes);
  std::vector<json> arrays;
  for (size_t a = 0; a < volumes.size(); ++a) {
    std::vector<std::string> all = volumes[a];
    for (int i = static_cast<int>(all.size()); i < total; ++i) all.push_back(volumeName(i));
    arrays.push_back(flashArray("fa-" + std::to_string(a + 1), static_cast<int>(a + 1), all,
                                shape.groups ? volumes[a] : std::vector<std::string>()));
  }
  if (!sim.start(KX_ARRAYSIM_PATH, arrays, error)) return false;
  for (size_t a = 0; a < volumes.size(); ++a)
    if (!sim.connectVolumes(a, kBackupHost, volumes[a], error)) return false;
  json job{{"operation_id", 7},
           {"values", {{"1", 17}, {"18", 42}}},
           {"host", {{"name", kBackupHost}, {"iscsi", {kBackupInitiator}}}},
           {"simulator", sim.arraysFile()},
           {"consistency_group", shape.groups},
           {"group_snap_id", 3},
           {"devices", devices}};
  *jobFile = sim.folder() + "/job.json";
  std::ofstream(*jobFile) << job.dump();
  return true;
}

// A replay round names its snapshots anew: the suffix's seconds move on by
// a million per round (days ahead of any measured round's own names),
// keeping every length.
std::string renewSuffix(const std::string& text, int round) {
  static const std::regex suffix(R"(SP-2-(\d+)-(\d+))");
  std::string out;
  auto it = std::sregex_iterator(text.begin(), text.end(), suffix);
  size_t last = 0;
  for (; it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out += text.substr(last, static_cast<size_t>(m.position(0)) - last);
    out += "SP-2-" + m[1].str() + "-" + std::to_string(std::stoll(m[2].str()) + 1000000LL * round);
    last = static_cast<size_t>(m.position(0) + m.length(0));
  }
  return out + text.substr(last);
}

// Whether sending the step's requests again asks the same of the arrays:
// reads and sessions only, or snapshot creation under a new name.
bool replayable(const StepFigures& f) {
  if (f.step == "snap") return true;
  for (const ReplayTarget& t : f.sent)
    for (const LoggedRequest& r : t.requests)
      if (r.method != "GET" && r.target.find("auth/session") == std::string::npos) return false;
  return true;
}

struct Floor {
  double wall = 0;  // median seconds of the replays; 0 when not replayable
  double cpu = 0;   // their median CPU seconds
};

// The medians of `rounds` replays of the step's requests, run right after it.
Floor replayFloor(const BenchSim& sim, const StepFigures& f, int rounds, std::string* error) {
  if (!replayable(f) || f.requests == 0) return {};
  std::vector<double> walls, cpus;
  for (int round = 1; round <= rounds; ++round) {
    double cpu = 0;
    double t = replay(f.sent, sim.caFile(), f.step == "snap" ? renewSuffix : nullptr, round, &cpu,
                      error);
    if (t < 0) return {};
    walls.push_back(t);
    cpus.push_back(cpu);
  }
  return {spreadOf(walls).median, spreadOf(cpus).median};
}

struct Row {
  StepFigures f;  // with rounds: the round of median wall time
  long expected = -1;
  long expectedNoIndex = -1;
  Floor floor;
  int rounds = 1;
  Spread overhead;  // per round: wall / replay wall
};

json rowJson(const Row& r, int devices) {
  json j{{"step", r.f.step},
         {"result", r.f.result},
         {"requests", r.f.requests},
         {"expected", r.expected},
         {"connections", r.f.connections},
         {"seconds", r.f.seconds},
         {"bytes_received", r.f.bytesReceived},
         {"peak_rss_growth_per_device", r.f.peakGrowthBytes / devices}};
  if (r.expectedNoIndex >= 0) j["expected_without_index"] = r.expectedNoIndex;
  j["cpu_seconds"] = r.f.cpuSeconds;
  if (r.floor.wall > 0) {
    j["replay_seconds"] = r.floor.wall;
    j["replay_cpu_seconds"] = r.floor.cpu;
    j["overhead"] = r.overhead.median;
    j["overhead_q1"] = r.overhead.q1;
    j["overhead_q3"] = r.overhead.q3;
    j["rounds"] = r.rounds;
  }
  if (!r.f.error.empty()) j["error"] = r.f.error;
  return j;
}

std::string expectedText(const Row& r) {
  if (r.expected < 0) return "-";
  std::string s = std::to_string(r.expected);
  if (r.expectedNoIndex >= 0 && r.expectedNoIndex != r.expected)
    s += " (" + std::to_string(r.expectedNoIndex) + " no idx)";
  return s;
}

// The median overhead, with its spread when the step ran in rounds.
std::string overheadText(const Row& r) {
  if (r.rounds > 1) return show(r.overhead, "%.2f");
  char one[16];
  std::snprintf(one, sizeof one, "%.2f", r.overhead.median);
  return one;
}

void printRows(FILE* out, const std::string& title, const std::vector<Row>& rows, int devices) {
  std::fprintf(out, "\n%s\n", title.c_str());
  std::fprintf(out, "%-9s %6s %9s %-20s %5s %9s %8s %9s %8s %-18s %10s\n", "step", "result",
               "requests", "expected", "conns", "wall ms", "cpu ms", "replay ms", "rpl cpu",
               "overhd [IQR]", "KiB/device");
  for (const Row& r : rows) {
    char floor[32] = "-", floorCpu[32] = "-";
    std::string over = "-";
    if (r.floor.wall > 0) {
      std::snprintf(floor, sizeof floor, "%.1f", r.floor.wall * 1e3);
      std::snprintf(floorCpu, sizeof floorCpu, "%.1f", r.floor.cpu * 1e3);
      over = overheadText(r);
    }
    std::fprintf(out, "%-9s %6d %9zu %-20s %5zu %9.1f %8.1f %9s %8s %-18s %10.1f\n",
                 r.f.step.c_str(), r.f.result, r.f.requests, expectedText(r).c_str(),
                 r.f.connections, r.f.seconds * 1e3, r.f.cpuSeconds * 1e3, floor, floorCpu,
                 over.c_str(), r.f.peakGrowthBytes / 1024.0 / devices);
    if (!r.f.error.empty()) std::fprintf(out, "  error: %s\n", r.f.error.c_str());
  }
  std::fflush(out);
}

void dumpRequests(FILE* out, const StepFigures& f) {
  for (size_t a = 0; a < f.sent.size(); ++a)
    for (const LoggedRequest& r : f.sent[a].requests)
      std::fprintf(out, "  %s array %zu conn %llu: %s %s -> %d (%llu bytes)\n", f.step.c_str(), a + 1,
                   static_cast<unsigned long long>(r.conn), r.method.c_str(), r.target.c_str(),
                   r.status, static_cast<unsigned long long>(r.bytes));
}

// The step once, with its expected counts and its replay floor.
Row measuredRow(const Options& o, const BenchSim& sim, const JobShape& shape,
                const std::string& jobFile, const std::string& step, std::string* error) {
  Row r;
  r.f = runMeasured(sim, jobFile, step);
  r.expected = expectedRequests(step, shape, true);
  r.expectedNoIndex = expectedRequests(step, shape, false);
  r.floor = replayFloor(sim, r.f, o.replays, error);
  if (r.floor.wall > 0) r.overhead = spreadOf({r.f.seconds / r.floor.wall});
  if (o.dumpRequests) dumpRequests(stdout, r.f);
  return r;
}

// The round of median wall time, carrying the spread of every round's
// overhead.
Row medianRound(std::vector<Row> rounds) {
  std::vector<double> overheads;
  for (const Row& r : rounds)
    if (r.floor.wall > 0) overheads.push_back(r.overhead.median);
  std::sort(rounds.begin(), rounds.end(),
            [](const Row& a, const Row& b) { return a.f.seconds < b.f.seconds; });
  Row m = rounds[rounds.size() / 2];
  m.rounds = static_cast<int>(rounds.size());
  m.overhead = spreadOf(overheads);
  for (const Row& r : rounds)
    if (r.f.result != 0) m.f.result = r.f.result, m.f.error = r.f.error;
  return m;
}

void waitForTheNextSecond() {
  const std::time_t now = std::time(nullptr);
  while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Snap and postsnap in o.rounds rounds from the same prepared records: the
// job's state file goes back to what prepare left, and each round starts
// in a new second, so its snapshot names are new.
std::vector<Row> snapRounds(const Options& o, const BenchSim& sim, const JobShape& shape,
                            const std::string& jobFile, std::string* error) {
  const std::string statePath = kxsnap::stateFilePath(jobFile);
  std::stringstream prepared;
  prepared << std::ifstream(statePath).rdbuf();
  std::vector<Row> snaps, posts;
  for (int round = 0; round < o.rounds; ++round) {
    if (round > 0) {
      std::ofstream(statePath, std::ios::trunc) << prepared.str();
      waitForTheNextSecond();
    }
    snaps.push_back(measuredRow(o, sim, shape, jobFile, "snap", error));
    posts.push_back(measuredRow(o, sim, shape, jobFile, "postsnap", error));
  }
  return {medianRound(snaps), medianRound(posts)};
}

// One job through every step.
json lifecycleRun(const Options& o, const JobShape& shape, FILE* table) {
  BenchSim sim;
  running = &sim;
  std::string jobFile, error;
  char title[128];
  std::snprintf(title, sizeof title, "N=%d devices, A=%d arrays, %s", shape.devices, shape.arrays,
                shape.groups ? "consistency groups" : "per-volume");
  json run{{"devices", shape.devices}, {"arrays", shape.arrays}, {"groups", shape.groups}};
  if (!setUpJob(sim, shape, 0, &jobFile, &error)) {
    std::fprintf(table, "\n%s\n  set-up failed: %s\n", title, error.c_str());
    running = nullptr;
    return run["error"] = error, run;
  }
  std::vector<Row> rows;
  for (const std::string& step : o.steps) {
    if (shape.groups && (step == "map" || step == "unmap")) continue;
    if (step == "postsnap") continue;  // measured in the rounds of snap
    if (step == "snap") {
      for (Row& r : snapRounds(o, sim, shape, jobFile, &error)) rows.push_back(std::move(r));
      continue;
    }
    rows.push_back(measuredRow(o, sim, shape, jobFile, step, &error));
  }
  printRows(table, title, rows, shape.devices);
  for (const Row& r : rows) run["steps"].push_back(rowJson(r, shape.devices));
  running = nullptr;
  return run;
}

// Delete and reconcile of growthRecords records on one array of
// growthVolumes volumes, index off and on, side by side.
json growthRun(const Options& o, FILE* table) {
  BenchSim sim;
  running = &sim;
  const JobShape shape{o.growthRecords, 1, false};
  std::string jobFile, error;
  json run{{"volumes", o.growthVolumes}, {"records", o.growthRecords}};
  std::vector<Row> rows;
  auto measure = [&](const std::string& step, bool index) {
    PureStorageAPI::setVolumeIndexDefault(index);
    Row r;
    r.f = runMeasured(sim, jobFile, step);
    r.f.step = step + (index ? " on" : " off");
    r.expected = expectedRequests(step, shape, index);
    rows.push_back(std::move(r));
    PureStorageAPI::setVolumeIndexDefault(true);
  };
  auto snapAll = [&] {
    std::remove(kxsnap::stateFilePath(jobFile).c_str());
    for (const char* step : {"prepare", "snap", "postsnap"}) {
      StepFigures f = runMeasured(sim, jobFile, step);
      if (f.result != 0) error = std::string(step) + " failed " + f.error;
    }
  };
  if (!setUpJob(sim, shape, o.growthVolumes, &jobFile, &error)) {
    running = nullptr;
    return run["error"] = error, run;
  }
  snapAll();
  measure("recon", false);
  measure("recon", true);
  measure("delete", false);
  snapAll();
  measure("delete", true);
  char title[128];
  std::snprintf(title, sizeof title, "growth: %d records on one array of %d volumes",
                o.growthRecords, o.growthVolumes);
  std::fprintf(table, "\n%s\n%-11s %6s %9s %9s %12s %10s %12s\n", title, "call", "result",
               "requests", "expected", "MB received", "wall ms", "ms/record");
  for (const Row& r : rows) {
    std::fprintf(table, "%-11s %6d %9zu %9ld %12.1f %10.1f %12.2f\n", r.f.step.c_str(), r.f.result,
                 r.f.requests, r.expected, r.f.bytesReceived / 1e6, r.f.seconds * 1e3,
                 r.f.seconds * 1e3 / o.growthRecords);
    run["calls"].push_back(rowJson(r, o.growthRecords));
  }
  if (!error.empty()) std::fprintf(table, "  set-up: %s\n", error.c_str()), run["error"] = error;
  std::fflush(table);
  running = nullptr;
  return run;
}

// The job file for REST 1.x (chosen by the plug-in: the arrays offer both,
// so it reads their version lists as it always does) or 2.x (forced by the
// registry value), from a fresh start (no records yet).
void forceProtocol(const std::string& jobFile, int protocol) {
  json job = json::parse(std::ifstream(jobFile));
  if (protocol == 2) {
    job["registry"]["~Ferrowin/nPureStorRestProtocol"] = 2;
  } else if (job.contains("registry")) {
    job["registry"].erase("~Ferrowin/nPureStorRestProtocol");
  }
  std::ofstream(jobFile, std::ios::trunc) << job.dump();
  std::remove(kxsnap::stateFilePath(jobFile).c_str());
}

// Every step of one job over REST 1.x, then over REST 2.x, on the same
// arrays: requests, TLS connections per array and time, side by side.
json protocolRun(const Options& o, const JobShape& shape, FILE* table) {
  BenchSim sim;
  running = &sim;
  std::string jobFile, error;
  json run{{"devices", shape.devices}, {"arrays", shape.arrays}, {"groups", shape.groups}};
  if (!setUpJob(sim, shape, 0, &jobFile, &error)) {
    running = nullptr;
    return run["error"] = error, run;
  }
  std::vector<StepFigures> by[2];
  for (int p = 0; p < 2; ++p) {
    forceProtocol(jobFile, p + 1);
    for (const std::string& step : o.steps) {
      if (shape.groups && (step == "map" || step == "unmap")) continue;
      by[p].push_back(runMeasured(sim, jobFile, step));
    }
  }
  std::fprintf(table, "\nREST 1.x vs 2.x: N=%d devices, A=%d arrays, %s\n", shape.devices,
               shape.arrays, shape.groups ? "consistency groups" : "per-volume");
  std::fprintf(table, "%-9s %7s %7s %9s %9s %9s %9s %10s\n", "step", "req 1.x", "req 2.x",
               "conn/A 1.x", "conn/A 2.x", "ms 1.x", "ms 2.x", "2.x/1.x");
  for (size_t i = 0; i < by[0].size(); ++i) {
    const StepFigures &one = by[0][i], &two = by[1][i];
    const double ratio = one.seconds > 0 ? two.seconds / one.seconds : 0;
    std::fprintf(table, "%-9s %7zu %7zu %9.1f %9.1f %9.1f %9.1f %10.2f%s\n", one.step.c_str(),
                 one.requests, two.requests, one.connections / double(shape.arrays),
                 two.connections / double(shape.arrays), one.seconds * 1e3, two.seconds * 1e3,
                 ratio, one.result != 0 || two.result != 0 ? "  (a step failed)" : "");
    run["steps"].push_back({{"step", one.step},
                            {"result_1x", one.result},
                            {"result_2x", two.result},
                            {"requests_1x", one.requests},
                            {"requests_2x", two.requests},
                            {"connections_per_array_1x", one.connections / double(shape.arrays)},
                            {"connections_per_array_2x", two.connections / double(shape.arrays)},
                            {"seconds_1x", one.seconds},
                            {"seconds_2x", two.seconds},
                            {"time_ratio_2x_1x", ratio}});
  }
  std::fflush(table);
  running = nullptr;
  return run;
}

// Reconcile of growthRecords records on one array of growthVolumes volumes:
// each record's volume found by its serial, over 1.x (the whole volume
// list, read once per call) and over 2.x (a server-side filter per serial).
json serialLookupRun(const Options& o, FILE* table) {
  BenchSim sim;
  running = &sim;
  const JobShape shape{o.growthRecords, 1, false};
  std::string jobFile, error;
  json run{{"volumes", o.growthVolumes}, {"records", o.growthRecords}};
  if (!setUpJob(sim, shape, o.growthVolumes, &jobFile, &error)) {
    running = nullptr;
    return run["error"] = error, run;
  }
  std::fprintf(table, "\nserial lookups: %d records on one array of %d volumes (recon)\n%-9s %6s "
               "%9s %12s %10s %12s\n", o.growthRecords, o.growthVolumes, "protocol", "result",
               "requests", "MB received", "wall ms", "ms/record");
  for (int p = 1; p <= 2; ++p) {
    forceProtocol(jobFile, p);
    for (const char* step : {"prepare", "snap", "postsnap"}) runMeasured(sim, jobFile, step);
    StepFigures f = runMeasured(sim, jobFile, "recon");
    std::fprintf(table, "%-9s %6d %9zu %12.2f %10.1f %12.3f\n", p == 1 ? "REST 1.x" : "REST 2.x",
                 f.result, f.requests, f.bytesReceived / 1e6, f.seconds * 1e3,
                 f.seconds * 1e3 / o.growthRecords);
    run[p == 1 ? "rest1" : "rest2"] = {{"result", f.result},
                                       {"requests", f.requests},
                                       {"bytes_received", f.bytesReceived},
                                       {"seconds", f.seconds}};
  }
  std::fflush(table);
  running = nullptr;
  return run;
}

std::vector<int> numbers(const std::string& list) {
  std::vector<int> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
  return out;
}

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--devices" && more) o->devices = numbers(argv[++i]);
    else if (a == "--arrays" && more) o->arrays = numbers(argv[++i]);
    else if (a == "--growth-volumes" && more) o->growthVolumes = std::stoi(argv[++i]);
    else if (a == "--out" && more) o->out = argv[++i];
    else if (a == "--rounds" && more) o->rounds = std::max(1, std::stoi(argv[++i]));
    else if (a == "--dump-requests") o->dumpRequests = true;
    else if (a == "--no-protocols") o->protocols = false;
    else if (a == "--protocols-only") o->lifecycle = false;
    else return false;
  }
  return true;
}

}  // namespace
}  // namespace kxbench

int main(int argc, char** argv) {
  using namespace kxbench;
  // Before any other thread: the simulator is stopped on SIGINT/SIGTERM too.
  StopOnSignal stopOnSignal([] {
    if (running != nullptr) running->stop();
  });
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: lifecycle_bench [--devices 1,100,1000] [--arrays 1,4] "
                 "[--growth-volumes 50000 (0: none)] [--rounds 5] [--out DIR] "
                 "[--dump-requests] [--no-protocols | --protocols-only]\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  json all{{"runs", json::array()}};
  for (bool groups : {false, true})
    for (int arrays : o.arrays)
      for (int devices : o.devices) {
        if (o.lifecycle) all["runs"].push_back(lifecycleRun(o, {devices, arrays, groups}, stdout));
        if (o.protocols) all["protocols"].push_back(protocolRun(o, {devices, arrays, groups}, stdout));
      }
  if (o.growthVolumes > 0 && o.lifecycle) all["growth"] = growthRun(o, stdout);
  if (o.growthVolumes > 0 && o.protocols) all["serial_lookup"] = serialLookupRun(o, stdout);
  std::ofstream(o.out + "/lifecycle_bench.json") << all.dump(2) << "\n";
  std::printf("\nfigures written to %s/lifecycle_bench.json\n", o.out.c_str());
  curl_global_cleanup();
  return 0;
}
