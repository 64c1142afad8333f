/*
 * Runs job plans through kxsnap parallel against simulated arrays and collects what happened.
 * start() launches the simulator with the plans' scenario and reads each FlashArray's target port
 * identities as aliases. run() then calls prepare(), which resets the arrays, applies the faults,
 * writes the job files and builds the arguments, runs kxsnap with the given thread count, and
 * calls finish(). finish() splits the JSON-lines output into per-job results, reads the job logs,
 * and captures each array's state and open sessions. comparable() and leftovers() work on the
 * result afterwards.
 */
#include "ParallelRun.h"

#include <regex>
#include <set>
#include <sstream>

#include "KxsnapRun.h"
#include "SimClient.h"

namespace kxpar {
namespace {

std::string jobName(const std::string& path) {
  // "/d/vols-a.json" gives "vols-a"; with no slash, npos + 1 wraps to 0 and the whole path is
  // used.
  const size_t slash = path.rfind('/');
  const std::string file = path.substr(slash + 1);
  return file.substr(0, file.rfind(".json"));
}

void readOutput(const std::string& output, RunResult* run) {
  std::stringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // Parsing does not throw, so a line that is not JSON gives a non-object value and is skipped.
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("job")) continue;
    // operator[] creates the job's entry the first time one of its lines is seen.
    JobResult& job = run->jobs[jobName(j["job"])];
    // Lines with "step" are step reports kept in output order; any other line is the job's
    // summary, with -1 when it has no result.
    if (j.contains("step")) {
      job.steps.push_back(j);
    } else {
      job.result = j.value("result", -1);
      job.milliseconds = j.value("milliseconds", 0L);
    }
  }
}

// Snapshot names end in the time they were taken ("...-SP-3-103-TIME");
// the time part is what two runs cannot share.
std::string withoutTimes(const std::string& text) {
  // "SP-2-7-1700000001" becomes "SP-2-7-TIME".
  static const std::regex time(R"((SP-\d+-\d+-)\d+)");
  return std::regex_replace(text, time, "$1TIME");
}

// Serials are 24 hex digits: 16 of the array, then a counter the whole
// array shares, so concurrent jobs draw them in no fixed order. Longer hex
// runs (inquiry pages) are data, kept as they are.
std::string withSerialsNumbered(const std::string& text, std::map<std::string, int>* seen) {
  static const std::regex hex("[0-9A-Fa-f]+");
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), hex); it != std::sregex_iterator();
       ++it) {
    // The regex takes whole hex runs, so a 24-digit run inside a longer one is never split; only
    // runs of exactly 24 are renamed.
    if (it->length() != 24) continue;
    // Numbers follow first appearance and emplace keeps an existing entry, so the first serial is
    // SERIAL1 and each repeat gets the same number.
    auto found = seen->emplace(it->str(), static_cast<int>(seen->size()) + 1).first;
    out += text.substr(last, it->position() - last) + "SERIAL" + std::to_string(found->second);
    last = it->position() + it->length();
  }
  return out + text.substr(last);
}

json normalised(const json& value, std::map<std::string, int>* serials) {
  // Only string values change, times first, then serials; object keys, numbers and booleans are
  // kept.
  if (value.is_string()) return withSerialsNumbered(withoutTimes(value.get<std::string>()), serials);
  if (value.is_array()) {
    json out = json::array();
    for (const json& v : value) out.push_back(normalised(v, serials));
    return out;
  }
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [key, v] : value.items()) out[key] = normalised(v, serials);
    return out;
  }
  return value;
}

}  // namespace

bool ParallelRunner::start(const std::vector<JobPlan>& jobs, std::string* error) {
  jobs_ = jobs;
  if (!sim_.start(scenario(jobs)["arrays"].get<std::vector<json>>(), error)) return false;
  arrays_ = sim_.arrays();
  // Only FlashArrays get an alias list; a failed lookup stops start() with the error.
  for (const kxsnap::SimArray& a : arrays_.arrays)
    if (a.kind == "flasharray" &&
        !kxsnap::targetPortIdentities(a, arrays_.caFile, &aliases_[a.name], error))
      return false;
  return true;
}

std::vector<std::string> ParallelRunner::prepare(const std::string& folder,
                                                 const std::vector<Fault>& faults) {
  // Arrays are reset before faults are added, so this run's faults survive into the run.
  for (const std::string& name : sim_.names()) sim_.reset(name);
  for (const Fault& f : faults) sim_.fault(f.array, f.rule);
  // Kept so that finish() can find the job logs.
  folder_ = folder;
  std::vector<std::string> args;
  for (const JobPlan& plan : jobs_) {
    kxtest::writeJson(folder + "/" + plan.name + ".json",
                      jobFile(plan, sim_.arraysFile(), arrays_, aliases_));
    args.push_back(parallelArgument(folder, plan));
  }
  return args;
}

void ParallelRunner::finish(const std::string& output, RunResult* r) {
  r->output = output;
  readOutput(output, r);
  for (const JobPlan& plan : jobs_)
    r->jobs[plan.name].log = kxtest::readText(folder_ + "/" + plan.name + ".json.log");
  for (const std::string& name : sim_.names()) {
    // Faults are cleared before the state is read; a missing sessions_open count reads as -1.
    sim_.clearFaults(name);
    r->arrays[name] = sim_.state(name);
    r->openSessions[name] = sim_.stats(name).value("sessions_open", -1);
  }
}

RunResult ParallelRunner::run(int threads, const std::vector<Fault>& faults) {
  // The folder lasts only for this call, so finish() must read the logs before it returns.
  kxsnaptest::TempDir folder;
  std::string args;
  for (const std::string& job : prepare(folder.path(), faults)) args += " " + job;
  const kxsnaptest::Result out = kxsnaptest::run(kxsnaptest::kxsnap(
      "--record-sleeps --json parallel" + args + " --threads " + std::to_string(threads)));
  RunResult r;
  r.code = out.code;
  finish(out.output, &r);
  return r;
}

json comparable(const JobResult& job) {
  // A fresh map for each job numbers its serials from 1, so the same job in two runs compares
  // equal when its serials appear in the same order.
  std::map<std::string, int> serials;
  json steps = json::array();
  for (const json& report : job.steps) {
    // Only step, result, note and records are kept; timings and logs are left out.
    steps.push_back({{"step", report.value("step", "")},
                     {"result", report.value("result", -1)},
                     {"note", normalised(report.value("note", ""), &serials)},
                     {"records", normalised(report.value("records", json::array()), &serials)}});
  }
  return {{"result", job.result}, {"steps", steps}};
}

std::vector<std::string> leftovers(const RunResult& run) {
  std::vector<std::string> out;
  for (const auto& [name, state] : run.arrays) {
    // A live clone is a volume named KX_ that is not destroyed, reported as, for example, "fa-a
    // volume KX_... of vol1".
    for (const json& v : state.value("volumes", json::array()))
      if (v.value("name", "").rfind("KX_", 0) == 0 && !v.value("destroyed", false))
        out.push_back(name + " volume " + v.value("name", "") + " of " + v.value("source", ""));
    for (const char* list : {"snapshots", "pgroup_snapshots", "file_system_snapshots"})
      for (const json& s : state.value(list, json::array()))
        if (!s.value("destroyed", false)) out.push_back(name + " " + list + " " + s.value("name", ""));
  }
  return out;
}

}  // namespace kxpar
