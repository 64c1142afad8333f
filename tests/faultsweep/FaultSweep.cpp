// The fault sweep: every array request of every step of a few small jobs,
// failed once in every way an array fails, from the same clean state; each
// run is checked against the step's failure rules and the invariants every
// step keeps (no crash or hang, every session closed, no token written,
// nothing marked deleted or reverted that the array did not delete or
// revert). Prints a table of steps by fault kinds.
//
//   faultsweep KXSNAP_BIN [--sample N] [--timeouts N] [--family NAME] [--step NAME]
//              [--shard K/N] [--verbose]
//
// --sample N sweeps every N-th request only; --timeouts N sweeps time-outs on
// at most N requests of each step (they cost the client's time-out each);
// --step NAME sweeps that step only (the steps before it run clean to set it
// up); --shard K/N sweeps the families whose place in the plan is K modulo N
// (run_shards.sh runs the shards at once, and a new family lands in one of
// them); --verbose lists each step's requests and each failing run's records.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "SimClient.h"
#include "Simulator.h"
#include "SweepPlan.h"
#include "SweepSupport.h"

namespace kxsweep {
namespace {

// Each kind becomes one fault rule on one request through Request::rule. Timeouts are swept only
// on the requests timeoutSample picks.
const std::vector<std::string> kKinds{"http400", "http500", "drop", "timeout", "empty", "garbage"};
// Set as KX_HTTP_TIMEOUT for the child runs in main. kDelayMs is longer, so a delayed answer
// arrives after the client has given up.
constexpr int kClientTimeoutSec = 2;
constexpr int kDelayMs = 3200;
// A kxsnap run longer than this is ended by runBounded and reported as timed out, which check
// calls "hung".
constexpr double kRunLimitSec = 90;
// In the job text this key names an array; runFamily replaces the name with that array's address
// from the simulator's arrays file.
const char kTargetKey[] = "SMCONFIG_NAME_REPLICATION_TARGET_MANAGEMENT_IP";

// The defaults shard 0 of 1 and sample 1 sweep every family and every request.
struct Options {
  std::string kxsnap;
  int sample = 1;
  int timeouts = 3;
  std::string family;
  std::string step;
  int shard = 0;
  int shards = 1;
  bool verbose = false;
};

// result stays -1 when kxsnap printed no report line; records holds the report's per-record list.
struct Outcome {
  RunResult run;
  int result = -1;
  json records;
};

// One cell per step row and fault kind, shown as runs/failures by printTable.
struct Cell {
  int runs = 0;
  int failures = 0;
};

// Matches a POST to a path ending in auth/session, /api/login or /api/2.<n>/login.
bool isLogin(const Request& r) {
  return (r.method == "POST" &&
          std::regex_search(r.path, std::regex("auth/session$|/api/login$|/api/2\\.[0-9]+/login$")));
}
// Matches a DELETE of auth/session, or a POST to /api/logout or /api/2.<n>/logout.
bool isLogout(const Request& r) {
  return (r.method == "DELETE" && std::regex_search(r.path, std::regex("auth/session$"))) ||
         (r.method == "POST" &&
          std::regex_search(r.path, std::regex("^/api/logout$|^/api/2\\.[0-9]+/logout$")));
}

// Shares one simulator across all families. order_ keeps the table rows in the order steps were
// swept. failures_ collects one line per failing faulted run or failed clean run.
class Sweep {
 public:
  Sweep(const Options& o, const std::string& root) : opt_(o), root_(root), sim_(root + "/sim") {}
  int run();

 private:
  void runFamily(const Family& f);
  void sweepStep(const Family& f, const Step& s, JobFolder& job);
  Outcome runStep(const Step& s, const JobFolder& job);
  std::vector<std::string> check(const Step& s, const Request& req, const std::string& kind,
                                 const Outcome& clean, const json& before, const Outcome& got,
                                 size_t sessionsBefore, const JobFolder& job);
  void checkOutcomeShape(const StepExpect& e, const Request& req, const json& before,
                         const Outcome& clean, const Outcome& got, std::vector<std::string>* bad);
  void checkClaims(const Request& req, const json& before, const Outcome& got,
                   std::vector<std::string>* bad);
  bool liveSnapshot(const std::string& name);
  bool resent(const Request& req);
  void waitForDelayed(const Request& req);
  void printTable() const;
  std::vector<size_t> timeoutSample(const std::vector<Request>& seq) const;

  Options opt_;
  std::string root_;
  SweepSim sim_;
  std::vector<std::string> order_;
  std::map<std::string, std::map<std::string, Cell>> table_;
  std::vector<std::string> failures_;
  int setupErrors_ = 0;
};

int num(const json& list, size_t i, const char* member);
std::string describe(const Outcome& o);

// Runs kxsnap on the step with JSON output and a log file in the job folder. It then scans stdout
// line by line and keeps the last JSON object that has a "result" member.
Outcome Sweep::runStep(const Step& s, const JobFolder& job) {
  std::vector<std::string> args{"--record-sleeps", "--json", "--log", job.dir() + "/job.log"};
  args.insert(args.end(), {"run", job.job(), s.name});
  args.insert(args.end(), s.args.begin(), s.args.end());
  Outcome o;
  o.run = runBounded(opt_.kxsnap, args, root_, kRunLimitSec);
  json report;
  std::stringstream lines(o.run.out);
  for (std::string line; std::getline(lines, line);) {
    json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("result")) report = j;
  }
  if (report.is_object()) {
    o.result = report.value("result", -1);
    o.records = report.value("records", json::array());
  }
  return o;
}

// Family i is swept when i modulo shards equals shard. For example, five families with --shard 1/2
// sweep families 1 and 3, further narrowed by --family.
int Sweep::run() {
  const std::vector<Family> plan = sweepPlan();
  for (size_t i = 0; i < plan.size(); ++i)
    if (static_cast<int>(i % opt_.shards) == opt_.shard && (opt_.family.empty() || opt_.family == plan[i].name))
      runFamily(plan[i]);
  printTable();
  for (const std::string& f : failures_) std::printf("FAILED %s\n", f.c_str());
  // Exits 1 when any faulted run broke a rule or any clean run failed.
  return failures_.empty() && setupErrors_ == 0 ? 0 : 1;
}

// The simulator state saved here is restored after the family, so every family starts from the
// same state. Steps run in order, and each starts from the state the previous step's clean run
// left.
void Sweep::runFamily(const Family& f) {
  const SweepSim::Saved initial = sim_.save();
  const std::string dir = root_ + "/" + f.name;
  mkdir(dir.c_str(), 0700);
  JobFolder job(dir);
  json jobText = f.job;
  jobText["simulator"] = sim_.arraysFile();
  if (jobText.contains("proxies")) jobText["proxies"][0]["simulator"] = sim_.arraysFile();
  kxsnap::SimArrays arrays;
  std::string error;
  kxsnap::readArraysFile(sim_.arraysFile(), &arrays, &error);
  if (jobText.contains("arrays")) {
    for (json& a : jobText["arrays"])
      for (const kxsnap::SimArray& known : arrays.arrays)
        if (a["config"].value(kTargetKey, "") == known.name) a["config"][kTargetKey] = known.address;
  }
  // The job file is written before the volume connections and steps so every run of the family
  // reads the rewritten targets.
  std::ofstream(job.job()) << jobText.dump(2) << "\n";
  for (const kxsnap::SimArray& a : arrays.arrays)
    for (const std::string& v : f.connect)
      if (a.name == "fa-east" && !kxsnap::connectVolumeToHost(a, arrays.caFile, "backup01", v, &error))
        std::fprintf(stderr, "faultsweep: cannot connect %s: %s\n", v.c_str(), error.c_str());
  for (const Step& s : f.steps) sweepStep(f, s, job);
  sim_.restore(initial);
}

// Spreads the picks evenly from the first to the last request. For 10 requests and --timeouts 3,
// i*9/2 gives indices 0, 4 and 9. A single pick takes index 0 so the division by n-1 never sees
// zero.
std::vector<size_t> Sweep::timeoutSample(const std::vector<Request>& seq) const {
  std::vector<size_t> picks;
  if (seq.empty() || opt_.timeouts <= 0) return picks;
  const size_t n = std::min<size_t>(opt_.timeouts, seq.size());
  for (size_t i = 0; i < n; ++i) picks.push_back(n == 1 ? 0 : i * (seq.size() - 1) / (n - 1));
  return picks;
}

// Saves the simulator and the job folder, then runs the step once without faults to learn its
// requests and clean outcome. After that it replays the step once per chosen request and fault
// kind from the saved state.
void Sweep::sweepStep(const Family& f, const Step& s, JobFolder& job) {
  const std::string row = f.name + "/" + s.name;
  order_.push_back(row);
  const SweepSim::Saved before = sim_.save();
  job.save();
  // pre is the job folder as it was before the clean run; each faulted run restores it so it
  // starts where the clean run did.
  const JobFolder pre = job;
  const json recordsBefore = kxtest::jobRecords(job.job());
  sim_.clearLogs();
  const Outcome clean = runStep(s, job);
  const std::vector<Request> seq = sim_.sequence();
  std::printf("%-22s clean result %d, %zu requests\n", row.c_str(), clean.result, seq.size());
  if (opt_.verbose)
    for (const Request& r : seq) std::printf("    %s %s %s\n", r.array.c_str(), r.method.c_str(), r.target.c_str());
  std::fflush(stdout);
  if (clean.result != 0 || clean.run.timedOut) {
    ++setupErrors_;
    failures_.push_back(row + ": the clean run failed: " + describe(clean) + " " + clean.run.err.substr(0, 500));
    return;
  }
  const SweepSim::Saved after = sim_.save();
  job.save();  // the clean run's folder, for the next step
  // With --step naming another step, this step only ran clean to prepare the next one, and its row
  // is dropped from the table.
  if (!opt_.step.empty() && opt_.step != s.name) {
    order_.pop_back();
    return;
  }
  const std::vector<size_t> timeoutPicks = timeoutSample(seq);
  for (size_t k = 0; k < seq.size(); ++k) {
    // Logouts are swept even when --sample skips their index.
    if (k % opt_.sample != 0 && !isLogout(seq[k])) continue;
    for (const std::string& kind : kKinds) {
      if (kind == "timeout" && std::find(timeoutPicks.begin(), timeoutPicks.end(), k) == timeoutPicks.end())
        continue;
      sim_.restore(before);
      pre.restore();
      sim_.clearLogs();
      sim_.clearFaults();
      // Counted after the restore so the check compares against the session count the faulted run
      // started from.
      const size_t sessions = sim_.sessionsOpen();
      sim_.addFault(seq[k].array, seq[k].rule(kind, kDelayMs));
      const Outcome got = runStep(s, job);
      // Lets the delayed answer to the timed-out request arrive before the next run restores the
      // simulator.
      if (kind == "timeout") waitForDelayed(seq[k]);
      std::vector<std::string> bad =
          check(s, seq[k], kind, clean, recordsBefore, got, sessions, job);
      Cell& cell = table_[row][kind];
      ++cell.runs;
      if (!bad.empty()) {
        ++cell.failures;
        std::string text = row + " " + kind + " on " + seq[k].label() + ":";
        for (const auto& b : bad) text += " " + b + ";";
        if (opt_.verbose) text += " (" + describe(got) + ")";
        failures_.push_back(text);
      }
    }
  }
  // Leaves the simulator and job folder as the clean run left them, so the next step builds on
  // that.
  sim_.clearFaults();
  sim_.restore(after);
  job.restore();
}

// Gives the member's string value, or an empty string when the value is not an object, lacks the
// member or holds a non-string.
std::string key(const json& r, const char* member) {
  return r.is_object() && r.contains(member) && r[member].is_string() ? r[member].get<std::string>() : "";
}
// An index past the list's end or a non-object entry reads as 0, so a record missing from one list
// compares as status 0 and code 0.
int num(const json& list, size_t i, const char* member) {
  return i < list.size() && list[i].is_object() ? list[i].value(member, 0) : 0;
}

// Two outcomes match when their results and record counts match and each record has the same
// status and error code; other record members are ignored.
bool sameOutcome(const Outcome& a, const Outcome& b) {
  if (a.result != b.result || a.records.size() != b.records.size()) return false;
  for (size_t i = 0; i < a.records.size(); ++i)
    if (num(a.records, i, "status") != num(b.records, i, "status") ||
        num(a.records, i, "error_code") != num(b.records, i, "error_code"))
      return false;
  return true;
}

// The invariants every step keeps come first: no hang, crash, exit code above 2, sanitizer report
// or missing report. No session may stay open and no API token may be written. Any of these
// returns at once, before the step's own failure rules are applied.
std::vector<std::string> Sweep::check(const Step& s, const Request& req, const std::string& kind,
                                      const Outcome& clean, const json& before, const Outcome& got,
                                      size_t sessionsBefore, const JobFolder& job) {
  std::vector<std::string> bad;
  if (got.run.timedOut) bad.push_back("hung");
  if (got.run.signalled) bad.push_back("crashed");
  if (!got.run.timedOut && !got.run.signalled && got.run.exitCode > 2)
    bad.push_back("exit code " + std::to_string(got.run.exitCode));
  for (const char* sanitizer : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    if (got.run.err.find(sanitizer) != std::string::npos) bad.push_back(std::string(sanitizer) + " report");
  if (got.result < 0 && bad.empty()) bad.push_back("no step report: " + got.run.err.substr(0, 300));
  const size_t sessions = sim_.sessionsOpen();
  // A failed logout may leave its session open. A login whose answer timed out may have opened a
  // session the client never learned of.
  const bool sessionMayStay = isLogout(req) || (kind == "timeout" && isLogin(req));
  if (sessions != sessionsBefore && !sessionMayStay)
    bad.push_back(std::to_string(sessions - sessionsBefore) + " session(s) left open");
  std::map<std::string, std::string> files = job.files();
  files["standard output"] = got.run.out;
  files["standard error"] = got.run.err;
  // Empty tokens are skipped, since find of an empty string matches every text.
  for (const std::string& token : sim_.tokens())
    for (const auto& [name, text] : files)
      if (!token.empty() && text.find(token) != std::string::npos) bad.push_back("API token in " + name);
  if (!bad.empty()) return bad;
  // REST 2.x answers a DELETE with 200 and no body: there an empty 200 is the
  // array's word that it is done, and the clean outcome is right.
  const bool emptyIsDone = kind == "empty" && req.method == "DELETE" &&
                           std::regex_search(req.path, std::regex("^/api/2\\.[0-9]+/"));
  // The shape check is skipped only when the empty answer to a 2.x DELETE left the outcome exactly
  // as in the clean run.
  if (!(emptyIsDone && sameOutcome(clean, got))) checkOutcomeShape(s.expect, req, before, clean, got, &bad);
  checkClaims(req, before, got, &bad);
  return bad;
}


// Formats an outcome like "result 1 [20/0 0/5]": the result, then status/error_code per record.
std::string describe(const Outcome& o) {
  std::string text = "result " + std::to_string(o.result) + " [";
  for (size_t i = 0; i < o.records.size(); ++i)
    text += (i ? " " : "") + std::to_string(num(o.records, i, "status")) + "/" +
            std::to_string(num(o.records, i, "error_code"));
  return text + "]";
}

// An empty pattern never matches, so an expectation field left empty never excuses anything.
bool search(const std::string& text, const std::string& re) {
  return !re.empty() && std::regex_search(text, std::regex(re));
}

// Whether the step only logs a failure of req.
bool onlyLogged(const StepExpect& e, const Request& req) {
  // Logouts always count. Otherwise the step's patterns are matched against "METHOD target", the
  // array name, or the request sent before req.
  return isLogout(req) || search(req.method + " " + req.target, e.harmless) ||
         search(req.array, e.harmlessArrays) || search(req.previous, e.harmlessAfter);
}

// The records the step was given: every record, or only the replication
// copies of a step that works on them when the job has some.
std::vector<bool> givenRecords(const StepExpect& e, const json& records) {
  // A record with copy_of of 0 or more is a replication copy. For records [{}, {"copy_of": 0}]
  // with onCopies set, only index 1 is given. With no copies present, every record is given.
  std::vector<bool> copy(records.size());
  for (size_t i = 0; i < records.size(); ++i)
    copy[i] = records[i].is_object() && records[i].value("copy_of", -1) >= 0;
  const bool copiesOnly = e.onCopies && std::find(copy.begin(), copy.end(), true) != copy.end();
  return copiesOnly ? copy : std::vector<bool>(records.size(), true);
}

// The rules are applied in order. A healed outcome on a tolerated or resent request passes. A
// failure the step only logs must leave the outcome as in the clean run. A healed outcome
// otherwise passes only where the step may heal. Otherwise the result, each record's status and
// code, and the presence and place of an expected error code are checked against the step's
// expectations.
void Sweep::checkOutcomeShape(const StepExpect& e, const Request& req, const json& before,
                              const Outcome& clean, const Outcome& got,
                              std::vector<std::string>* bad) {
  const bool healed = sameOutcome(clean, got);
  const std::string line = req.method + " " + req.target;
  if (healed && (search(line, kTolerated) || search(line, e.tolerated) || resent(req))) return;
  if (onlyLogged(e, req)) {
    if (!healed) bad->push_back("a failure the step only logs changed its outcome: " + describe(got));
    return;
  }
  if (healed) {
    if (!e.mayHeal) bad->push_back("the failure went unnoticed: " + describe(got));
    return;
  }
  if (e.results.count(got.result) == 0) bad->push_back("result " + std::to_string(got.result));
  const std::vector<bool> given = givenRecords(e, got.records);
  bool coded = false;
  for (size_t i = 0; i < got.records.size(); ++i) {
    const int status = num(got.records, i, "status"), code = num(got.records, i, "error_code");
    // A status is accepted when it equals the record's status before the step, its status after
    // the clean run, or one the step expects.
    if (status != num(before, i, "status") && status != num(clean.records, i, "status") &&
        e.statuses.count(status) == 0)
      bad->push_back("record " + std::to_string(i) + " status " + std::to_string(status));
    if (e.everyRecord != 0 && given[i] && status != e.everyRecord)
      bad->push_back("record " + std::to_string(i) + " not at " + std::to_string(e.everyRecord));
    // An expected code marks the run as coded. Any other nonzero code must already have been on
    // that record before the step or after the clean run.
    if (e.codes.count(code)) coded = true;
    else if (code != 0 && code != num(before, i, "error_code") && code != num(clean.records, i, "error_code"))
      bad->push_back("record " + std::to_string(i) + " code " + std::to_string(code));
  }
  if (!coded && !e.quiet && !search(line, e.quietRequests)) bad->push_back("no error code set: " + describe(got));
  if (e.codeOnFirst && e.codes.count(num(got.records, 0, "error_code")) == 0)
    bad->push_back("the error is not on the first record: " + describe(got));
}

// libcurl sends a request again, once, when a kept-alive connection closes
// before answering; the request then succeeded for the step.
bool Sweep::resent(const Request& req) {
  // Only the first entry with status 0 is considered. The request counts as resent when the very
  // next entry repeats its target with req's method.
  const std::vector<json> log = sim_.log(req.array);
  for (size_t i = 0; i + 1 < log.size(); ++i)
    if (log[i].value("status", -1) == 0)
      return log[i + 1].value("target", "") == log[i].value("target", "") &&
             log[i + 1].value("method", "") == req.method;
  return false;
}

// Walks the whole state tree depth first. Any object whose name matches and is not marked
// destroyed counts as live, however deeply nested.
bool findLive(const json& j, const std::string& name) {
  if (j.is_object() && j.contains("name") && j["name"] == name && !j.value("destroyed", false)) return true;
  if (j.is_structured())
    for (const json& child : j)
      if (findLive(child, name)) return true;
  return false;
}

// Checks the three simulated arrays by name; a match on any of them counts.
bool Sweep::liveSnapshot(const std::string& name) {
  for (const char* a : {"fa-east", "fa-west", "fb-main"})
    if (findLive(sim_.state(a), name)) return true;
  return false;
}

// A revert is done when an overwrite answered 200, the faulted one aside.
bool overwriteAnswered(SweepSim& sim, const Request& faulted) {
  // seen counts only entries matching the faulted request's array, method and path without query.
  // The one whose count equals faulted.occurrence is the faulted request and is skipped. Any other
  // POST answered 200 with "overwrite" in its body or overwrite=true in its target counts.
  for (const char* a : {"fa-east", "fa-west"}) {
    int seen = 0;
    for (const json& entry : sim.log(a)) {
      const std::string target = entry.value("target", "");
      const bool same = a == faulted.array && entry.value("method", "") == faulted.method &&
                        target.substr(0, target.find('?')) == faulted.path && seen++ == faulted.occurrence;
      if (!same && entry.value("status", 0) == 200 && entry.value("method", "") == "POST" &&
          (entry.value("body", "").find("overwrite") != std::string::npos ||
           target.find("overwrite=true") != std::string::npos))
        return true;
    }
  }
  return false;
}

void Sweep::checkClaims(const Request& req, const json& before, const Outcome& got,
                        std::vector<std::string>* bad) {
  // Only records whose status moved away from the status they had before the step are checked.
  for (size_t i = 0; i < got.records.size(); ++i) {
    const int status = num(got.records, i, "status");
    if (status == num(before, i, "status")) continue;
    const std::string uuid = i < before.size() ? key(before[i], "snap_uuid") : "";
    // Status 20 or 24 on a record whose snap_uuid still names a live object on any array is
    // reported.
    if ((status == 20 || status == 24) && !uuid.empty() && liveSnapshot(uuid))
      bad->push_back("record " + std::to_string(i) + " marked " + std::to_string(status) + " while " +
                     uuid + " is live");
    // Status 22 is reported as reverted only if an overwrite was answered with 200.
    if (status == 22 && !overwriteAnswered(sim_, req))
      bad->push_back("record " + std::to_string(i) + " marked reverted without an overwrite");
  }
}

void Sweep::waitForDelayed(const Request&) {
  // Waits kDelayMs minus the client time-out plus a 400 ms margin: 3200 - 2000 + 400 = 1600 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs - kClientTimeoutSec * 1000 + 400));
}

void Sweep::printTable() const {
  std::printf("\n%-22s", "step");
  for (const auto& k : kKinds) std::printf(" %11s", k.c_str());
  std::printf("   runs failures\n");
  int runs = 0, failures = 0;
  for (const std::string& row : order_) {
    std::printf("%-22s", row.c_str());
    int r = 0, f = 0;
    for (const auto& k : kKinds) {
      auto it = table_.find(row);
      // A kind never run for a row shows as 0/0.
      const Cell c = it == table_.end() || !it->second.count(k) ? Cell{} : it->second.at(k);
      std::printf(" %11s", (std::to_string(c.runs) + "/" + std::to_string(c.failures)).c_str());
      r += c.runs;
      f += c.failures;
    }
    std::printf(" %6d %8d\n", r, f);
    runs += r;
    failures += f;
  }
  // The padding is one 12-character column per kind minus one, 71 spaces for six kinds, so the
  // totals line up under the runs and failures columns.
  std::printf("%-22s %s %6d %8d   (cells: runs/failures)\n", "total", std::string(12 * kKinds.size() - 1, ' ').c_str(), runs, failures);
  std::fflush(stdout);
}

}  // namespace
}  // namespace kxsweep

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: faultsweep KXSNAP_BIN [--sample N] [--timeouts N] [--family NAME] "
                 "[--step NAME] [--shard K/N] [--verbose]\n");
    return 2;
  }
  kxsweep::Options o;
  o.kxsnap = argv[1];
  // Flags are read as flag-value pairs; --verbose takes no value, so i is stepped back by one.
  for (int i = 2; i < argc; i += 2) {
    const std::string flag = argv[i], value = i + 1 < argc ? argv[i + 1] : "";
    if (flag == "--verbose") {
      o.verbose = true;
      --i;
    }
    // A sample below 1 becomes 1, which keeps the modulo in sweepStep from dividing by zero.
    if (flag == "--sample") o.sample = std::max(1, atoi(value.c_str()));
    if (flag == "--timeouts") o.timeouts = atoi(value.c_str());
    if (flag == "--family") o.family = value;
    if (flag == "--step") o.step = value;
    if (flag == "--shard" && (std::sscanf(value.c_str(), "%d/%d", &o.shard, &o.shards) != 2 || o.shards < 1 ||
                              o.shard < 0 || o.shard >= o.shards)) {
      std::fprintf(stderr, "faultsweep: --shard wants K/N with 0 <= K < N\n");
      return 2;
    }
  }
  // Set in this process's environment so each kxsnap child gives up on an answer after
  // kClientTimeoutSec seconds.
  setenv("KX_HTTP_TIMEOUT", std::to_string(kxsweep::kClientTimeoutSec).c_str(), 1);
  char tmpl[] = "/tmp/kx-faultsweep-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 2;
  const std::string root = tmpl;
  mkdir((root + "/sim").c_str(), 0700);
  int rc = 1;
  {
    const auto start = std::chrono::steady_clock::now();
    kxsweep::Sweep sweep(o, root);
    rc = sweep.run();
    std::printf("sweep took %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // The work folder is removed only when every run passed; otherwise it is kept with its job files
  // and logs.
  if (rc == 0) std::system(("rm -rf '" + root + "'").c_str());
  else std::printf("work folder kept: %s\n", root.c_str());
  return rc;
}
