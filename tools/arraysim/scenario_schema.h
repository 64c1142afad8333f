// The members a scenario may hold and their types: a typo ("volums") or a
// size given as a text is refused with the member's path, never ignored
// and never left to surface as a JSON library exception.
#ifndef ARRAYSIM_SCENARIO_SCHEMA_H_
#define ARRAYSIM_SCENARIO_SCHEMA_H_

#include <nlohmann/json.hpp>

namespace arraysim {

// Throws std::invalid_argument "scenario: MEMBER: WHAT" for the first
// unknown member (naming the nearest known one) or member of a wrong type.
void checkScenarioMembers(const nlohmann::json& scenario);

}  // namespace arraysim

#endif  // ARRAYSIM_SCENARIO_SCHEMA_H_
