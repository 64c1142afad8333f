// What every end-to-end family stands on: temporary folders, the kxsnap
// binary run on a job and the job's files read back, and an arraysim child
// (started and stopped by pid) on a scenario of the test's own, with its
// admin API and what an administrator does on its arrays. The scenario's
// arrays announce what the running REST family says (RestFamily.h).
// The families keep their own helpers beside their tests, over these.
#ifndef KXTEST_ENDTOEND_H
#define KXTEST_ENDTOEND_H

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "Simulator.h"

namespace kxtest {

using nlohmann::json;

// A folder under /tmp, removed with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "kx-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Writes NAME in the folder; its path.
  std::string write(const std::string& name, const json& content) const;
  std::string writeText(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

std::string readText(const std::string& path);
// The file's JSON; discarded (is_discarded()) when missing or broken.
json readJson(const std::string& path);
void writeJson(const std::string& path, const json& content);

// A program's exit code (-1 when it did not exit) and its standard output
// and standard error together.
struct Outcome {
  int code = -1;
  std::string output;
};
// Runs a shell command line.
Outcome runCommand(const std::string& command);
// The kxsnap under test, and a command line of it with args: the binary
// this build made, or the command in KX_TEST_KXSNAP when it is set. The
// cross stages set it to a kxsnap built for a big-endian target run through
// its emulator, so the natively built tests and simulator drive the
// target's host and plug-in.
std::string kxsnapProgram();
std::string kxsnapCommand(const std::string& args);
Outcome runKxsnap(const std::string& args);

// kxsnap --json output: the last report line (null when there is none),
// and every sleep the step reports recorded (--record-sleeps), in order.
json lastReport(const std::string& output);
std::vector<unsigned> reportedSleeps(const std::string& output);

// A job file's companions as kxsnap writes them: JOB.state.json (the
// records, the array aliases) and JOB.log.
json jobState(const std::string& job);
json jobRecords(const std::string& job);  // [] when there are none
void writeJobState(const std::string& job, const json& state);
std::string jobLog(const std::string& job);

// An HTTP answer; status 0 when the array could not be reached.
struct Reply {
  int status = 0;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
  // The JSON of a 200 answer; null otherwise.
  nlohmann::json ok() const { return status == 200 ? json() : nlohmann::json(); }
};

// A running arraysim child for a test or a test program, stopped (and its
// folder removed) on destruction.
class ArraysimChild {
 public:
  ArraysimChild();
  ~ArraysimChild();
  ArraysimChild(const ArraysimChild&) = delete;
  ArraysimChild& operator=(const ArraysimChild&) = delete;

  // Starts arraysim on scenario ({"arrays": [...]}), in the running REST
  // family unless asWritten; false with *error.
  bool start(json scenario, std::string* error, bool asWritten = false);
  // Stops it early (the destructor does otherwise).
  void stop();

  const std::string& arraysFile() const { return arraysFile_; }
  const std::string& caFile() const { return arrays_.caFile; }
  const kxsnap::SimArrays& arrays() const { return arrays_; }
  const kxsnap::SimArray& array(const std::string& name) const;  // throws when unknown
  std::vector<std::string> names() const;
  // The host id kxsnap gives the array (arrays.json order, from 1).
  int hostId(const std::string& name) const;
  bool isFlashBlade(const std::string& name) const;
  // Whether the scenario (as started) has the array announce version.
  bool announces(const std::string& name, const std::string& version) const;

  // One request to the array as it is, no session (the admin API).
  using Headers = std::vector<std::pair<std::string, std::string>>;
  Reply send(const std::string& name, const std::string& method, const std::string& target,
             const std::string& body = "", const Headers& headers = {}) const;
  // Admin API (/sim/v1/...): parsed answers, null when the call failed.
  json state(const std::string& name) const;
  json stats(const std::string& name) const;
  json requests(const std::string& name) const;
  void clearRequests(const std::string& name) const;
  bool fault(const std::string& name, const json& rule) const;
  void clearFaults(const std::string& name) const;
  bool reset(const std::string& name) const;  // the scenario's initial state
  // sessions_open over every array (an unreadable one counts 1000).
  int sessionsOpen() const;
  // The logged requests of that method whose target matches the pattern.
  std::vector<json> requestsMatching(const std::string& name, const std::string& method,
                                     const std::string& pattern) const;

  // What an administrator does: log in, one request under /api/VERSION/,
  // log out. A FlashArray takes 1.4 (a 2.x-only one has its 1.x calls
  // served through the admin API); a FlashBlade 1.5, else 2.26.
  Reply rest(const std::string& name, const std::string& method, const std::string& path,
             const json& body = json()) const;

 private:
  Reply restInSession(const std::string& name, const std::string& version,
                      const std::string& method, const std::string& path,
                      const std::string& body) const;

  std::unique_ptr<TempFolder> dir_;
  std::unique_ptr<kxsnap::SimulatorProcess> process_;
  std::string arraysFile_;
  kxsnap::SimArrays arrays_;
  json scenario_;  // as started
};

}  // namespace kxtest

#endif  // KXTEST_ENDTOEND_H
