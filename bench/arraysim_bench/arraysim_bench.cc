// The array simulator against references, in one process and one run, on
// an array of 50,000 volumes. Every section runs in rounds; in each round
// every side runs once, in an order rotated from round to round, so that
// both sides of a ratio see the same load of the machine. Printed: medians
// with the interquartile range over the rounds, and for each target
// whether it is met.
//  1. Small kept-alive GET (GET array): the simulator against a bare
//     cpp-httplib HTTPS server answering a fixed body, and the simulator's
//     own handling of the request (handleRest in process, no HTTP or TLS).
//     Target: simulator throughput >= 0.5 x the bare server's.
//  2. GET volume (every volume) against nlohmann-json alone building the
//     same text. Target: <= 3 x.
//  3. Lookups by serial and by name (filter, prefix filter, path) against
//     the small GET of the same round: a lookup that walks the array costs
//     about a microsecond per volume; one that does not costs about as much
//     as the small GET.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Samples.h"
#include "StopOnSignal.h"
#include "certs.h"
#include "dispatch.h"
#include "model.h"
#include "simulator.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kVolumes = 50000;
constexpr char kToken[] = "bench-token";
constexpr char kWantedSerial[] = "0123456789ABCDEF0ABCDEF0";

std::string volumeName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "vol-%05d", i);
  return name;
}

const std::string& wantedName() {
  static const std::string name = volumeName(kVolumes * 2 / 3);
  return name;
}

json benchScenario() {
  json vols = json::array();
  for (int i = 0; i < kVolumes; ++i) vols.push_back({{"name", volumeName(i)}, {"size", 10737418240LL}});
  vols[kVolumes * 2 / 3]["serial"] = kWantedSerial;
  return {{"arrays",
           {{{"name", "fa-bench"},
             {"kind", "flasharray"},
             {"id", "0123456789abcdef-bench"},
             {"users", {{{"name", "pureuser"}, {"api_token", kToken}}}},
             {"volumes", vols}}}}};
}

// The simulator and the bare server, each on its own port, and a logged-in
// client of each, with their files in `dir`. Everything is stopped and the
// folder removed on destruction.
struct Env {
  const std::string dir;
  std::unique_ptr<arraysim::Simulator> sim;
  std::unique_ptr<httplib::SSLServer> bare;
  std::thread bare_thread;
  std::string cookie;
  std::string array_body;
  std::unique_ptr<httplib::SSLClient> sim_client, bare_client;
  double start_s = 0;  // the simulator's start with the scenario at hand

  explicit Env(const std::string& folder) : dir(folder) {
    const json scenario = benchScenario();
    auto t0 = Clock::now();
    sim = std::make_unique<arraysim::Simulator>(scenario, dir);
    start_s = std::chrono::duration<double>(Clock::now() - t0).count();
    startBare();
    sim_client = client(sim->endpoints()[0].port, sim->caPath());
    login();
  }

  ~Env() {
    sim_client.reset();
    bare_client.reset();
    if (bare) bare->stop();
    if (bare_thread.joinable()) bare_thread.join();
    if (sim) sim->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void startBare() {
    arraysim::KeyPair ca = arraysim::makeCa("bench CA");
    arraysim::KeyPair kp = arraysim::makeServerCert(ca, "bare");
    arraysim::writeFileAtomic(dir + "/bare-ca.pem", arraysim::certPem(ca.cert.get()), 0644);
    bare = std::make_unique<httplib::SSLServer>(kp.cert.get(), kp.key.get());
    bare->set_tcp_nodelay(true);
    bare->set_keep_alive_max_count(1000000);
    bare->set_keep_alive_timeout(120);
    array_body = json({{"array_name", "fa-bench"},
                       {"id", "0123456789abcdef-bench"},
                       {"version", "6.1.8"},
                       {"revision", "202401010000+arraysim"}})
                     .dump();
    bare->Get("/api/1.4/array", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(array_body, "application/json");
    });
    int port = bare->bind_to_any_port("127.0.0.1");
    bare_thread = std::thread([this] { bare->listen_after_bind(); });
    while (!bare->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bare_client = client(port, dir + "/bare-ca.pem");
  }

  static std::unique_ptr<httplib::SSLClient> client(int port, const std::string& ca) {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->set_ca_cert_path(ca.c_str());
    c->enable_server_certificate_verification(true);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(120);
    return c;
  }

  void login() {
    auto res = sim_client->Post("/api/1.4/auth/session",
                                std::string("{ \"api_token\" : \"") + kToken + "\" }",
                                "application/json");
    if (!res || res->status != 200) throw std::runtime_error("bench login failed");
    std::string set = res->get_header_value("Set-Cookie");
    cookie = set.substr(0, set.find(';'));
  }
};

// Seconds per GET over n kept-alive GETs of path; throws on a failed one.
double timedGets(httplib::SSLClient& c, const std::string& path, const httplib::Headers& h, int n) {
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto res = c.Get(path.c_str(), h);
    if (!res || res->status != 200) throw std::runtime_error("GET failed: " + path);
    benchmark::DoNotOptimize(res->body.data());
  }
  return std::chrono::duration<double>(Clock::now() - t0).count() / n;
}

// Seconds per request the simulator spends on a REST request of its own
// (routing, session, handler, request log), without HTTP or TLS.
double timedHandling(Env& env, const std::string& target, int n) {
  arraysim::Fleet& fleet = env.sim->fleet();
  arraysim::Incoming in;
  in.method = "GET";
  in.target = target;
  in.cookie = env.cookie;
  auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    arraysim::Reply r = arraysim::handleRest(*fleet.arrays[0], fleet, in);
    if (r.status != 200) throw std::runtime_error("handling failed: " + target);
    benchmark::DoNotOptimize(r.body.data());
  }
  return std::chrono::duration<double>(Clock::now() - t0).count() / n;
}

// What the volume answer costs with nlohmann-json alone: the same objects
// built and written out.
double timedJsonBuild(const std::vector<arraysim::Volume>& vols) {
  auto t0 = Clock::now();
  json out = json::array();
  for (const auto& v : vols) {
    out.push_back({{"name", v.name},
                   {"serial", v.serial},
                   {"size", v.size},
                   {"created", arraysim::isoTime(v.created)},
                   {"source", nullptr}});
  }
  std::string text = out.dump();
  benchmark::DoNotOptimize(text.data());
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

using Side = std::function<double()>;

// rounds x sides samples: in round r the sides run starting at r % count.
std::vector<std::vector<double>> interleaved(int rounds, const std::vector<Side>& sides) {
  std::vector<std::vector<double>> out(sides.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < sides.size(); ++k) {
      size_t i = (static_cast<size_t>(r) + k) % sides.size();
      out[i].push_back(sides[i]());
    }
  }
  return out;
}

// a[i] / b[i] for each round.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] / b[i]);
  return out;
}

std::string us(const std::vector<double>& seconds) {
  return kxbench::show(kxbench::scaled(kxbench::spreadOf(seconds), 1e6)) + " us";
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// Returns whether the target is met.
bool smallGets(Env& env) {
  constexpr int kRounds = 60, kBlock = 100;
  httplib::Headers cookie = {{"Cookie", env.cookie}};
  auto s = interleaved(kRounds, {
      [&] { return timedGets(*env.sim_client, "/api/1.4/array", cookie, kBlock); },
      [&] { return timedGets(*env.bare_client, "/api/1.4/array", {}, kBlock); },
      [&] { return timedHandling(env, "/api/1.4/array", kBlock); },
  });
  const kxbench::Spread ratio = kxbench::spreadOf(ratios(s[1], s[0]));
  const kxbench::Spread own = kxbench::spreadOf(ratios(s[2], s[0]));
  std::printf("1. small kept-alive GET (GET array), %d rounds of %d GETs per side\n", kRounds, kBlock);
  std::printf("   %-44s %s\n", "simulator, per request", us(s[0]).c_str());
  std::printf("   %-44s %s\n", "bare cpp-httplib server, per request", us(s[1]).c_str());
  std::printf("   %-44s %s = %s of the request\n", "simulator's own handling (no HTTP, TLS)",
              us(s[2]).c_str(), kxbench::show(own, "%.2f").c_str());
  std::printf("   %-44s %s  target >= 0.5: %s\n", "throughput simulator / bare",
              kxbench::show(ratio, "%.2f").c_str(), verdict(ratio.median >= 0.5));
  return ratio.median >= 0.5;
}

bool volumeList(Env& env) {
  constexpr int kRounds = 9;
  httplib::Headers cookie = {{"Cookie", env.cookie}};
  std::vector<arraysim::Volume> vols;
  for (int i = 0; i < kVolumes; ++i) {
    vols.push_back({volumeName(i), "0123456789ABCDEF" + std::to_string(10000000 + i), "",
                    10737418240LL, arraysim::nowSeconds()});
  }
  auto s = interleaved(kRounds, {
      [&] { return timedGets(*env.sim_client, "/api/1.4/volume", cookie, 1); },
      [&] { return timedJsonBuild(vols); },
  });
  const kxbench::Spread ratio = kxbench::spreadOf(ratios(s[0], s[1]));
  std::printf("2. GET volume, %d volumes, %d rounds\n", kVolumes, kRounds);
  std::printf("   %-44s %s ms\n", "simulator",
              kxbench::show(kxbench::scaled(kxbench::spreadOf(s[0]), 1e3)).c_str());
  std::printf("   %-44s %s ms\n", "nlohmann-json alone",
              kxbench::show(kxbench::scaled(kxbench::spreadOf(s[1]), 1e3)).c_str());
  std::printf("   %-44s %s  target <= 3: %s\n", "simulator / nlohmann-json",
              kxbench::show(ratio, "%.2f").c_str(), verdict(ratio.median <= 3));
  return ratio.median <= 3;
}

void lookups(Env& env) {
  constexpr int kRounds = 9, kBlock = 5;
  httplib::Headers cookie = {{"Cookie", env.cookie}};
  const std::string prefix = wantedName().substr(0, wantedName().size() - 1);
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"GET array (the reference)", "/api/1.4/array"},
      {"volume?filter=serial='S'", std::string("/api/1.4/volume?filter=serial='") + kWantedSerial + "'"},
      {"volume?filter=name='N'", "/api/1.4/volume?filter=name='" + wantedName() + "'"},
      {"volume?filter=name=\"P*\" (10 volumes)", "/api/1.4/volume?filter=name=%22" + prefix + "*%22"},
      {"volume/N", "/api/1.4/volume/" + wantedName()},
  };
  std::vector<Side> sides;
  for (const auto& p : paths) {
    sides.push_back([&env, &cookie, path = p.second] {
      return timedGets(*env.sim_client, path, cookie, kBlock);
    });
  }
  auto s = interleaved(kRounds, sides);
  std::printf("3. lookups on %d volumes, %d rounds of %d GETs each; x the reference GET\n", kVolumes,
              kRounds, kBlock);
  for (size_t i = 0; i < paths.size(); ++i) {
    std::printf("   %-44s %s, x %s\n", paths[i].first.c_str(), us(s[i]).c_str(),
                kxbench::show(kxbench::spreadOf(ratios(s[i], s[0])), "%.3g").c_str());
  }
  const double walk = kxbench::spreadOf(s[1]).median - kxbench::spreadOf(s[0]).median;
  std::printf("   serial lookup beyond the reference, per volume of the array: %.1f ns\n",
              walk / kVolumes * 1e9);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is done, into a pipe too
  char tmpl[] = "/tmp/arraysim-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  kxbench::StopOnSignal stopper([dir] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  try {
    Env env(dir);
    std::printf("arraysim_bench: medians [interquartile range] over rounds; sides interleaved\n");
    std::printf("simulator start with %d volumes (certificates included): %.2f s\n\n", kVolumes,
                env.start_s);
    bool small = smallGets(env);
    bool list = volumeList(env);
    lookups(env);
    std::printf("\ntargets: small GET %s, GET volume %s\n", verdict(small), verdict(list));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arraysim_bench: %s\n", e.what());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 1;
  }
  return 0;
}
