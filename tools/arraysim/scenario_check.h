// What a scenario may not hold: names that would put files outside the
// state folder, and what a real array refuses (malformed names, serials and
// WWNs, duplicates, references to arrays the scenario does not have).
#ifndef ARRAYSIM_SCENARIO_CHECK_H_
#define ARRAYSIM_SCENARIO_CHECK_H_

#include <string>

#include <nlohmann/json.hpp>

namespace arraysim {

// Throws std::invalid_argument "scenario: MEMBER: WHAT", MEMBER the path of
// the offending member ("arrays[0].hosts[2].name"), on the first fault.
// Never quotes an API token.
void checkScenario(const nlohmann::json& scenario);

// An array name that is safe as a file name in the state folder: letters,
// digits, '-', '_' and '.', not starting with '.', at most 63 characters.
bool validArrayName(const std::string& name);

}  // namespace arraysim

#endif  // ARRAYSIM_SCENARIO_CHECK_H_
