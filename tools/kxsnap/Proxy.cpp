/*
 * Runs a step's records on a named proxy host. It starts this program again as a child in
 * proxy-serve mode and trades one JSON document each way over pipes. runOnProxy serialises the
 * step's records with their job indexes. exchange forks, writes the request, reads the answer to
 * end of file and reaps the child. The answer is then merged field by field into the records, and
 * any extra records join the job as copies. serveProxyRequest is the child's side: it rebuilds a
 * host from the job file and the sent records, switches to the proxy's registry, calls
 * execSnapEngineOp and prints the job's records back.
 */
#include "Proxy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "HostLog.h"
#include "JobState.h"
#include "KXPlatformConfig.h"
#include "Steps.h"

namespace kxsnap {
namespace {

using nlohmann::json;

// Upper limit on the proxy's answer: 64 << 20 is 67,108,864 bytes. readAll gives up once its
// buffer passes this size.
constexpr size_t kMaxResponse = 64u << 20;

// Writes all of text, resuming after partial writes and after EINTR. A write of zero bytes, or any
// other error, counts as a failure.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Appends to *out until end of file. Returns false on a read error, or once the data exceed
// kMaxResponse; in both cases what was read stays in *out.
bool readAll(int fd, std::string* out) {
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > kMaxResponse) return false;
  }
}

// Applies to record what the proxy changed between before and after.
void mergeChanges(kxhost::ModelSnapInfo& record, const kxhost::RecordState& before,
                  const kxhost::RecordState& after) {
  // Each field is set only where after differs from before, so a field the proxy left alone keeps
  // the value the record holds. Error code and message are copied together, and metadata types the
  // proxy dropped are erased.
  kxhost::RecordState& r = record.state();
  if (after.status != before.status) r.status = after.status;
  if (after.errorCode != before.errorCode || after.errorMessage != before.errorMessage) {
    r.errorCode = after.errorCode;
    r.errorMessage = after.errorMessage;
  }
  for (const auto& [type, text] : after.metadata) {
    auto it = before.metadata.find(type);
    if (it == before.metadata.end() || it->second != text) r.metadata[type] = text;
  }
  for (const auto& [type, text] : before.metadata) {
    if (after.metadata.count(type) == 0) r.metadata.erase(type);
  }
  if (after.snapUUID != before.snapUUID) r.snapUUID = after.snapUUID;
  if (after.snapDeviceName != before.snapDeviceName) r.snapDeviceName = after.snapDeviceName;
  if (after.deviceFlags != before.deviceFlags) r.deviceFlags = after.deviceFlags;
  if (after.identifyResult != before.identifyResult) r.identifyResult = after.identifyResult;
  // The array identity is set through bindIdentity rather than by a plain assignment.
  if (after.arrayIdentity != before.arrayIdentity) record.bindIdentity(after.arrayIdentity);
}

// The job index of the record the proxy knew as its record sentIndex.
int jobIndexOf(const Host& host, const std::vector<kxhost::ModelSnapInfo*>& sent, int sentIndex) {
  // Returns -1 for an index outside what was sent, or for a record not found among the job's
  // records. Otherwise it returns the record's position in jobRecords, matched by pointer.
  if (sentIndex < 0 || static_cast<size_t>(sentIndex) >= sent.size()) return -1;
  const auto& all = host.jobRecords();
  auto it = std::find(all.begin(), all.end(), sent[sentIndex]);
  return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

// Runs the child; false (and the child reaped) on any failure. Other jobs'
// threads may fork their own children meanwhile: the pipes are close-on-exec
// so that no other child holds this child's input open (it would never see
// the end of its request), and between fork and exec the child does nothing
// that could wait on a lock another thread held at the fork (no allocation).
bool exchange(const std::vector<std::string>& argv, const std::string& request,
              std::string* response, std::string* error) {
  // The argv pointers are gathered before the fork, so the child needs only dup2, execv and _exit.
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return *error = "pipe failed", false;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return *error = "pipe failed", false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    return *error = "fork failed", false;
  }
  if (pid == 0) {
    // dup2 leaves the new descriptors open across exec; the rest close there.
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    execv(cargv[0], cargv.data());
    // Reached only when execv failed. The parent then sees exit code 127 and reports it as a
    // failed proxy.
    _exit(127);
  }
  // The parent closes the child's ends of the pipes. If it kept its own copy of the write end, the
  // read below would never see end of file.
  close(toChild[0]);
  close(fromChild[1]);
  // Ignoring SIGPIPE, for the whole process, turns a write to a child that has already exited into
  // a failed write rather than the end of kxsnap.
  signal(SIGPIPE, SIG_IGN);
  // The whole request is written before anything is read. The child reads its input to end of file
  // before it answers, and closing the write end here is what gives it that end of file.
  bool sent = writeAll(toChild[1], request);
  close(toChild[1]);
  bool got = readAll(fromChild[0], response);
  close(fromChild[0]);
  int status = 0;
  // The child is reaped even when the write or the read failed. The wait is retried when a signal
  // interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!sent || !got) return *error = "lost the pipe to the proxy process", false;
  if (WIFSIGNALED(status))
    return *error = "proxy process died of signal " + std::to_string(WTERMSIG(status)), false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return *error = "proxy process failed with exit code " + std::to_string(WEXITSTATUS(status)), false;
  return true;
}

}  // namespace

bool runOnProxy(Host& host, const std::string& proxy, const std::string& self,
                const std::string& pluginPath, const std::string& logFile, bool recordSleeps,
                std::string* error) {
  // sent is a copy of the step's record pointers taken now. before keeps each sent state so the
  // answer can be compared with it, and indexes gives each record's job index for the proxy host's
  // faults.
  json records = json::array();
  json indexes = json::array();
  std::vector<kxhost::RecordState> before;
  const std::vector<kxhost::ModelSnapInfo*> sent = host.stepRecords();
  for (size_t i = 0; i < sent.size(); ++i) {
    before.push_back(sent[i]->state());
    records.push_back(recordToJson(sent[i]->state()));
    indexes.push_back(jobIndexOf(host, sent, static_cast<int>(i)));
  }
  json request{{"job", host.job().path}, {"proxy", proxy}, {"step", host.step()},
               {"indexes", indexes}, {"records", records}};
  std::vector<std::string> argv{self, "--plugin", pluginPath};
  if (!logFile.empty()) argv.insert(argv.end(), {"--log", logFile});
  if (recordSleeps) argv.push_back("--record-sleeps");
  argv.push_back("proxy-serve");
  std::string response;
  if (!exchange(argv, request.dump(), &response, error)) return false;
  try {
    json answer = json::parse(response);
    const json& after = answer.at("records");
    // The first before.size() answered records pair with the sent ones, in order; any beyond them
    // are records the proxy added.
    if (after.size() < before.size()) return *error = "proxy answered too few records", false;
    // Each answered state starts as the sent state before the answer is read into it. Nothing is
    // merged until every record has parsed, so an answer that throws leaves the host's records
    // unchanged.
    std::vector<kxhost::RecordState> states(before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      states[i] = before[i];
      recordFromJson(after.at(i), &states[i]);
    }
    std::vector<kxhost::RecordState> added(after.size() - before.size());
    for (size_t i = 0; i < added.size(); ++i) recordFromJson(after.at(before.size() + i), &added[i]);
    for (size_t i = 0; i < before.size(); ++i) mergeChanges(*sent[i], before[i], states[i]);
    for (kxhost::RecordState& state : added) {
      // A copy's copyOf arrives as an index among the sent records, and jobIndexOf turns it into a
      // job index, or -1. For example, with the sent records being job records 4 and 7, copyOf 1
      // becomes 7.
      state.copyOf = jobIndexOf(host, sent, state.copyOf);
      host.addJobRecord(std::move(state));
    }
    return true;
  } catch (const std::exception& e) {
    *error = std::string("proxy answer is not valid: ") + e.what();
    return false;
  }
}

namespace {

// KXSNAP_PROXY_FAULT plays a broken proxy host for tests: "exit" fails,
// "abort" dies, "garbage" answers what is not a response. true when one
// was played (the process then ends with the returned code).
bool playProxyFault(int* code) {
  // An unset variable, or any value other than these three, plays no fault, and the request is
  // served normally.
  const char* fault = std::getenv("KXSNAP_PROXY_FAULT");
  if (fault == nullptr) return false;
  const std::string kind = fault;
  if (kind == "abort") std::abort();
  if (kind == "garbage") std::cout << "{\"result\": 0, \"records\": \"no\"" << std::flush;
  *code = kind == "garbage" ? 0 : 3;
  return kind == "exit" || kind == "garbage";
}

// The proxy host reads its own registry values, never the requester's.
bool useProxyRegistry(const Job& job, const std::string& proxy, std::string* error) {
  // Only the first proxy of this name that has a registry is used. A proxy without a registry, or
  // one not listed, keeps the registry already in effect and succeeds.
  for (const JobProxy& p : job.proxies)
    if (p.name == proxy && !p.registry.empty())
      return useRegistry(p.registry, job.path + "." + proxy + ".registry", error);
  return true;
}

}  // namespace

int serveProxyRequest(const PluginApi& api) {
  HostLog log("kxsnap.proxy");
  int faultCode = 0;
  // Faults are played before the request is read, so a faulted child does not read its input.
  if (playProxyFault(&faultCode)) return faultCode;
  try {
    // The request is read whole, to end of file, before anything is parsed or written back.
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    json request = json::parse(text);
    Job job;
    std::string error;
    // Exit code 3 marks each failure before the plug-in call. Errors go to the host log, because
    // standard output carries only the response.
    if (!readJobFile(request.at("job").get<std::string>(), &job, &error)) {
      log.write("kxsnap.proxy", -1, error.c_str());
      return 3;
    }
    JobState state;
    for (const auto& r : request.at("records")) {
      kxhost::RecordState record;
      recordFromJson(r, &record);
      state.records.push_back(std::move(record));
    }
    const std::string proxyName = request.at("proxy").get<std::string>();
    if (!useProxyRegistry(job, proxyName, &error)) {
      log.write("kxsnap.proxy", -1, error.c_str());
      return 3;
    }
    Host host;
    if (!host.setUp(job, state, proxyName, &error)) {
      log.write("kxsnap.proxy", -1, error.c_str());
      return 3;
    }
    if (!host.caFile().empty()) kxplatform::setHttpCaFile(host.caFile());
    const std::vector<int> indexes = request.value("indexes", std::vector<int>());
    // Applies the job's host faults named for the requester's step and this proxy. The lambda maps
    // the proxy host's record i to the job index the requester sent, or -1 past the end of that
    // list.
    applyHostFaults(job.hostFaults, request.value("step", std::string()), proxyName, host,
                    [&indexes](size_t i) { return i < indexes.size() ? indexes[i] : -1; });
    // The plug-in's result travels inside the response, and the process still exits 0: a nonzero
    // exit tells the parent that the exchange itself failed.
    int rc = api.execSnapEngineOp(host.records(), host.count(), &host);
    host.flushRecordLogs();
    json records = json::array();
    // The requester pairs the first of these records with the ones it sent and treats any others
    // as records added by the call.
    for (const kxhost::ModelSnapInfo* r : host.jobRecords()) records.push_back(recordToJson(r->state()));
    std::cout << json{{"result", rc}, {"records", records}}.dump() << std::flush;
    return 0;
  } catch (const std::exception& e) {
    // A malformed request also ends with exit code 3, for example one with a missing key, which
    // makes json::at throw.
    log.debugLvl(-1, "proxy request failed: %s", e.what());
    return 3;
  }
}

}  // namespace kxsnap
