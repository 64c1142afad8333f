// One client against a simulated FlashArray of 50,000 volumes, side by side
// in one run:
//  - the same small GET over one kept-alive TLS connection, and over a
//    fresh connection (and handshake) each time;
//  - the FlashArray client on one session (transport, headers, JSON);
//  - the whole volume list read by the client (getVolumeNameUsingSerialNumber
//    under REST 1.4, about 6 MB, the client's volume index off so that
//    every call reads the list) with diagnostic logging off, on (the
//    response cut to the transport's limit), and on with the whole response
//    (the behaviour before the cut); the record's lines are written to a
//    host log file as a host does.
// Every case is repeated and the repetitions of all cases run interleaved
// in random order; the summary gives medians with the interquartile range.
// The simulator is started here and stopped on every exit, a signal too.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KXLibCurl.h"
#include "KXPlatformConfig.h"
#include "ModelOSUtil.h"
#include "ModelSnapInfo.h"
#include "PUREStorageAPI.h"
#include "Samples.h"
#include "SimProcess.h"
#include "StopOnSignal.h"

namespace {

constexpr int kVolumes = 50000;
constexpr int kRepetitions = 9;
constexpr char kArray[] = "fa-bench";
constexpr char kWantedSerial[] = "0123456789ABCDEF0ABCDEF0";

kxtest::SimProcess* g_sim = nullptr;

nlohmann::json benchScenario() {
  nlohmann::json vols = nlohmann::json::array();
  for (int i = 0; i < kVolumes; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "vol-%05d", i);
    vols.push_back({{"name", name}, {"size", 10737418240LL}});
  }
  vols[kVolumes * 2 / 3]["serial"] = kWantedSerial;
  return {{"arrays",
           {{{"name", kArray},
             {"kind", "flasharray"},
             {"id", "0123456789abcdef-bench"},
             {"users", {{{"name", "pureuser"}, {"api_token", "bench-token-0001"}}}},
             {"volumes", vols}}}}};
}

std::string versionUrl() { return "https://" + g_sim->address(kArray) + "/api/api_version"; }

bool getOnce(KXLibCurl& http, const std::string& url) {
  return http.KXLibCurlSendHttpReq(HTTP_REQ_GET, url, nullptr, 0, false, nullptr);
}

void BM_KeepAlive(benchmark::State& state) {
  const std::string url = versionUrl();
  KXLibCurl http;
  http.KXLibCurlInit("", true, true, nullptr);
  for (auto _ : state) {
    if (!getOnce(http, url)) return state.SkipWithError(http.GetLastError().c_str());
  }
}

void BM_FreshConnectionPerRequest(benchmark::State& state) {
  const std::string url = versionUrl();
  for (auto _ : state) {
    KXLibCurl http;
    http.KXLibCurlInit("", true, true, nullptr);
    if (!getOnce(http, url)) return state.SkipWithError(http.GetLastError().c_str());
  }
}

// A connected FlashArray client with its own host record.
struct Session {
  kxhost::ModelSnapInfo record;
  kxhost::ModelOSUtil util;
  PureStorageAPI client{&record};
  bool ok = false;

  Session() {
    ok = client.initialize(g_sim->address(kArray), "pureuser", g_sim->token(kArray), &util,
                           false) &&
         client.connect();
  }
};

void BM_ClientSessionKeepAlive(benchmark::State& state) {
  Session s;
  if (!s.ok) return state.SkipWithError(s.client.getErrorStr().c_str());
  std::string name;
  for (auto _ : state) {
    if (!s.client.getArrayDisplayName(name)) return state.SkipWithError(s.client.getErrorStr().c_str());
  }
}

// The record's lines go to the host log, as a host writes them.
void flushRecordLog(kxhost::ModelSnapInfo& record, std::FILE* out) {
  for (const kxhost::LogLine& line : record.state().log) {
    std::fprintf(out, "L%d [%s] %s\n", line.level, line.context.c_str(), line.text.c_str());
  }
  std::fflush(out);
  record.state().log.clear();
}

// The request alone: the transport's GET of the list, nothing parsed.
void BM_VolumeList_RequestOnly(benchmark::State& state) {
  Session s;
  if (!s.ok) return state.SkipWithError(s.client.getErrorStr().c_str());
  std::string response;
  for (auto _ : state) {
    if (!s.client.getTransport()->get("volume", "", response)) {
      return state.SkipWithError("GET volume failed");
    }
  }
  state.counters["bytes"] = static_cast<double>(response.size());
}

enum class Logging { kOff, kCut, kWhole };

void volumeList(benchmark::State& state, Logging logging) {
  Session s;
  if (!s.ok) return state.SkipWithError(s.client.getErrorStr().c_str());
  s.client.setVolumeIndexEnabled(false);  // every call reads the whole list
  s.client.setDiagLogging(logging != Logging::kOff);
  if (logging == Logging::kWhole) s.client.getTransport()->setResponseLogLimit(std::string::npos);
  std::FILE* log = std::fopen((g_sim->dir() + "/host.log").c_str(), "w");
  if (log == nullptr) return state.SkipWithError("cannot open the host log");
  std::string name;
  double logged = 0;
  for (auto _ : state) {
    bool found = s.client.getVolumeNameUsingSerialNumber_1_4(kWantedSerial, name);
    flushRecordLog(s.record, log);
    if (!found) {
      std::fclose(log);
      return state.SkipWithError(s.client.getErrorStr().c_str());
    }
    state.PauseTiming();
    logged += static_cast<double>(std::ftell(log));
    if (ftruncate(fileno(log), 0) != 0 || std::fseek(log, 0, SEEK_SET) != 0) {
      state.SkipWithError("cannot empty the host log");
    }
    state.ResumeTiming();
  }
  std::fclose(log);
  state.counters["log_bytes"] = logged / static_cast<double>(state.iterations());
}

void BM_VolumeList_LoggingOff(benchmark::State& state) { volumeList(state, Logging::kOff); }
void BM_VolumeList_LoggingCut(benchmark::State& state) { volumeList(state, Logging::kCut); }
void BM_VolumeList_LoggingWhole(benchmark::State& state) { volumeList(state, Logging::kWhole); }

BENCHMARK(BM_KeepAlive)->MinTime(0.3)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_FreshConnectionPerRequest)->MinTime(0.3)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_ClientSessionKeepAlive)->MinTime(0.3)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_VolumeList_RequestOnly)->Iterations(3)->UseRealTime()->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeList_LoggingOff)->Iterations(3)->UseRealTime()->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeList_LoggingCut)->Iterations(3)->UseRealTime()->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeList_LoggingWhole)->Iterations(3)->UseRealTime()->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond);

// Keeps the wall and CPU time per call of every repetition for the summary
// (CPU time: of this process only, not of the simulator).
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      const double n = static_cast<double>(run.iterations);
      wall_[run.run_name.function_name].push_back(run.real_accumulated_time / n);
      cpu_[run.run_name.function_name].push_back(run.cpu_accumulated_time / n);
      if (run.counters.count("bytes")) bytes_ = run.counters.at("bytes").value;
      if (run.counters.count("log_bytes")) {
        log_bytes_[run.run_name.function_name] = run.counters.at("log_bytes").value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  kxbench::Spread wall(const std::string& name) const { return of(wall_, name); }
  kxbench::Spread cpu(const std::string& name) const { return of(cpu_, name); }
  double bytes() const { return bytes_; }
  double logBytes(const std::string& name) const {
    auto it = log_bytes_.find(name);
    return it == log_bytes_.end() ? 0 : it->second;
  }

 private:
  using Samples = std::map<std::string, std::vector<double>>;
  static kxbench::Spread of(const Samples& s, const std::string& name) {
    auto it = s.find(name);
    return it == s.end() ? kxbench::Spread{} : kxbench::spreadOf(it->second);
  }
  Samples wall_, cpu_;
  double bytes_ = 0;
  std::map<std::string, double> log_bytes_;
};

// a / b with the bounds the two interquartile ranges allow.
std::string ratio(const kxbench::Spread& a, const kxbench::Spread& b) {
  if (b.median <= 0 || b.q1 <= 0 || b.q3 <= 0) return "n/a";
  kxbench::Spread r{a.median / b.median, a.q1 / b.q3, a.q3 / b.q1, a.n};
  return kxbench::show(r, "%.2f");
}

void printLine(const char* what, const kxbench::Spread& s, double scale, const char* unit) {
  std::printf("  %-44s %24s %s\n", what, kxbench::show(kxbench::scaled(s, scale)).c_str(), unit);
}

void printSummary(const SummaryReporter& r) {
  const auto keep = r.wall("BM_KeepAlive"), fresh = r.wall("BM_FreshConnectionPerRequest");
  std::printf("\nSummary: median [interquartile range] of %d interleaved repetitions\n",
              kRepetitions);
  printLine("GET api_version, one kept-alive connection", keep, 1e6, "us");
  printLine("GET api_version, a fresh connection each", fresh, 1e6, "us");
  printLine("client getArrayDisplayName, one session", r.wall("BM_ClientSessionKeepAlive"), 1e6,
            "us");
  std::printf("  %-44s %24s\n", "fresh / kept-alive", ratio(fresh, keep).c_str());
  std::printf("\n  volume list, %d volumes, %.1f MB: %-14s %24s %24s\n", kVolumes,
              r.bytes() / 1e6, "", "wall ms", "CPU ms (this process)");
  const char* names[][2] = {{"BM_VolumeList_RequestOnly", "the request alone (transport GET)"},
                            {"BM_VolumeList_LoggingOff", "client call, logging off"},
                            {"BM_VolumeList_LoggingCut", "client call, logging on, cut (now)"},
                            {"BM_VolumeList_LoggingWhole", "client call, logging on, whole (before)"}};
  for (const auto& n : names) {
    std::printf("  %-44s %24s %24s\n", n[1], kxbench::show(kxbench::scaled(r.wall(n[0]), 1e3)).c_str(),
                kxbench::show(kxbench::scaled(r.cpu(n[0]), 1e3)).c_str());
  }
  const double request_wall = r.wall("BM_VolumeList_RequestOnly").median;
  const double request_cpu = r.cpu("BM_VolumeList_RequestOnly").median;
  const double off = r.cpu("BM_VolumeList_LoggingOff").median;
  if (request_wall <= 0 || request_cpu <= 0 || off <= 0) return;
  std::printf("  logging cost per call (CPU of this process, on - off), against the request's "
              "CPU and wall time:\n");
  for (const char* n : {"Whole", "Cut"}) {
    const std::string name = std::string("BM_VolumeList_Logging") + n;
    const double cost = r.cpu(name).median - off;
    std::printf("    %-6s %7.1f ms = %5.2f x CPU, %5.2f x wall; host log %.0f bytes per call\n", n,
                cost * 1e3, cost / request_cpu, cost / request_wall, r.logBytes(name));
  }
}

int run(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  std::unique_ptr<kxtest::SimProcess> sim;
  kxbench::StopOnSignal stopper([&sim] {
    if (sim) sim->stop();
  });
  sim = std::make_unique<kxtest::SimProcess>(benchScenario());
  if (!sim->ok()) {
    std::fprintf(stderr, "rest_bench: the simulator did not start\n");
    return 1;
  }
  g_sim = sim.get();
  kxplatform::setHttpCaFile(sim->caFile());
  kxplatform::setLogLevel(-1);  // the platform's own lines are not measured
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printSummary(reporter);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);  // unwinds, so the simulator stops
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rest_bench: %s\n", e.what());
    return 1;
  }
}
