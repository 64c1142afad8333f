#include "LifecycleFixture.h"

namespace kxlife {

json flashArray(const std::string& name, const std::string& id,
                const std::vector<std::string>& volumes,
                const std::vector<std::string>& replicationTargets) {
  json list = json::array();
  for (const std::string& v : volumes) list.push_back({{"name", v}});
  return {{"name", name},
          {"kind", "flasharray"},
          {"id", id},
          {"users", {{{"name", "pureuser"}, {"api_token", "token-of-" + name}}}},
          {"ports", {{{"name", "CT0.ETH4"}, {"iqn", "iqn.2010-06.com.purestorage:flasharray." + name}}}},
          {"hosts", {{{"name", kBackupHost}, {"iqn", {kBackupInitiator}}}}},
          {"volumes", list},
          {"replication_targets", replicationTargets}};
}

bool Sim::start(const std::vector<json>& arrays, std::string* error) {
  return ArraysimChild::start({{"arrays", json(arrays)}}, error);
}

std::string Sim::serial(const std::string& arrayName, const std::string& volume) const {
  for (const json& v : state(arrayName).value("volumes", json::array()))
    if (v.value("name", "") == volume && !v.value("destroyed", false)) return v.value("serial", "");
  return std::string();
}

json Sim::find(const std::string& arrayName, const std::string& list,
               const std::string& name) const {
  for (const json& entry : state(arrayName).value(list, json::array()))
    if (entry.value("name", "") == name) return entry;
  return json();
}

int Sim::rest(const std::string& name, const std::string& method, const std::string& path,
              const json& body, json* answer) const {
  const kxtest::Reply reply = ArraysimChild::rest(name, method, path, body);
  if (reply.status != 0 && answer != nullptr) *answer = reply.json();
  return reply.status;
}

json preparedRecord(int arrayId, const std::string& arrayName, const std::string& volume,
                    const std::string& serial, const std::string& source) {
  return {{"source", source.empty() ? "/dev/kx-" + volume : source},
          {"array_identity", arrayName},
          {"array_id", arrayId},
          {"status", 1},
          {"metadata", {{"6", volume + "|" + serial}}}};
}

void Job::write(json job, const Sim* sim) {
  if (sim != nullptr) job["simulator"] = sim->arraysFile();
  kxtest::writeJson(path_, job);
}

void Job::writeRecords(const json& records) {
  kxtest::writeJobState(path_, {{"records", records}});
}

Outcome Job::kxsnap(const std::string& args) const {
  std::string line = args;
  for (size_t at = line.find("JOB"); at != std::string::npos; at = line.find("JOB", at + 1))
    line.replace(at, 3, path_);
  return kxtest::runKxsnap(line);
}

Outcome Job::step(const std::string& step, const std::string& extra) const {
  return kxsnap("--record-sleeps --json run JOB " + step + (extra.empty() ? "" : " " + extra));
}

std::string text(const json& record, const char* member) { return record.value(member, ""); }

std::string metadata(const json& record, int type) {
  const json m = record.value("metadata", json::object());
  return m.value(std::to_string(type), "");
}

}  // namespace kxlife
