#include "PrepareSupport.h"

#include "SimClient.h"

namespace preptest {
namespace {

const char kScenario[] = R"json({
  "arrays": [
    {"name": "fa-a", "kind": "flasharray", "id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c51",
     "users": [{"name": "pureuser", "api_token": "token-fa-a-7d1c"}],
     "ports": [{"name": "CT0.FC0", "wwn": "52:4A:93:70:AA:00:00:01"},
               {"name": "CT0.ETH4", "iqn": "iqn.2010-06.com.purestorage:flasharray.fa-a"}],
     "volumes": [{"name": "vol-a1"}, {"name": "vol-a2"}, {"name": "vol-a3"},
                 {"name": "pod1::app1"}, {"name": "pod1::app2"}, {"name": "solo::db"}],
     "pods": [{"name": "pod1", "arrays": ["fa-a", "fa-b"]}, {"name": "solo", "arrays": ["fa-a"]}]},
    {"name": "fa-b", "kind": "flasharray", "id": "b7c8d9e0-f1a2-4b3c-9d4e-5f6a7b8c9d62",
     "users": [{"name": "pureuser", "api_token": "token-fa-b-3e9a"}],
     "ports": [{"name": "CT0.ETH4", "iqn": "iqn.2010-06.com.purestorage:flasharray.fa-b"}],
     "volumes": [{"name": "vol-b1"}, {"name": "vol-b2"}],
     "pods": [{"name": "pod1", "arrays": ["fa-a", "fa-b"]}]},
    {"name": "fb-1", "kind": "flashblade", "id": "c0ffee00-1234-4567-89ab-cdef01234563",
     "api_versions": ["1.0", "1.1", "1.2", "1.3", "1.4", "1.5"],
     "users": [{"name": "pureuser", "api_token": "T-token-fb-1-5b2f"}],
     "file_systems": [{"name": "fs-nfs", "nfs": true}, {"name": "fs-smb", "nfs": false}],
     "network_interfaces": [{"name": "data1", "address": "127.0.0.1", "services": ["data"]}]}
  ]
})json";

}  // namespace

bool Sim::start(std::string* error) {
  return ArraysimChild::start(json::parse(kScenario), error);
}

json Sim::rest(const std::string& name, const std::string& method, const std::string& path,
               const json& body) const {
  return ArraysimChild::rest(name, method, path, body).ok();
}

json Sim::admin(const std::string& name, const std::string& method, const std::string& path,
                const json& body) const {
  return send(name, method, "/sim/v1/" + path, body.is_null() ? "" : body.dump()).ok();
}

std::string Sim::newHost(const std::vector<std::string>& arrays) {
  const std::string name = "h" + std::to_string(++hosts_);
  for (const std::string& a : arrays) rest(a, "POST", "host/" + name, {{"iqnlist", {iqnOf(name)}}});
  return name;
}

bool Sim::connect(const std::string& array, const std::string& host,
                  const std::string& volume) const {
  return !rest(array, "POST", "host/" + host + "/volume/" + kxsnap::percentEncode(volume))
              .is_null();
}

std::string Sim::serialOf(const std::string& array, const std::string& volume) const {
  json v = rest(array, "GET", "volume/" + kxsnap::percentEncode(volume));
  return v.is_object() ? v.value("serial", std::string()) : std::string();
}

void Sim::clearFaults() const {
  for (const std::string& a : names()) ArraysimChild::clearFaults(a);
}

Job::Job(const std::string& name) : dir_("kx-prepare-" + name) {
  content = {{"simulator", sim().arraysFile()}, {"host", {{"name", "client-" + name}}}};
}

StepResult Job::run(const std::string& step) const {
  kxtest::writeJson(file(), content);
  const kxtest::Outcome out = kxtest::runKxsnap("--json run " + file() + " " + step);
  StepResult r;
  r.code = out.code;
  r.output = out.output;
  r.records = records();
  return r;
}

json Job::show() const {
  return json::parse(kxtest::runKxsnap("--json show " + file()).output, nullptr, false);
}

void Job::saveRecords(const json& records) const {
  json state = kxtest::jobState(file());
  state["records"] = records;
  kxtest::writeJobState(file(), state);
}

json volume(const std::string& array, const std::string& name) {
  return {{"volume", {{"array", array}, {"name", name}}}};
}

std::string useNewHost(Job& job, const std::vector<std::string>& arrays) {
  const std::string host = sim().newHost(arrays);
  job.content["host"] = {{"name", host}, {"iscsi", {Sim::iqnOf(host)}}};
  return host;
}

Sim& sim() {
  static Sim instance;
  return instance;
}

}  // namespace preptest
