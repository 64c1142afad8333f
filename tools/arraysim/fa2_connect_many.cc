// FlashArray REST 2.x: many volumes connected to one host or host group in
// one request.
#include <mutex>

#include "fa2.h"

namespace arraysim {

using nlohmann::json;

Reply fa2ConnectMany(Call& c) {
  const auto hosts = names(c.params, "host_names");
  const auto groups = names(c.params, "host_group_names");
  const auto volumes = names(c.params, "volume_names");
  // One LUN cannot serve several volumes.
  if (hosts.size() + groups.size() != 1 || c.params.has("lun"))
    return fa2Error("One host or host group and no LUN are needed.", "connections");
  const bool host = !hosts.empty();
  const std::string& name = host ? hosts[0] : groups[0];
  const std::string kind = host ? "host" : "hgroup";
  Reply (*family)(Call&) = host ? faHost : faHgroup;
  std::vector<std::string> made;
  for (const std::string& volume : volumes) {
    Reply r = via1(c, family, "POST", {kind, name, "volume", volume}, json::object());
    if (r.status == 200) {
      made.push_back(volume);
      continue;
    }
    for (const std::string& undo : made)
      via1(c, family, "DELETE", {kind, name, "volume", undo}, json::object());
    return r;
  }
  std::lock_guard<std::mutex> lk(c.arr.mu);
  return fa2Items(fa2ConnectionRows(c.arr.state, c.params));
}

}  // namespace arraysim
