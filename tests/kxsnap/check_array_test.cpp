// kxsnap check-array end to end: the real kxsnap binary against arraysim
// (good arrays, a wrong token, an untrusted certificate, answers of 500,
// arrays serving no REST 1.x) and against a socket that never answers.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KxsnapRun.h"
#include "Simulator.h"

namespace {

using kxsnaptest::TempDir;
using nlohmann::json;

// The exit code is -1 when the command could not be started or did not exit normally.
struct Result {
  int code = -1;
  std::string out;  // standard output only
  std::string err;
};

// Returns the whole file, or "" when it cannot be opened.
std::string slurp(const std::string& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "AB:CD:…" SHA-256 of a PEM certificate file, as OpenSSL computes it.
std::string fingerprint(const std::string& pemFile) {
  // The PEM is read from memory. If there is no certificate or the digest fails, the result is "".
  const std::string pem = slurp(pemFile);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  std::string out;
  if (cert != nullptr && X509_digest(cert, EVP_sha256(), md, &n) == 1) {
    for (unsigned int i = 0; i < n; ++i) {
      char byte[4];
      // Uppercase hex bytes, each after the first preceded by a colon, so a 32-byte digest gives
      // 95 characters.
      std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : ":%02X", md[i]);
      out += byte;
    }
  }
  // X509_free accepts null, so this also covers an unreadable certificate.
  X509_free(cert);
  return out;
}

// Runs kxsnap through the shell with the given variable assignments placed before it. stdout is
// read from the pipe. stderr is redirected to a file that every call truncates and then reads
// back.
Result run(const std::string& args, const std::string& env = "") {
  // One folder for the whole test binary, kept for its lifetime.
  static TempDir errDir;
  const std::string errFile = errDir.path() + "/stderr";
  Result r;
  // The caller's CA setting must not decide what the test sees.
  const std::string cmd = "env -u KX_HTTP_CAFILE -u KX_HTTP_INSECURE " + env + " " + KXSNAP_BIN +
                          " " + args + " 2>" + errFile;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  // A run killed by a signal reports -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = slurp(errFile);
  return r;
}

// The --json lines by check name, in order.
std::vector<json> jsonLines(const std::string& out) {
  // Splits the output at newlines and parses each non-empty line. A line that is not JSON throws,
  // which fails the test.
  std::vector<json> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) lines.push_back(json::parse(out.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> checksOf(const std::vector<json>& lines) {
  std::vector<std::string> names;
  // A failed check gets a "!" suffix, so a run that stops at a failed login reads "... login!".
  for (const json& l : lines) names.push_back(l["check"].get<std::string>() + (l["ok"] ? "" : "!"));
  return names;
}

// Each array's name, tokens, users, ports, hosts and interfaces are the facts the tests below
// expect back. fa-good has users with four roles for the role test, fa-old lists api_versions
// without 1.13 for the pod test, and fa-new and fb-new serve versions the version test treats as
// unusable.
const char kScenario[] = R"json({"arrays": [
  {"name": "fa-good", "kind": "flasharray", "id": "11112222-3333-4444-5555-666677778888",
   "version": "6.4.10", "users": [{"name": "pureuser", "api_token": "FA-GOOD-TOKEN-1"},
     {"name": "viewer", "api_token": "FA-VIEWER-TOKEN-7", "role": "readonly"},
     {"name": "ops", "api_token": "FA-OPS-TOKEN-8", "role": "ops_admin"},
     {"name": "storage", "api_token": "FA-STORAGE-TOKEN-9", "role": "storage_admin"}],
   "ports": [{"name": "CT0.FC0", "wwn": "52:4A:93:70:AA:BB:CC:00"},
             {"name": "CT0.ETH4", "iqn": "iqn.2010-06.com.purestorage:flasharray.good"}],
   "hosts": [{"name": "lnx7", "iqn": ["iqn.1994-05.com.redhat:lnx7"], "hgroup": "cluster1"},
             {"name": "fcbox", "wwn": ["21:00:00:24:FF:00:00:01"]}],
   "volumes": [{"name": "db01"}]},
  {"name": "fa-named", "kind": "flasharray", "id": "fa-named-id",
   "certificate_names": "DNS:fa-named.example",
   "users": [{"name": "pureuser", "api_token": "FA-NAMED-TOKEN-10"}]},
  {"name": "fa-old", "kind": "flasharray", "id": "fa-old-id", "api_versions": ["1.4", "1.7", "1.12"],
   "users": [{"name": "pureuser", "api_token": "FA-OLD-TOKEN-11"}],
   "ports": [{"name": "CT0.FC0", "wwn": "52:4A:93:70:AA:BB:CC:02"}]},
  {"name": "fb-good", "kind": "flashblade", "id": "fb-9999", "version": "4.1.0",
   "users": [{"name": "pureuser", "api_token": "FB-GOOD-TOKEN-2"},
             {"name": "viewer", "api_token": "FB-VIEWER-TOKEN-12", "role": "readonly"}],
   "file_systems": [{"name": "nfs01", "nfs": true}, {"name": "smb01", "nfs": false}],
   "network_interfaces": [{"name": "data7", "address": "127.0.0.9", "services": ["data"]},
                          {"name": "mgmt", "address": "127.0.0.8", "services": ["management"]}]},
  {"name": "fa-new", "kind": "flasharray", "id": "fa-new-id", "api_versions": ["2.0", "2.1"],
   "users": [{"name": "pureuser", "api_token": "FA-NEW-TOKEN-3"}]},
  {"name": "fb-new", "kind": "flashblade", "id": "fb-new-id", "api_versions": ["1.0", "1.4", "2.30"],
   "users": [{"name": "pureuser", "api_token": "FB-NEW-TOKEN-4"}]},
  {"name": "fb-two", "kind": "flashblade", "id": "fb-two-id", "version": "4.5.0",
   "api_versions": ["1.8.1", "2.0", "2.3", "2.8", "2.30"], "page_size": 1,
   "users": [{"name": "pureuser", "api_token": "FB-TWO-TOKEN-6"}],
   "network_interfaces": [{"name": "mgmt", "address": "127.0.0.8", "services": ["management"]},
                          {"name": "data2", "address": "127.0.0.7", "services": ["data"]}]},
  {"name": "fa-two", "kind": "flasharray", "id": "fa-two-id", "version": "6.7.1",
   "api_versions": ["2.0", "2.4", "2.9", "2.10", "2.30"], "page_size": 1,
   "users": [{"name": "pureuser", "api_token": "FA-TWO-TOKEN-5"},
             {"name": "viewer", "api_token": "FA-TWO-VIEWER-13", "role": "readonly"}],
   "hosts": [{"name": "esx9", "wwn": ["21:00:00:24:FF:00:00:09"], "hgroup": "esx"}],
   "ports": [{"name": "CT0.FC0", "wwn": "52:4A:93:70:AA:BB:CC:01"},
             {"name": "CT0.ETH4", "iqn": "iqn.2010-06.com.purestorage:flasharray.two"}]}
]})json";

// One simulator serves the whole suite, from dir_/sim. Each test gets its own work_ folder for the
// token, log and job files. After each test, TearDown removes the fault rules on every array so a
// rule set by one test cannot change the next.
class CheckArray : public ::testing::Test {
 protected:
  // A failed ASSERT here only ends the set-up, and the tests then fail on an empty arrays_ list.
  // arrays_ supplies each array's name and address and the CA file used for verification.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    sim_ = new kxsnap::SimulatorProcess();
    std::string error;
    const std::string scenario = dir_->writeText("scenario.json", kScenario);
    ASSERT_EQ(std::system(("mkdir -p " + dir_->path() + "/sim").c_str()), 0);
    ASSERT_TRUE(sim_->start(ARRAYSIM_BIN, {"--scenario", scenario}, dir_->path() + "/sim", &error))
        << error;
    ASSERT_TRUE(kxsnap::readArraysFile(sim_->arraysFile(), &arrays_, &error)) << error;
  }
  // sim_ is deleted before dir_, the folder that holds its state.
  static void TearDownTestSuite() {
    delete sim_;
    delete dir_;
  }
  void TearDown() override {
    for (const auto& a : arrays_.arrays) admin(a.name)->Delete("/sim/v1/faults");
  }

  // An unknown name throws, failing the test that asked for it.
  static const kxsnap::SimArray& array(const std::string& name) {
    for (const auto& a : arrays_.arrays)
      if (a.name == name) return a;
    throw std::runtime_error("no array " + name);
  }
  // The port is the text after the last colon of the address. The client verifies the server
  // against the suite's CA file, so the admin calls fail if the simulator's certificate does not
  // chain to it.
  static std::unique_ptr<httplib::SSLClient> admin(const std::string& name) {
    const std::string& address = array(name).address;
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1",
                                                  std::stoi(address.substr(address.rfind(':') + 1)));
    c->set_ca_cert_path(arrays_.caFile.c_str());
    c->enable_server_certificate_verification(true);
    return c;
  }
  static json stats(const std::string& name) {
    auto res = admin(name)->Get("/sim/v1/stats");
    // Gives null when the request fails or the status is not 200. A later get<int>() on that null
    // then throws.
    return res && res->status == 200 ? json::parse(res->body) : json();
  }
  static void fault(const std::string& name, const json& rule) {
    auto res = admin(name)->Post("/sim/v1/faults", rule.dump(), "application/json");
    // Being an ASSERT inside a void helper, a failure returns only from this helper; the calling
    // test continues with the failure recorded.
    ASSERT_TRUE(res && res->status == 200) << name << " " << rule.dump();
  }
  // Overwrites work_/token on each call and returns its path.
  std::string tokenFile(const std::string& token) const {
    return work_.writeText("token", token + "\n");
  }
  // Builds "[--json ]--log WORK/check.log check-array ADDRESS --token-file WORK/token --ca-file
  // CA". The CA file makes the certificate trusted, so runs get past connect.
  std::string args(const std::string& name, const std::string& token, bool json = true) const {
    return std::string(json ? "--json " : "") + "--log " + work_.path() + "/check.log check-array " +
           array(name).address + " --token-file " + tokenFile(token) + " --ca-file " +
           arrays_.caFile;
  }
  // The line of that check, or null.
  static json lineOf(const std::vector<json>& lines, const std::string& check) {
    // The first line whose check matches, or null. Callers assert on is_null before reading
    // fields.
    for (const json& l : lines)
      if (l["check"] == check) return l;
    return json();
  }
  static std::string simFile(const std::string& name) { return dir_->path() + "/sim/" + name; }
  std::string logText() const { return slurp(work_.path() + "/check.log"); }

  // Static so the simulator starts once for the suite; work_ is per test.
  static TempDir* dir_;
  static kxsnap::SimulatorProcess* sim_;
  static kxsnap::SimArrays arrays_;
  TempDir work_;
};
TempDir* CheckArray::dir_ = nullptr;
kxsnap::SimulatorProcess* CheckArray::sim_ = nullptr;
kxsnap::SimArrays CheckArray::arrays_;

TEST_F(CheckArray, AGoodFlashArrayPassesEveryCheckAndClosesItsSession) {
  const json before = stats("fa-good");
  Result r = run(args("fa-good", "FA-GOOD-TOKEN-1"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<json> lines = jsonLines(r.out);
  // Checks in output order, with the REST 1.x version probes between protocol and login. Every
  // entry lacks "!", so each check passed.
  EXPECT_EQ(checksOf(lines), (std::vector<std::string>{"connect", "tls", "versions", "protocol",
                                                       "rest 1.4", "rest 1.7", "rest 1.13", "login",
                                                       "role", "array", "ports", "hosts", "logout"}));
  EXPECT_EQ(lines[0]["kind"], "flasharray");
  EXPECT_EQ(lines[0]["certificate_verified"], true);
  EXPECT_EQ(lines[2]["versions"].size(), 46u);
  EXPECT_EQ(lines[3]["protocol"], "1.x");
  EXPECT_EQ(lines[3]["version"], "1.4");
  EXPECT_EQ(lines[8]["role"], "array_admin");
  EXPECT_EQ(lines[9]["name"], "fa-good");
  EXPECT_EQ(lines[9]["id"], "11112222-3333-4444-5555-666677778888");
  EXPECT_EQ(lines[9]["version"], "6.4.10");
  // Index 11 is "hosts". No --initiator or --job was given, so the check is only a warning.
  EXPECT_EQ(lines[11]["level"], "warning") << "no initiators given: nothing to check";
  EXPECT_EQ(lines[11]["cause"], "no-initiators");
  // The port WWN is expected with its colons dropped and in lowercase: "52:4A:93:70:AA:BB:CC:00"
  // becomes "524a9370aabbcc00". The IQN is expected unchanged.
  EXPECT_EQ(lines[10]["ports"],
            json({"524a9370aabbcc00", "iqn.2010-06.com.purestorage:flasharray.good"}));
  const json after = stats("fa-good");
  // Exactly one login and one logout per run, and the open-session count is back where it was.
  EXPECT_EQ(after["logins"].get<int>() - before["logins"].get<int>(), 1);
  EXPECT_EQ(after["logouts"].get<int>() - before["logouts"].get<int>(), 1);
  EXPECT_EQ(after["sessions_open"], before["sessions_open"]);
  // The token must not appear in stdout or in the log.
  EXPECT_EQ(r.out.find("FA-GOOD-TOKEN-1"), std::string::npos);
  EXPECT_EQ(logText().find("FA-GOOD-TOKEN-1"), std::string::npos);
  EXPECT_NE(logText().find("auth/session"), std::string::npos) << "the log holds the details";
  // Checks that this message is absent from the log.
  EXPECT_EQ(logText().find("Connect module has to be called"), std::string::npos)
      << "one logout only: " << logText();
}

TEST_F(CheckArray, AGoodFlashBladeShowsItsDataInterfacesOnly) {
  const json before = stats("fb-good");
  Result r = run(args("fb-good", "FB-GOOD-TOKEN-2"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<json> lines = jsonLines(r.out);
  // Blade checks end in "nfs" instead of "ports" and "hosts", and only one REST 1.x probe runs.
  EXPECT_EQ(checksOf(lines), (std::vector<std::string>{"connect", "tls", "versions", "protocol",
                                                       "rest 1.5", "login", "role", "array", "nfs",
                                                       "logout"}));
  EXPECT_EQ(lines[0]["kind"], "flashblade");
  EXPECT_EQ(lines[3]["protocol"], "1.x");
  EXPECT_EQ(lines[7]["name"], "fb-good");
  EXPECT_EQ(lines[7]["id"], "fb-9999");
  EXPECT_EQ(lines[7]["version"], "4.1.0");
  // Only data7 is expected: its services include "data". The "mgmt" interface serves management
  // only.
  EXPECT_EQ(lines[8]["interfaces"], json::parse(R"([{"name":"data7","address":"127.0.0.9"}])"));
  EXPECT_EQ(stats("fb-good")["sessions_open"], before["sessions_open"]);
  EXPECT_EQ(stats("fb-good")["logouts"].get<int>() - before["logouts"].get<int>(), 1);
  EXPECT_EQ(logText().find("Connect module has to be called"), std::string::npos) << logText();
  EXPECT_EQ(r.out.find("FB-GOOD-TOKEN-2"), std::string::npos);
}

TEST_F(CheckArray, TheTextFormIsOneLinePerCheck) {
  Result r = run(args("fa-good", "FA-GOOD-TOKEN-1", false));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The text form pads the check name to 11 characters and the status to 7: "login" plus six
  // spaces, then "ok" plus five.
  EXPECT_NE(r.out.find("login      ok     as pureuser\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("array      ok     fa-good, id 11112222-3333-4444-5555-666677778888, "
                       "version 6.4.10\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
}

// For each case: exit code 1, login as the last line with the array's own answer in its detail,
// the secret absent from stdout, stderr and log, and no session left open.
TEST_F(CheckArray, AWrongTokenFailsTheLoginAndIsNeverShown) {
  struct Case {
    const char* array;
    const char* answer;
  };
  for (const Case& c : {Case{"fa-good", "the array answered HTTP 400: Unable to list user for API token."},
                        Case{"fb-good", "the array answered HTTP 401: Invalid API token."}}) {
    const json before = stats(c.array);
    Result r = run(args(c.array, "WRONG-SECRET-77"));
    EXPECT_EQ(r.code, 1) << c.array;
    std::vector<json> lines = jsonLines(r.out);
    ASSERT_FALSE(lines.empty()) << r.out << r.err;
    EXPECT_EQ(lines.back()["check"], "login") << c.array;
    EXPECT_EQ(lines.back()["ok"], false);
    EXPECT_NE(lines.back()["detail"].get<std::string>().find(c.answer), std::string::npos)
        << lines.back().dump();
    EXPECT_EQ(r.out.find("WRONG-SECRET-77"), std::string::npos);
    EXPECT_EQ(r.err.find("WRONG-SECRET-77"), std::string::npos);
    EXPECT_EQ(logText().find("WRONG-SECRET-77"), std::string::npos);
    EXPECT_EQ(stats(c.array)["sessions_open"], before["sessions_open"]);
  }
}

// Without --ca-file, and with both KX_HTTP variables removed by run(), the simulator's certificate
// is refused. The two later runs show that each variable lets the check pass.
TEST_F(CheckArray, AnUntrustedCertificateIsExplainedWithTheOptOut) {
  const std::string address = array("fa-good").address;
  const std::string common = "check-array " + address + " --token-file " + tokenFile("FA-GOOD-TOKEN-1");
  Result r = run(common);
  EXPECT_EQ(r.code, 1);
  // The second newline is the last character, so the output is exactly two lines: connect and tls.
  EXPECT_EQ(r.out.find('\n', r.out.find('\n') + 1), r.out.size() - 1)
      << "only the certificate after a failed connect: " << r.out;
  EXPECT_EQ(r.out.rfind("connect    FAILED the array's certificate is not trusted", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\ntls        FAILED CN=fa-good"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("KX_HTTP_CAFILE=FILE"), std::string::npos);
  EXPECT_NE(r.out.find("KX_HTTP_INSECURE=1"), std::string::npos);
  EXPECT_EQ(r.err, "");

  Result optedOut = run(common, "KX_HTTP_INSECURE=1");
  EXPECT_EQ(optedOut.code, 0) << optedOut.out;
  EXPECT_NE(optedOut.out.find("certificate NOT verified: KX_HTTP_INSECURE is set"), std::string::npos);

  Result viaEnvironment = run(common, "KX_HTTP_CAFILE=" + arrays_.caFile);
  EXPECT_EQ(viaEnvironment.code, 0) << viaEnvironment.out;
  EXPECT_NE(viaEnvironment.out.find("certificate verified with " + arrays_.caFile), std::string::npos);
}

TEST_F(CheckArray, AnAnswerOf500FailsItsCheckAndTheSessionIsStillClosed) {
  struct Case {
    const char* array;
    json rule;
    std::vector<std::string> checks;
  };
  // A rule that answers status 500 with this body. method and path pick the requests it applies
  // to.
  const json e500 = {{"action", "status"}, {"status", 500}, {"count", 0},
                     {"body", R"([{"msg": "Internal error."}])"}};
  auto rule = [&](const char* method, const char* path) {
    json r = e500;
    r["method"] = method;
    r["path"] = path;
    return r;
  };
  // A failed connect ends the run, and so does a failed login. A failure after login still runs
  // the remaining checks and the logout.
  const std::vector<Case> cases = {
      {"fa-good", rule("GET", "api_version"), {"connect!"}},
      {"fa-good", rule("POST", "auth/session"),
       {"connect", "tls", "versions", "protocol", "rest 1.4", "rest 1.7", "rest 1.13", "login!"}},
      {"fa-good", rule("GET", "/array$"),
       {"connect", "tls", "versions", "protocol", "rest 1.4", "rest 1.7", "rest 1.13", "login", "role",
        "array!", "ports", "hosts", "logout"}},
      {"fa-good", rule("GET", "/port$"),
       {"connect", "tls", "versions", "protocol", "rest 1.4", "rest 1.7", "rest 1.13", "login", "role",
        "array", "ports!", "hosts", "logout"}},
      {"fa-good", rule("DELETE", "auth/session"),
       {"connect", "tls", "versions", "protocol", "rest 1.4", "rest 1.7", "rest 1.13", "login", "role",
        "array", "ports", "hosts", "logout!"}},
      {"fb-good", rule("POST", "/api/login"),
       {"connect", "tls", "versions", "protocol", "rest 1.5", "login!"}},
      {"fb-good", rule("GET", "/arrays$"),
       {"connect", "tls", "versions", "protocol", "rest 1.5", "login", "role", "array!", "nfs", "logout"}},
      {"fb-good", rule("GET", "network-interfaces"),
       {"connect", "tls", "versions", "protocol", "rest 1.5", "login", "role", "array", "nfs!", "logout"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.array) + " " + c.rule.dump());
    // Cleared before and after each case, so only this case's rule is active.
    admin(c.array)->Delete("/sim/v1/faults");
    fault(c.array, c.rule);
    const json before = stats(c.array);
    // Only fa-good and fb-good appear in the cases, so this choice covers both.
    Result r = run(args(c.array, c.array == std::string("fa-good") ? "FA-GOOD-TOKEN-1"
                                                                     : "FB-GOOD-TOKEN-2"));
    EXPECT_EQ(r.code, 1) << r.out;
    std::vector<json> lines = jsonLines(r.out);
    EXPECT_EQ(checksOf(lines), c.checks) << r.out;
    for (const json& l : lines) {
      if (!l["ok"]) {
        EXPECT_NE(l["detail"].get<std::string>().find("the array answered HTTP 500"),
                  std::string::npos)
            << l.dump();
      }
    }
    admin(c.array)->Delete("/sim/v1/faults");
    // With the logout failing, the session stays open: one more than before.
    const int left = c.rule["method"] == "DELETE" ? 1 : 0;  // the faulted logout
    EXPECT_EQ(stats(c.array)["sessions_open"].get<int>(), before["sessions_open"].get<int>() + left);
  }
}

TEST_F(CheckArray, AnArrayServingNoRest1xSaysWhatBreaks) {
  struct Case {
    const char* array;
    const char* token;
    std::vector<std::string> checks;
    std::vector<std::string> texts;
  };
  // Neither array serves a version in the range that the messages expect. protocol and login fail,
  // and both the served versions and the needed ranges are named.
  const Case cases[] = {
      {"fa-new", "FA-NEW-TOKEN-3",
       {"connect", "tls", "versions", "protocol!", "login!"},
       {"served: 2.0, 2.1",
        "offers REST API versions [2.0, 2.1]; the plug-in needs REST 1.4 or a REST version from "
        "2.4 to 2.26."}},
      {"fb-new", "FB-NEW-TOKEN-4", {"connect", "tls", "versions", "protocol!", "login!"},
       {"served: 1.0, 1.4, 2.30",
        "offers REST API versions [1.0, 1.4, 2.30]; the plug-in needs REST 1.5 or a REST version "
        "from 2.0 to 2.26."}},
  };
  for (const Case& c : cases) {
    // The text run supplies the exit code and the messages; the --json run below supplies the
    // check list.
    Result r = run(args(c.array, c.token, false));
    EXPECT_EQ(r.code, 1) << r.out;
    Result j = run(args(c.array, c.token));
    EXPECT_EQ(checksOf(jsonLines(j.out)), c.checks) << j.out;
    for (const std::string& t : c.texts) EXPECT_NE(r.out.find(t), std::string::npos) << t << "\n" << r.out;
  }
}

TEST_F(CheckArray, AnArrayServingRest2xOnlyIsUsedOverRest2x) {
  const json before = stats("fa-two");
  Result r = run(args("fa-two", "FA-TWO-TOKEN-5"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<json> lines = jsonLines(r.out);
  EXPECT_EQ(checksOf(lines), (std::vector<std::string>{"connect", "tls", "versions", "protocol",
                                                       "login", "role", "array", "ports", "hosts",
                                                       "logout"}));
  // Versions are listed as served. The expected 2.10 is the highest one inside the 2.4 to 2.26
  // range from the fa-new message, compared as numbers: 2.10 above 2.9, and 2.30 out of range.
  EXPECT_EQ(lines[2]["versions"], json({"2.0", "2.4", "2.9", "2.10", "2.30"}));
  EXPECT_EQ(lines[3]["protocol"], "2.x");
  EXPECT_EQ(lines[3]["version"], "2.10");
  EXPECT_EQ(lines[5]["role"], "array_admin");
  EXPECT_EQ(lines[6]["name"], "fa-two");
  EXPECT_EQ(lines[6]["version"], "6.7.1");
  EXPECT_EQ(lines[7]["ports"],
            json({"524a9370aabbcc01", "iqn.2010-06.com.purestorage:flasharray.two"}));
  const json after = stats("fa-two");
  EXPECT_EQ(after["logins"].get<int>() - before["logins"].get<int>(), 1);
  EXPECT_EQ(after["sessions_open"], before["sessions_open"]);
  Result text = run(args("fa-two", "FA-TWO-TOKEN-5", false));
  EXPECT_NE(text.out.find("the plug-in would use REST 2.x, version 2.10"), std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("FA-TWO-TOKEN-5"), std::string::npos);
}

TEST_F(CheckArray, ABladeServingRest2xOnlyIsUsedOverRest2x) {
  const json before = stats("fb-two");
  Result r = run(args("fb-two", "FB-TWO-TOKEN-6"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<json> lines = jsonLines(r.out);
  EXPECT_EQ(checksOf(lines), (std::vector<std::string>{"connect", "tls", "versions", "protocol",
                                                       "login", "role", "array", "nfs", "logout"}));
  EXPECT_EQ(lines[2]["versions"], json({"1.8.1", "2.0", "2.3", "2.8", "2.30"}));
  EXPECT_EQ(lines[3]["protocol"], "2.x");
  // The 2.0 to 2.26 range from the fb-new message keeps 2.0, 2.3 and 2.8, of which 2.8 is highest.
  // 1.8.1 does not give the 1.x protocol.
  EXPECT_EQ(lines[3]["version"], "2.8");
  EXPECT_EQ(lines[5]["role"], "array_admin");
  EXPECT_EQ(lines[6]["version"], "4.5.0");
  EXPECT_EQ(lines[7]["interfaces"], json::parse(R"([{"name":"data2","address":"127.0.0.7"}])"));
  const json after = stats("fb-two");
  EXPECT_EQ(after["logins"].get<int>() - before["logins"].get<int>(), 1);
  EXPECT_EQ(after["sessions_open"], before["sessions_open"]);
  Result text = run(args("fb-two", "FB-TWO-TOKEN-6", false));
  EXPECT_NE(text.out.find("the plug-in would use REST 2.x, version 2.8"), std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("FB-TWO-TOKEN-6"), std::string::npos);
}

TEST_F(CheckArray, AnArrayThatDoesNotAnswerTimesOut) {
  // Port 0 in the bind lets the kernel choose a free one, which getsockname then reads back.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Connections queue in the backlog and are never accepted, so the client connects but never gets
  // a TLS answer.
  ASSERT_EQ(listen(listener, 4), 0);  // the handshake completes; nothing ever answers
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  auto start = std::chrono::steady_clock::now();
  Result r = run("check-array " + address + " --timeout 2 --token-file " + tokenFile("T"));
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start).count();
  close(listener);
  EXPECT_EQ(r.code, 1);
  // With --timeout 2 the whole run must finish well under 10 s.
  EXPECT_LT(seconds, 10);
  EXPECT_EQ(r.out.rfind("connect    FAILED no answer from https://" + address + " within 2 s", 0), 0u)
      << r.out;
}

// The array answered the first contact; a login that then runs past the
// limit is a slow array, not wrong credentials.
TEST_F(CheckArray, ALoginThatTimesOutSaysSoAndNamesTheSetting) {
  struct Case {
    const char* array;
    const char* token;
    const char* path;
  } cases[] = {{"fa-good", "FA-GOOD-TOKEN-1", "auth/session"},
               {"fb-good", "FB-GOOD-TOKEN-2", "/api/login"}};
  for (const Case& c : cases) {
    // Delays the first POST to the login path by 2500 ms, longer than the 1 s limit passed below,
    // so the login times out.
    fault(c.array, {{"method", "POST"}, {"path", c.path}, {"action", "delay"},
                    {"delay_ms", 2500}, {"count", 1}});
    Result r = run(args(c.array, c.token) + " --timeout 1");
    // Cleared right after the run, before any assertion can end the loop body.
    admin(c.array)->Delete("/sim/v1/faults");
    EXPECT_EQ(r.code, 1) << r.out;
    std::vector<json> lines = jsonLines(r.out);
    ASSERT_FALSE(lines.empty()) << r.out;
    const json& login = lines.back();
    EXPECT_EQ(login["check"], "login") << r.out;
    const std::string detail = login["detail"].get<std::string>();
    EXPECT_EQ(detail.rfind("timed out: the array gave no answer within 1 s", 0), 0u) << detail;
    EXPECT_NE(detail.find("--timeout SECONDS raises the limit here, KX_HTTP_TIMEOUT"),
              std::string::npos)
        << detail;
    // The log expected to give the elapsed time as a fraction starting "1.".
    EXPECT_NE(logText().find("timed out after 1."), std::string::npos) << logText();
  }
}

TEST_F(CheckArray, CommandLineMistakes) {
  struct Case {
    std::string args;
    int code;
    std::string text;
  };
  const std::string address = array("fa-good").address;
  // Each usage mistake exits 2 with its message on stderr. The token must not be echoed even when
  // it was passed with --token.
  const Case cases[] = {
      {"check-array " + address + " --token FA-GOOD-TOKEN-1", 2, "never taken on the command line"},
      {"check-array " + address, 2, "--token-file FILE is needed"},
      {"check-array --token-file x", 2, "an ADDRESS is needed"},
      {"check-array " + address + " --token-file x --timeout 0", 2, "--timeout takes whole seconds"},
      {"check-array " + address + " --token-file x --bogus", 2, "unknown option"},
  };
  for (const Case& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.err.find("FA-GOOD-TOKEN-1"), std::string::npos);
  }
  // A token file that cannot be read still lets the array be reached.
  Result missing = run("check-array https://" + address + "/ --ca-file " + arrays_.caFile +
                       " --token-file " + work_.path() + "/none");
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out.rfind("connect    ok", 0), 0u) << missing.out;
  EXPECT_NE(missing.out.find("login      FAILED cannot read the token file " + work_.path() +
                             "/none: No such file or directory"),
            std::string::npos)
      << missing.out;
}

// The certificate's facts come with every check; a refused one says
// whether the CA or the name is wrong, each with its own fix.
TEST_F(CheckArray, ACertificateProblemNamesItsCauseAndItsFix) {
  struct Case {
    const char* array;
    std::string caFile;
    int code;
    const char* cause;   // of the connect line
    const char* advice;  // in its detail
  };
  const Case cases[] = {
      {"fa-good", arrays_.caFile, 0, "ok", "answers as a FlashArray"},
      {"fa-named", arrays_.caFile, 1, "tls-name-mismatch", "not issued for 127.0.0.1"},
      {"fa-good", simFile("fa-named.crt"), 1, "tls-unknown-ca", "Give the CA that signed it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.array + (" " + c.caFile));
    Result r = run("--json check-array " + array(c.array).address + " --token-file " +
                   tokenFile("NOT-USED-TOKEN") + " --ca-file " + c.caFile);
    const std::vector<json> lines = jsonLines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out << r.err;
    EXPECT_EQ(lines[0]["cause"], c.cause) << lines[0].dump();
    EXPECT_NE(lines[0]["detail"].get<std::string>().find(c.advice), std::string::npos) << lines[0];
    const json tls = lines[1];
    EXPECT_EQ(tls["check"], "tls");
    // The tls line's facts are expected in every case; only its ok flag and cause follow the case.
    EXPECT_EQ(tls["ok"], c.code == 0);
    EXPECT_EQ(tls["cause"], c.cause);
    EXPECT_EQ(tls["subject"], std::string("CN=") + c.array + ",O=arraysim");
    EXPECT_EQ(tls["issuer"], "CN=arraysim CA,O=arraysim");
    // The SHA-256 is computed here from the simulator's own certificate file.
    EXPECT_EQ(tls["sha256"], fingerprint(simFile(std::string(c.array) + ".crt")));
    EXPECT_EQ(tls["tls_version"].get<std::string>().rfind("TLSv1.", 0), 0u) << tls;
    EXPECT_GT(tls["days_left"].get<int>(), 700);
    // The exit code is checked only for refused certificates: the passing case uses an unused
    // token, so its login fails later.
    if (c.code != 0) {
      EXPECT_EQ(r.code, c.code) << r.out;
    }
  }
  Result named = run("--json check-array " + array("fa-named").address + " --token-file " +
                     tokenFile("T") + " --ca-file " + arrays_.caFile);
  EXPECT_EQ(lineOf(jsonLines(named.out), "tls")["names"], json({"DNS:fa-named.example"}));
  EXPECT_EQ(lineOf(jsonLines(named.out), "connect")["detail"].get<std::string>().find("Give the CA"),
            std::string::npos)
      << "a name mismatch is not a CA problem";
}

TEST_F(CheckArray, TheUsersRoleSaysWhetherItMayMakeSnapshotsAndClones) {
  struct Case {
    const char* array;
    const char* user;
    const char* token;
    const char* role;
    bool may;
  };
  // Only array_admin and storage_admin may snapshot and clone. The other roles fail the role check
  // with role-read-only, and the exit code follows.
  const Case cases[] = {
      {"fa-good", "pureuser", "FA-GOOD-TOKEN-1", "array_admin", true},
      {"fa-good", "storage", "FA-STORAGE-TOKEN-9", "storage_admin", true},
      {"fa-good", "ops", "FA-OPS-TOKEN-8", "ops_admin", false},
      {"fa-good", "viewer", "FA-VIEWER-TOKEN-7", "readonly", false},
      {"fa-two", "viewer", "FA-TWO-VIEWER-13", "readonly", false},
      {"fb-good", "viewer", "FB-VIEWER-TOKEN-12", "readonly", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.array) + " " + c.user);
    // --user picks the user the run expects to log in as.
    Result r = run(args(c.array, c.token) + " --user " + c.user);
    const json role = lineOf(jsonLines(r.out), "role");
    ASSERT_FALSE(role.is_null()) << r.out;
    EXPECT_EQ(role["role"], c.role);
    EXPECT_EQ(role["may_snapshot"], c.may);
    EXPECT_EQ(role["may_clone"], c.may);
    EXPECT_EQ(role["ok"], c.may);
    EXPECT_EQ(role["cause"], c.may ? "ok" : "role-read-only");
    EXPECT_EQ(r.code, c.may ? 0 : 1) << r.out;
    EXPECT_EQ(r.out.find(c.token), std::string::npos);
    EXPECT_EQ(logText().find(c.token), std::string::npos);
  }
}

TEST_F(CheckArray, ThisHostsInitiatorsMustBeRegisteredOnTheArray) {
  // A job file naming host lnx7 and its iSCSI initiator, which stands in for --initiator in the
  // third case.
  const std::string job = work_.writeText(
      "job.json", R"({"host": {"name": "lnx7", "iscsi": ["iqn.1994-05.com.redhat:lnx7"]}})");
  struct Case {
    const char* array;
    const char* token;
    std::string extra;
    int code;
    const char* level;
    const char* cause;
    const char* detail;
  };
  const char* fa = "fa-good";
  const char* faToken = "FA-GOOD-TOKEN-1";
  // Initiators are expected to match however they are written: lowercase "21:00:00:24:ff:00:00:01"
  // matches the registered uppercase one, and "21000024FF000009" without colons matches esx9's.
  // One registered initiator is enough; "gone" is listed as not registered but the check stays ok.
  const Case cases[] = {
      {fa, faToken, "--initiator iqn.1994-05.com.redhat:lnx7", 0, "ok", "ok",
       "iqn.1994-05.com.redhat:lnx7 on host lnx7 in host group cluster1"},
      {fa, faToken, "--initiator 21:00:00:24:ff:00:00:01 --initiator iqn.1994-05.com.redhat:gone",
       0, "ok", "ok",
       "21:00:00:24:ff:00:00:01 on host fcbox; not registered: iqn.1994-05.com.redhat:gone"},
      {fa, faToken, "--job " + job, 0, "ok", "ok", "on host lnx7"},
      {fa, faToken, "--initiator iqn.1994-05.com.redhat:other", 1, "failed",
       "host-not-registered",
       "none of this host's initiators (iqn.1994-05.com.redhat:other) is registered"},
      {fa, faToken, "", 0, "warning", "no-initiators", "not checked"},
      {"fa-two", "FA-TWO-TOKEN-5", "--initiator 21000024FF000009", 0, "ok", "ok",
       "21000024FF000009 on host esx9 in host group esx"},
      {"fa-two", "FA-TWO-TOKEN-5", "--initiator iqn.1994-05.com.redhat:lnx7", 1, "failed",
       "host-not-registered", "is registered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    Result r = run(args(c.array, c.token) + " " + c.extra);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    const json hosts = lineOf(jsonLines(r.out), "hosts");
    ASSERT_FALSE(hosts.is_null()) << r.out << r.err;
    EXPECT_EQ(hosts["level"], c.level);
    EXPECT_EQ(hosts["cause"], c.cause);
    EXPECT_NE(hosts["detail"].get<std::string>().find(c.detail), std::string::npos) << hosts;
  }
}

TEST_F(CheckArray, ANamedVolumeOrFileSystemMustExistAndBeServed) {
  struct Case {
    const char* array;
    const char* token;
    std::string extra;
    const char* check;
    const char* cause;
  };
  // --file-system on fa-good gives wrong-array-kind. On fb-good, smb01 has nfs set to false and
  // fails with file-system-no-nfs.
  const Case cases[] = {
      {"fa-good", "FA-GOOD-TOKEN-1", "--volume db01", "volume", "ok"},
      {"fa-good", "FA-GOOD-TOKEN-1", "--volume nosuch", "volume", "volume-not-found"},
      {"fa-good", "FA-GOOD-TOKEN-1", "--file-system nfs01", "filesystem", "wrong-array-kind"},
      {"fb-good", "FB-GOOD-TOKEN-2", "--file-system nfs01", "filesystem", "ok"},
      {"fb-good", "FB-GOOD-TOKEN-2", "--file-system smb01", "filesystem", "file-system-no-nfs"},
      {"fb-good", "FB-GOOD-TOKEN-2", "--file-system nosuch", "filesystem", "file-system-not-found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.array) + " " + c.extra);
    Result r = run(args(c.array, c.token) + " " + c.extra);
    const bool ok = c.cause == std::string("ok");
    EXPECT_EQ(r.code, ok ? 0 : 1) << r.out;
    const json line = lineOf(jsonLines(r.out), c.check);
    ASSERT_FALSE(line.is_null()) << r.out;
    EXPECT_EQ(line["cause"], c.cause) << line;
    EXPECT_EQ(line["ok"], ok);
  }
}

TEST_F(CheckArray, AMissingPodApiIsAWarningUnlessTheSiteUsesPods) {
  // fa-old's versions lack 1.13. Without --pods the missing 1.13 is a warning and the run exits 0;
  // with --pods it fails the check and the run exits 1.
  Result plain = run(args("fa-old", "FA-OLD-TOKEN-11"));
  EXPECT_EQ(plain.code, 0) << plain.out;
  const json pods = lineOf(jsonLines(plain.out), "rest 1.13");
  EXPECT_EQ(pods["level"], "warning") << pods;
  EXPECT_EQ(pods["cause"], "pods-unsupported");
  Result text = run(args("fa-old", "FA-OLD-TOKEN-11", false));
  EXPECT_NE(text.out.find("rest 1.13  WARN   not served, needed for pods"), std::string::npos)
      << text.out;

  Result sitePods = run(args("fa-old", "FA-OLD-TOKEN-11") + " --pods");
  EXPECT_EQ(sitePods.code, 1) << sitePods.out;
  EXPECT_EQ(lineOf(jsonLines(sitePods.out), "rest 1.13")["level"], "failed");
}

}  // namespace
