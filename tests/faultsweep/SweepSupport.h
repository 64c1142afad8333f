// What the fault sweep needs around one kxsnap run: an in-process simulator
// whose arrays can be put back to a saved state, a job folder that can be put
// back too, and a bounded child process.
#ifndef KXTEST_FAULTSWEEP_SWEEPSUPPORT_H
#define KXTEST_FAULTSWEEP_SWEEPSUPPORT_H

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "EndToEnd.h"
#include "simulator.h"

namespace kxsweep {

using nlohmann::json;

// One request of a step's clean sequence: the array it went to, its method,
// its path without the query, and how many requests of the same array,
// method and path came before it in the step (the fault rule lets them by).
struct Request {
  std::string array;
  std::string method;
  std::string path;
  std::string target;  // with the query
  int occurrence = 0;
  std::string body;
  std::string previous;  // "METHOD TARGET" of the array's request before it, "" for none
  std::string label() const;
  // The fault rule that hits this request only, for one fault kind.
  json rule(const std::string& kind, int delayMs) const;
};

// The default scenario served in-process, with its state saved and put back
// array by array. The session tables are left alone: a session opened by a
// run stays counted, so leaks show up as a change of sessions_open.
class SweepSim {
 public:
  explicit SweepSim(const std::string& dir);
  ~SweepSim();
  const std::string& arraysFile() const { return sim_->arraysJsonPath(); }
  std::vector<std::string> tokens() const;

  struct Saved {
    std::vector<arraysim::ArrayState> states;
  };
  Saved save();
  void restore(const Saved& saved);

  void clearLogs();
  void clearFaults();
  // The REST requests of every array since the last clearLogs, in order of
  // their log (arrays one after the other, as a step talks to one at a time).
  std::vector<json> log(const std::string& array);
  std::vector<Request> sequence();
  bool addFault(const std::string& array, const json& rule);
  size_t faultsLeft(const std::string& array);
  size_t sessionsOpen();
  json state(const std::string& array);
  arraysim::SimArray* array(const std::string& name);

 private:
  std::unique_ptr<arraysim::Simulator> sim_;
};

// A job folder (job.json and everything kxsnap writes beside it), saved and
// put back as a whole.
class JobFolder {
 public:
  explicit JobFolder(const std::string& dir) : dir_(dir) {}
  const std::string& dir() const { return dir_; }
  std::string job() const { return dir_ + "/job.json"; }
  void save();
  void restore() const;
  // Every file of the folder, by name.
  std::map<std::string, std::string> files() const;

 private:
  std::string dir_;
  std::map<std::string, std::string> saved_;
};

struct RunResult {
  bool timedOut = false;
  bool signalled = false;
  int exitCode = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

// Runs program with args in its own process group, output to files under
// dir; the group is killed when it runs longer than limitSec.
RunResult runBounded(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, double limitSec);

inline std::string readFile(const std::string& path) { return kxtest::readText(path); }

}  // namespace kxsweep

#endif  // KXTEST_FAULTSWEEP_SWEEPSUPPORT_H
