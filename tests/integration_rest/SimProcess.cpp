#include "SimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KXLibCurl.h"

namespace kxtest {

SimProcess::SimProcess() { start(nullptr); }

SimProcess::SimProcess(const nlohmann::json& scenario) { start(&scenario); }

SimProcess::~SimProcess() { stop(); }

// Every failure returns early with ok_ still false. A folder already made stays in dir_, so stop()
// still removes it.
void SimProcess::start(const nlohmann::json* scenario) {
  char tmpl[] = "/tmp/kxsim-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  // Without a scenario the arguments are "--default --state-dir DIR". With one, index 1 becomes
  // "--scenario" and the file path is inserted after it: "--scenario DIR/scenario.json --state-dir
  // DIR".
  std::vector<std::string> args = {KX_ARRAYSIM_PATH, "--default", "--state-dir", dir_};
  if (scenario != nullptr) {
    args[1] = "--scenario";
    args.insert(args.begin() + 2, dir_ + "/scenario.json");
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before the child is spawned.
    std::ofstream(args[2]) << scenario->dump();
  }
  if (!spawn(args)) return;
  // arrays.json is written (atomically) once every server listens.
  const std::string index = dir_ + "/arrays.json";
  // At most 400 polls of 50 ms, about 20 s. If the file never appears, the open below fails and
  // start() returns with ok_ false.
  for (int i = 0; i < 400 && !std::filesystem::exists(index); ++i) {
    // A child that already exited is reaped here. Setting pid_ to -1 keeps stop() from signalling
    // or waiting on a pid that is gone.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;  // ended early, e.g. a refused scenario: see arraysim.log
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ifstream in(index);
  if (!in) return;
  // Parses without exceptions, so a malformed file gives a discarded value instead of a throw.
  nlohmann::json all = nlohmann::json::parse(in, nullptr, false);
  if (all.is_discarded()) return;
  ca_ = all.value("ca", "");
  arrays_ = all["arrays"];
  ok_ = !ca_.empty() && arrays_.is_array();
}

// fork and exec rather than posix_spawn: the child asks for SIGTERM when
// its parent ends, which only the child itself can do.
bool SimProcess::spawn(const std::vector<std::string>& args) {
  // Pointers into the strings of args, built before fork so the child only has to pass the
  // prepared argv to execv.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string log = dir_ + "/arraysim.log";
  // The pid is read before fork. If the parent died before prctl took effect, the death signal
  // would never be sent, so the child compares getppid with it and exits.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask survives exec, so it is cleared here. Otherwise a SIGTERM blocked in the
    // forking thread would stay blocked in the simulator.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The child's stdout and stderr go to DIR/arraysim.log. If that file cannot be opened, both
    // stay as inherited.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execv(argv[0], argv.data());
    // Runs only when execv returned, that is, when it failed. _exit skips the atexit handlers and
    // the stdio buffers the child copied from the parent.
    _exit(127);
  }
  return true;
}

void SimProcess::stop() {
  // Concurrent calls run one at a time. A second call finds pid_ at -1 and dir_ empty and does
  // nothing.
  std::lock_guard<std::mutex> lock(stop_mu_);
  ok_ = false;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child so it leaves no zombie.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::error_code ec;
  // The error_code overload makes a failed removal silent instead of throwing.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  dir_.clear();
}

// Linear search on the "name" field. An unknown name gives a null value, and address() and token()
// then return "".
nlohmann::json SimProcess::array(const std::string& name) const {
  for (const auto& a : arrays_) {
    if (a.value("name", "") == name) return a;
  }
  return nlohmann::json();
}

std::string SimProcess::address(const std::string& name) const {
  return array(name).value("address", "");
}

std::string SimProcess::token(const std::string& name) const {
  nlohmann::json a = array(name);
  // Uses the token of the first listed user only.
  if (!a.contains("users") || a["users"].empty()) return "";
  return a["users"][0].value("api_token", "");
}

nlohmann::json SimProcess::admin(const std::string& name, const std::string& what) const {
  KXLibCurl http;
  if (!http.KXLibCurlInit("", true, true, nullptr)) return nlohmann::json();
  std::string url = "https://" + address(name) + "/sim/v1/" + what;
  if (!http.KXLibCurlSendHttpReq(HTTP_REQ_GET, url, nullptr, 0, false, nullptr)) {
    return nlohmann::json();
  }
  size_t n = 0;
  const char* body = http.GetHttpResponse(&n, false);
  // Parses without exceptions, so a non-JSON body comes back as a discarded value, not as null.
  return nlohmann::json::parse(std::string(body, n), nullptr, false);
}

}  // namespace kxtest
