/*
 * Reads the arrays.json the simulator writes and checks that the process that wrote it is still
 * alive. SimulatorProcess forks and execs arraysim with --state-dir, then polls for arrays.json as
 * its sign of readiness. stop sends SIGTERM, waits a while, and then sends SIGKILL; the destructor
 * calls it. defaultSimulatorPath finds the program beside kxsnap or on PATH.
 */
#include "Simulator.h"

#include <signal.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "JsonFields.h"

namespace kxsnap {

namespace {

// A file without a pid is taken as it stands.
bool simulatorRuns(const nlohmann::json& arrays) {
  // Without an integer pid the file is accepted. A pid of 0 or less counts as not running. EPERM
  // means the process exists but cannot be signalled from here.
  if (!arrays.is_object() || !arrays.contains("pid") || !arrays["pid"].is_number_integer())
    return true;
  const long pid = arrays["pid"].get<long>();
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

bool readArraysFile(const std::string& path, SimArrays* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  try {
    // Comments are not allowed in this file.
    nlohmann::json j = parseJson(in, /*comments=*/false);
    Field top(j, "");
    // j["pid"] is only read here when simulatorRuns found an integer pid in it.
    if (!simulatorRuns(j)) {
      *error = path + ": the simulator that wrote it (pid " + std::to_string(j["pid"].get<long>()) +
               ") is no longer running: start arraysim again";
      return false;
    }
    SimArrays result;
    result.caFile = top.at("ca").text();
    for (const Field& a : top.at("arrays").items()) {
      SimArray array;
      array.name = a.at("name").text();
      array.kind = a.at("kind").text();
      array.address = a.at("address").text();
      // id defaults to "" and users to none; the other members are required and throw when absent.
      array.id = a.text("id", "");
      if (a.has("users"))
        for (const Field& u : a.at("users").items())
          array.users.push_back({u.at("name").text(), u.at("api_token").text()});
      result.arrays.push_back(std::move(array));
    }
    *out = std::move(result);
    return true;
  } catch (const std::exception& e) {
    *error = fileError(path, e);
    return false;
  }
}

SimulatorProcess::~SimulatorProcess() { stop(); }

bool SimulatorProcess::start(const std::string& program, const std::vector<std::string>& args,
                             const std::string& stateDir, std::string* error) {
  stateDir_ = stateDir;
  // A stale arrays.json from an earlier run is removed, so the polling below can only see a file
  // from this child.
  unlink(arraysFile().c_str());
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--state-dir");
  argv.push_back(stateDir);
  pid_ = fork();
  if (pid_ < 0) {
    *error = "cannot start the array simulator";
    return false;
  }
  if (pid_ == 0) {
    // The simulator must not outlive kxsnap, however kxsnap ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // Its banner goes to the log, not into kxsnap's table.
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    execvp(cargv[0], cargv.data());
    // _exit leaves the parent's copied stdio buffers and destructors alone; status 127 shows up in
    // the parent as an early exit.
    _exit(127);
  }
  struct stat st {};
  // Readiness is only the file's existence. An early exit sets pid_ to -1, so stop will not signal
  // a reaped pid.
  for (int i = 0; i < 300; ++i) {  // 30 s at most
    if (stat(arraysFile().c_str(), &st) == 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "the array simulator " + program + " exited before it was ready";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *error = "the array simulator did not become ready within 30 s";
  stop();
  return false;
}

bool SimulatorProcess::stop() {
  // Returns false without signalling when no child runs, so a second call or the destructor after
  // stop does nothing.
  if (pid_ <= 0) return false;
  kill(pid_, SIGTERM);
  int status = 0;
  // 100 polls of 50 ms give the child 5 s to end after SIGTERM before SIGKILL and a blocking wait.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return false;
}

std::string defaultSimulatorPath() {
  char self[PATH_MAX] = {0};
  // readlink does not add a terminating NUL; the string is built from its length n.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string exe(self, static_cast<size_t>(n));
    const std::string dir = exe.substr(0, exe.rfind('/'));
    std::string built = dir + "/../arraysim/arraysim";
    if (access(built.c_str(), X_OK) == 0) return built;
    std::string installed = dir + "/arraysim";  // both in BINDIR
    if (access(installed.c_str(), X_OK) == 0) return installed;
  }
  // A bare name lets execvp search PATH.
  return "arraysim";
}

}  // namespace kxsnap
