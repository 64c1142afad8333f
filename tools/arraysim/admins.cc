// The API users' roles, which a support check reads to tell whether the
// token may make snapshots and clones. Only a user's own entry is
// answered; tokens are never part of it.
#include "fa2.h"
#include "handlers.h"

namespace arraysim {

using nlohmann::json;

namespace {

const User* userNamed(const SimArray& arr, const std::string& name) {
  for (const User& u : arr.cfg().users)
    if (u.name == name) return &u;
  return nullptr;
}

// The items of GET admins?names=…; *missing names the first unknown user.
json adminItems(const Call& c, std::string* missing) {
  json items = json::array();
  for (const std::string& name : c.params.list("names")) {
    const User* u = userNamed(c.arr, name);
    if (u == nullptr) {
      *missing = name;
      break;
    }
    items.push_back({{"name", u->name}, {"role", {{"name", u->role}}}, {"is_local", true}});
  }
  return items;
}

}  // namespace

Reply faAdmin(Call& c) {
  if (c.method != "GET" || c.seg.size() != 2) return faError("Invalid request.", "admin");
  const User* u = userNamed(c.arr, c.seg[1]);
  if (u == nullptr) return faError("Admin does not exist.", c.seg[1]);
  return jsonReply({{"name", u->name}, {"role", u->role}, {"type", "local"}});
}

Reply fa2Admins(Call& c) {
  if (c.method != "GET" || c.seg.size() != 1) return fa2Error("Invalid request.", "admins");
  std::string missing;
  json items = adminItems(c, &missing);
  if (!missing.empty()) return fa2Error("Admin does not exist.", missing);
  return fa2Page(items, c.params, c.arr.cfg().page_size);
}

Reply fbAdmins(Call& c) {
  if (c.method != "GET" || c.seg.size() != 1) return fbError("Invalid request.", "admins");
  std::string missing;
  json items = adminItems(c, &missing);
  if (!missing.empty()) return fbError("Admin does not exist.", missing);
  return jsonReply({{"items", items}, {"total_item_count", items.size()}});
}

}  // namespace arraysim
