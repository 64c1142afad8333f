// The snap configuration options a backup host keeps per job, with the
// values it answers for those a job leaves unset: a host asked for an
// option it knows answers its value, it does not report it missing.
#ifndef KXSNAP_SNAPOPTIONS_H
#define KXSNAP_SNAPOPTIONS_H

#include <map>
#include <string>
#include <vector>

namespace kxsnap {

struct SnapOption {
  const char* name;
  bool integer;      // false: a text
  int defaultValue;  // integers only
};

const std::vector<SnapOption>& snapOptions();

// The integer options' host defaults, overridden by the job's values.
std::map<std::string, int> withDefaults(const std::map<std::string, int>& jobValues);

}  // namespace kxsnap

#endif  // KXSNAP_SNAPOPTIONS_H
