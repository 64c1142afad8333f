#include "Measured.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kxbench {
namespace {

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

// Fields of /proc/PID/stat after the command name: state is field 3.
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return out;
  out.push_back(text.substr(text.find('(') + 1, close - text.find('(') - 1));  // comm
  std::istringstream rest(text.substr(close + 2));
  for (std::string f; rest >> f;) out.push_back(f);
  return out;  // [0] comm, [1] state, [2] ppid, ... [12] utime, [13] stime
}

// The process's own peak resident set (VmHWM, kept by its address space,
// so not what the fork of a larger parent held before exec), once it runs
// the program named name; 0 before that and once it is gone.
long peakKiBOf(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  bool running = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Name:", 0) == 0) running = line.substr(line.find_first_not_of(" \t", 5)) == name;
    if (running && line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Reads the child's peak every few milliseconds while it runs: the last
// reading before it ends is its peak (the mark only grows).
class PeakWatch {
 public:
  PeakWatch(pid_t pid, const std::string& program)
      : name_(program.substr(program.rfind('/') + 1).substr(0, 15)),  // as the kernel keeps it
        thread_([this, pid] {
          while (!done_) {
            peak_ = std::max(peak_.load(), peakKiBOf(pid, name_));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  long stop() {
    done_ = true;
    thread_.join();
    return peak_;
  }

 private:
  const std::string name_;
  std::atomic<bool> done_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

double cpuOf(pid_t pid) {
  if (pid <= 0) return 0;
  const std::vector<std::string> f = statFields(pid);
  if (f.size() < 14) return 0;
  return (std::atof(f[12].c_str()) + std::atof(f[13].c_str())) / sysconf(_SC_CLK_TCK);
}

}  // namespace

pid_t childNamed(const std::string& name) {
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(dir)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    const std::vector<std::string> f = statFields(pid);
    if (f.size() > 2 && f[0] == name && std::atoi(f[2].c_str()) == getpid()) found = pid;
  }
  closedir(dir);
  return found;
}

Measured runMeasured(const std::vector<std::string>& argv, pid_t watched) {
  Measured m;
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return m;
  const double otherBefore = cpuOf(watched);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    sigset_t none;  // the benchmark blocks its stop signals; the child must not
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(out[1], STDOUT_FILENO);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  close(out[1]);
  PeakWatch peak(pid, argv.front());
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    m.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  // The child's exit status is taken only after its last peak reading:
  // until then it stays a zombie at worst, whose reading is 0.
  int status = 0;
  rusage usage{};
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  m.peakKiB = peak.stop();
  while (pid > 0 && wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  m.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.otherCpuSeconds = cpuOf(watched) - otherBefore;
  return m;
}

}  // namespace kxbench
