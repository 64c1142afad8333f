/*
 * Builds a simulator scenario of array descriptions, runs the simulator on it in a fresh temporary
 * folder, and gives each array a TLS client for its admin API and its REST login. start writes the
 * scenario file, launches the child, then reads the arrays file the child writes, which fills
 * arrays_ with each array's address, users and the CA file. admin and connectVolumes need that
 * arrays_, so they work only after a successful start; stop releases the child and deletes the
 * folder.
 */
#include "BenchSim.h"

#include <httplib.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>

namespace kxbench {

using nlohmann::json;

namespace {

std::unique_ptr<httplib::SSLClient> clientFor(const kxsnap::SimArray& array,
                                              const std::string& caFile) {
  const std::string& a = array.address;
  auto c = std::make_unique<httplib::SSLClient>(a.substr(0, a.rfind(':')),
                                                std::stoi(a.substr(a.rfind(':') + 1)));
  c->set_ca_cert_path(caFile.c_str());
  c->set_read_timeout(300, 0);
  c->set_keep_alive(true);
  return c;
}

// The session cookie ("session=...") a login answer sets; "" when none.
std::string sessionCookie(const httplib::Result& res) {
  if (!res || res->status != 200) return "";
  std::string cookie = res->get_header_value("Set-Cookie");
  // With no ';' in the header, find gives npos and the whole header is kept; "session=abc; Path=/"
  // gives "session=abc".
  return cookie.substr(0, cookie.find(';'));
}

}  // namespace

json flashArray(const std::string& name, int id, const std::vector<std::string>& volumes,
                const std::vector<std::string>& groupVolumes) {
  json list = json::array();
  for (const std::string& v : volumes) list.push_back({{"name", v}});
  char uuid[40];
  // The id, zero-padded to twelve digits, forms the uuid's last group: id 3 ends it in
  // "000000000003", which is why ids must differ between arrays.
  std::snprintf(uuid, sizeof uuid, "b0b0b0b0-0000-4000-8000-%012d", id);
  json array{{"name", name},
             {"kind", "flasharray"},
             {"id", uuid},
             {"users", {{{"name", "pureuser"}, {"api_token", "bench-token-" + name}}}},
             {"ports", {{{"name", "CT0.ETH4"}, {"iqn", "iqn.2010-06.com.purestorage:flasharray." + name}}}},
             {"hosts", {{{"name", kBackupHost}, {"iqn", {kBackupInitiator}}}}},
             {"volumes", list}};
  // The protection group key is added only when groupVolumes is non-empty, so the scenario has no
  // group at all otherwise.
  if (!groupVolumes.empty()) array["pgroups"] = {{{"name", kJobGroup}, {"volumes", groupVolumes}}};
  return array;
}

bool BenchSim::start(const std::string& program, const std::vector<json>& arrays,
                     std::string* error) {
  // Calling stop first lets a second start replace the earlier simulator and remove its folder.
  stop();
  char tmpl[] = "/tmp/kx-lifebench-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so tmpl then names the new folder.
  if (mkdtemp(tmpl) == nullptr) return *error = "cannot make a temporary folder", false;
  dir_ = tmpl;
  const std::string scenario = dir_ + "/scenario.json";
  std::ofstream(scenario) << json{{"arrays", json(arrays)}}.dump();
  process_ = std::make_unique<kxsnap::SimulatorProcess>();
  // Whole bodies in the log: the replay sends them again.
  if (!process_->start(program, {"--scenario", scenario, "--log-body-max", "100000000"},
                       dir_ + "/state", error))
    return false;
  arraysFile_ = process_->arraysFile();
  // arrays_ is filled from the file the simulator wrote; until then admin and connectVolumes have
  // no arrays to index.
  return kxsnap::readArraysFile(arraysFile_, &arrays_, error);
}

void BenchSim::stop() {
  process_.reset();
  // The folder is quoted for the shell. dir_ is cleared after the removal so a second stop runs no
  // rm.
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  dir_.clear();
}

json BenchSim::admin(size_t i, const std::string& method, const std::string& path) const {
  auto c = clientFor(arrays_.arrays.at(i), arrays_.caFile);
  const std::string target = "/sim/v1/" + path;
  // Any method other than "DELETE" is sent as a GET.
  auto res = method == "DELETE" ? c->Delete(target.c_str()) : c->Get(target.c_str());
  if (!res || res->status != 200) return json();
  // Parsing without exceptions turns a malformed answer into a discarded value rather than a
  // throw.
  return json::parse(res->body, nullptr, false);
}

bool BenchSim::connectVolumes(size_t i, const std::string& host,
                              const std::vector<std::string>& volumes, std::string* error) const {
  const kxsnap::SimArray& array = arrays_.arrays.at(i);
  auto c = clientFor(array, arrays_.caFile);
  // Logs in with the first user's API token, so each array needs at least one user.
  json login{{"api_token", array.users.front().apiToken}};
  const std::string cookie =
      sessionCookie(c->Post("/api/1.4/auth/session", login.dump(), "application/json"));
  if (cookie.empty()) return *error = "cannot log in to " + array.name, false;
  httplib::Headers headers{{"Cookie", cookie}};
  for (const std::string& v : volumes) {
    auto res = c->Post(("/api/1.4/host/" + host + "/volume/" + v).c_str(), headers, "",
                       "application/json");
    if (!res || res->status != 200)
      return *error = "cannot connect " + v + " to " + host + " on " + array.name, false;
  }
  // The logout's answer is not checked; the volumes are already connected by then.
  c->Delete("/api/1.4/auth/session", headers);
  return true;
}

}  // namespace kxbench
