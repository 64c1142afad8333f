/*
 * Backs the fault sweep: a Request taken from an array's log becomes a fault rule that hits that
 * one request, SweepSim wraps the in-process simulator so each array's state, log and fault table
 * can be saved, cleared or put back, JobFolder snapshots and restores the job folder's regular
 * files, and runBounded runs one child under a time limit. Array states are copied under each
 * array's mutex and put back by position, so a restore expects the fleet's order and size
 * unchanged since the save.
 */
#include "SweepSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "scenario.h"

namespace kxsweep {

namespace {

// Prefixes each regex metacharacter with a backslash ("$&" re-inserts the match), so
// "/api/1.4/volume" becomes "/api/1\.4/volume".
std::string escapeRegex(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Text before the first '?'; with no '?', find gives npos and substr keeps the whole target.
std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

std::string Request::label() const {
  std::string text = array + " " + method + " " + path;
  // occurrence is zero-based, so only repeats get a 1-based count: occurrence 1 shows as "#2".
  if (occurrence > 0) text += " #" + std::to_string(occurrence + 1);
  return text;
}

json Request::rule(const std::string& kind, int delayMs) const {
  // The escaped path must be followed by '?' or the end, so "/api/2.0/volumes" matches
  // "/api/2.0/volumes?names=x" but not "/api/2.0/volumes/x"; skip lets the earlier identical
  // requests pass and count 1 hits just this one.
  json r{{"method", method}, {"path", "^" + escapeRegex(path) + "(\\?|$)"}, {"skip", occurrence},
         {"count", 1}};
  if (kind == "http400") {
    r["action"] = "status";
    r["status"] = 400;
    r["body"] = R"([{"msg": "Sweep: the array refused this for a reason of its own.", "ctx": "sweep"}])";
  } else if (kind == "http500") {
    r["action"] = "status";
    r["status"] = 500;
    r["body"] = "<html><body>Internal Server Error</body></html>";
  } else if (kind == "timeout") {
    r["action"] = "delay";
    r["delay_ms"] = delayMs;
  } else {
    // Any other kind is passed on as the action name itself.
    r["action"] = kind;  // drop, empty, garbage
  }
  return r;
}

SweepSim::SweepSim(const std::string& dir)
    : sim_(std::make_unique<arraysim::Simulator>(arraysim::defaultScenario(), dir)) {}

SweepSim::~SweepSim() { sim_->stop(); }

std::vector<std::string> SweepSim::tokens() const {
  std::vector<std::string> out;
  for (const auto& a : sim_->fleet().arrays)
    for (const auto& u : a->cfg().users) out.push_back(u.api_token);
  return out;
}

// States are pushed in fleet order; restore puts them back by that same index.
SweepSim::Saved SweepSim::save() {
  Saved saved;
  for (const auto& a : sim_->fleet().arrays) {
    std::lock_guard<std::mutex> lock(a->mu);
    saved.states.push_back(a->state);
  }
  return saved;
}

void SweepSim::restore(const Saved& saved) {
  auto& arrays = sim_->fleet().arrays;
  for (size_t i = 0; i < arrays.size(); ++i) {
    std::lock_guard<std::mutex> lock(arrays[i]->mu);
    arrays[i]->state = saved.states[i];
  }
}

void SweepSim::clearLogs() {
  for (const auto& a : sim_->fleet().arrays) a->log.clear();
}

void SweepSim::clearFaults() {
  for (const auto& a : sim_->fleet().arrays) a->faults.clear();
}

arraysim::SimArray* SweepSim::array(const std::string& name) { return sim_->fleet().find(name); }

std::vector<json> SweepSim::log(const std::string& name) {
  return array(name)->log.toJson().get<std::vector<json>>();
}

// Occurrences are counted per method and path within one array's log, so two GET /api/2.0/volumes
// on fa-east get 0 and 1; previous holds the same array's preceding method and full target, "" for
// its first request.
std::vector<Request> SweepSim::sequence() {
  std::vector<Request> out;
  for (const auto& a : sim_->fleet().arrays) {
    std::map<std::string, int> seen;
    std::string previous;
    for (const json& entry : a->log.toJson()) {
      const std::string target = entry.value("target", "");
      Request r{a->cfg().name, entry.value("method", ""), pathOf(target), target, 0,
                entry.value("body", ""), previous};
      r.occurrence = seen[r.method + " " + r.path]++;
      previous = r.method + " " + r.target;
      out.push_back(r);
    }
  }
  return out;
}

bool SweepSim::addFault(const std::string& name, const json& rule) {
  std::string error;
  // The error text is dropped: callers see only whether the rule was accepted.
  return array(name)->faults.add(rule, &error);
}

size_t SweepSim::faultsLeft(const std::string& name) { return array(name)->faults.toJson().size(); }

size_t SweepSim::sessionsOpen() {
  size_t n = 0;
  for (const auto& a : sim_->fleet().arrays) n += a->sessions.count();
  return n;
}

json SweepSim::state(const std::string& name) {
  arraysim::SimArray* a = array(name);
  std::lock_guard<std::mutex> lock(a->mu);
  return a->state.toJson();
}

// Only regular files are read, so ".", ".." and subfolders are skipped; a folder that cannot be
// opened yields an empty map.
std::map<std::string, std::string> JobFolder::files() const {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir_.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    struct stat st;
    if (stat((dir_ + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out[name] = readFile(dir_ + "/" + name);
  }
  closedir(d);
  return out;
}

void JobFolder::save() { saved_ = files(); }

// Files created since save are removed first, then every saved file is rewritten with its saved
// text, which also recreates any that were deleted; subfolders are not touched.
void JobFolder::restore() const {
  for (const auto& [name, text] : files())
    if (saved_.count(name) == 0) unlink((dir_ + "/" + name).c_str());
  for (const auto& [name, text] : saved_) std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
}

namespace {

pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& out, const std::string& err) {
  const pid_t pid = fork();
  // The parent gets the child's pid back; everything below runs in the child only.
  if (pid != 0) return pid;
  // A new process group led by the child lets kill(-pid) reach every process it starts.
  setpgid(0, 0);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(o, 1);
  dup2(e, 2);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails.
  _exit(127);
}

}  // namespace

RunResult runBounded(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, double limitSec) {
  RunResult r;
  const std::string out = dir + "/run.out", err = dir + "/run.err";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn(program, args, out, err);
  int status = 0;
  // Polls every 5 ms without blocking; past limitSec the whole group is killed and the child
  // reaped.
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.seconds > limitSec) {
      r.timedOut = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A proxy child of the run belongs to its group: end it with the run.
  kill(-pid, SIGKILL);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A kill done by the time limit is reported as timedOut, not signalled; exitCode stays -1 unless
  // the child exited normally.
  r.signalled = !r.timedOut && WIFSIGNALED(status);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

}  // namespace kxsweep
