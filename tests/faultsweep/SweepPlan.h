// The sweep's plan: the jobs it runs, their steps, and what each step must
// leave behind when one array request fails.
#ifndef KXTEST_FAULTSWEEP_SWEEPPLAN_H
#define KXTEST_FAULTSWEEP_SWEEPPLAN_H

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace kxsweep {

using nlohmann::json;

// What a step's failure rules allow once one of its array requests failed.
struct StepExpect {
  std::set<int> results;   // entry-point results of a failed step
  std::set<int> statuses;  // statuses a record may take besides the clean run's and its former one
  std::set<int> codes;     // error codes a failure may set
  int everyRecord = 0;     // when not 0, the status every record given to the step must end at
  bool onCopies = false;   // the step is given the replication copies when the job has any
  bool codeOnFirst = false;  // the failure's code is on the first record
  bool quiet = false;      // failures are only logged: no code needs to be set
  bool mayHeal = false;    // the step retries, so one fault may leave the clean outcome
  // Requests whose failure the step only logs (regular expression on
  // "METHOD PATH?QUERY" of the request): the clean outcome is expected.
  std::string harmless;
  // Requests whose failure the step only logs, told by the request the
  // array received just before them (regular expression as above).
  std::string harmlessAfter;
  // Arrays whose requests' failure the step only logs (regular expression on
  // the array's name).
  std::string harmlessArrays;
  // Requests whose failure ends the record without an error code.
  std::string quietRequests;
  // Requests of this step whose failure may or may not fail it (as harmless).
  std::string tolerated;
};

// Requests of every step whose failure the client shrugs off or that a step
// may also fail on: either outcome is right (regular expression as above).
extern const char kTolerated[];

struct Step {
  std::string name;  // kxsnap's step name
  std::vector<std::string> args;
  StepExpect expect;
};

struct Family {
  std::string name;
  json job;  // job.json without "simulator"
  std::vector<std::string> connect;  // fa-east volumes connected to the job's host first
  std::vector<Step> steps;
};

std::vector<Family> sweepPlan();

}  // namespace kxsweep

#endif  // KXTEST_FAULTSWEEP_SWEEPPLAN_H
