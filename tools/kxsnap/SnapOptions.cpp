/*
 * Holds the table of snap options a host knows (name, whether integer, default). withDefaults
 * merges the integer defaults with a job's values.
 */
#include "SnapOptions.h"

namespace kxsnap {

const std::vector<SnapOption>& snapOptions() {
  static const std::vector<SnapOption> options{
      {"SMCONFIG_NAME_MOUNT_RETRY_COUNT", true, 5},
      {"SMCONFIG_NAME_MOUNT_RETRY_INTERVAL_IN_SEC", true, 30},
      {"SMCONFIG_NAME_CONNECT_TO_HOSTGROUP", true, 0},
      {"SMCONFIG_NAME_USE_HOST_IF_HOST_GROUP_NOT_AVAILABLE", true, 0},
      {"SMCONFIG_NAME_ENABLE_DIAGNOSTIC_LOGGING", true, 0},
      {"SMCONFIG_DISABLE_POD_VOLUME_PURESTOR_KEY", true, 0},
      {"SMCONFIG_NAME_REPLICATION_TARGET_MANAGEMENT_IP", false, 0},
      {"SMCONFIG_NAME_REMOTE_SNAP_PX", false, 0}};
  return options;
}

// Text options get no entry. Job values win, and job names missing from the table are kept too:
// {MOUNT_RETRY_COUNT: 2} gives count 2, interval 30 and 0 for the other integers.
std::map<std::string, int> withDefaults(const std::map<std::string, int>& jobValues) {
  std::map<std::string, int> out;
  for (const SnapOption& o : snapOptions())
    if (o.integer) out[o.name] = o.defaultValue;
  for (const auto& [name, value] : jobValues) out[name] = value;
  return out;
}

}  // namespace kxsnap
