/*
 * Small model helpers shared by the simulated arrays: role and kind names, time formatting, WWN
 * and initiator keys, a serial generator, and the JSON dump of an array's state. SerialGen builds
 * each serial from a 16-hex-digit prefix taken from the array id plus an 8-digit counter. It skips
 * any serial already reserved, and next uses whatever prefix setPrefix last set.
 * ArrayState::toJson writes the configuration, then only the collections of the array's kind:
 * volumes, snapshots, hosts, groups, ports and pods for a FlashArray, or file systems, their
 * snapshots and network interfaces for a FlashBlade.
 */
#include "model.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace arraysim {

using nlohmann::json;

// Only these four role names are accepted; the comparison is exact and case-sensitive.
bool knownRole(const std::string& role) {
  return role == "readonly" || role == "ops_admin" || role == "storage_admin" ||
         role == "array_admin";
}

const char* kindName(Kind kind) {
  // Any kind other than kFlashArray is named flashblade.
  return kind == Kind::kFlashArray ? "flasharray" : "flashblade";
}

void SerialGen::setPrefix(const std::string& array_id) {
  std::string hex;
  for (char c : array_id) {
    // Keeps only hex digits, upper-cased: an id with dashes between its hex groups keeps all its
    // digits in order, and the first 16 become the prefix.
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // Ids with too few hex digits get a stable hash instead.
  if (hex.size() < 16) {
    // A 64-bit xor-multiply hash over every byte of the id, printed as 16 upper-case hex digits,
    // so the same id always gives the same prefix.
    uint64_t h = 1469598103934665603ull;
    for (char c : array_id) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(h));
    hex = buf;
  }
  prefix_ = hex.substr(0, 16);
}

std::string SerialGen::next() {
  for (;;) {
    char buf[9];
    // Each call advances the counter and appends it as 8 hex digits, giving a 24-character serial;
    // counter values that land on a reserved serial are skipped.
    std::snprintf(buf, sizeof buf, "%08X", ++counter_);
    std::string s = prefix_ + buf;
    if (used_.insert(s).second) return s;
  }
}

// A reserved serial is one that next will not hand out.
void SerialGen::reserve(const std::string& serial) { used_.insert(serial); }

bool SerialGen::taken(const std::string& serial) const { return used_.count(serial) != 0; }

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string isoTime(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Always UTC: 0 gives 1970-01-01T00:00:00Z.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string normalizeWwn(const std::string& wwn) {
  std::string out;
  for (char c : wwn) {
    // Separators are dropped and letters upper-cased, so 21:00:00:24:ff:4c:9a:01 and
    // 21-00-00-24-FF-4C-9A-01 both give 21000024FF4C9A01.
    if (c == ':' || c == '-') continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string initiatorKey(const std::string& name) {
  std::string out;
  for (char c : name) {
    // Only colons are dropped here, and letters are lower-cased, so AB:cd and abcd give the same
    // key.
    if (c == ':') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

json ArrayState::toJson() const {
  json j;
  j["name"] = cfg.name;
  j["kind"] = kindName(cfg.kind);
  j["id"] = cfg.id;
  j["version"] = cfg.version;
  j["api_versions"] = cfg.api_versions;
  j["safemode"] = cfg.safemode;
  j["page_size"] = cfg.page_size;
  json users = json::array();
  // Users are dumped by name only.
  for (const auto& u : cfg.users) users.push_back(u.name);
  j["users"] = users;
  // Each kind writes only its own collections; the other kind's maps are left out even if they
  // hold entries.
  if (cfg.kind == Kind::kFlashArray) {
    j["replication_targets"] = cfg.replication_targets;
    json& v = j["volumes"] = json::array();
    for (const auto& [n, x] : volumes) {
      v.push_back({{"name", n}, {"serial", x.serial}, {"source", x.source}, {"size", x.size},
                   {"created", x.created}, {"destroyed", x.destroyed}});
    }
    json& s = j["snapshots"] = json::array();
    for (const auto& [n, x] : snaps) {
      s.push_back({{"name", n}, {"serial", x.serial}, {"source", x.source}, {"suffix", x.suffix},
                   {"pgsnap", x.pgsnap}, {"size", x.size}, {"created", x.created},
                   {"destroyed", x.destroyed}});
    }
    json& h = j["hosts"] = json::array();
    for (const auto& [n, x] : hosts) {
      h.push_back({{"name", n}, {"wwn", x.wwns}, {"iqn", x.iqns}, {"hgroup", x.hgroup},
                   {"volumes", x.volumes}});
    }
    json& g = j["hgroups"] = json::array();
    for (const auto& [n, x] : hgroups) g.push_back({{"name", n}, {"volumes", x.volumes}});
    json& p = j["pgroups"] = json::array();
    for (const auto& [n, x] : pgroups) {
      json t = json::array();
      for (const auto& tg : x.targets) t.push_back({{"name", tg.name}, {"allowed", tg.allowed}});
      p.push_back({{"name", n}, {"source", x.source}, {"volumes", x.volumes}, {"targets", t},
                   {"destroyed", x.destroyed}});
    }
    json& ps = j["pgroup_snapshots"] = json::array();
    for (const auto& [n, x] : pgsnaps) {
      ps.push_back({{"name", n}, {"group", x.group}, {"suffix", x.suffix},
                    {"members", x.members}, {"destroyed", x.destroyed}});
    }
    json& po = j["ports"] = json::array();
    for (const auto& x : ports) {
      po.push_back({{"name", x.name}, {"wwn", x.wwn}, {"iqn", x.iqn}, {"portal", x.portal}});
    }
    json& pd = j["pods"] = json::array();
    for (const auto& [n, x] : pods) pd.push_back({{"name", n}, {"arrays", x.arrays}});
  } else {
    json& f = j["file_systems"] = json::array();
    for (const auto& [n, x] : file_systems) {
      f.push_back({{"name", n}, {"nfs", x.nfs}, {"nfs_v4_1", x.nfs_v4_1}, {"destroyed", x.destroyed}});
    }
    json& s = j["file_system_snapshots"] = json::array();
    for (const auto& [n, x] : fs_snaps) {
      s.push_back({{"name", n}, {"source", x.source}, {"suffix", x.suffix},
                   {"destroyed", x.destroyed}});
    }
    json& ni = j["network_interfaces"] = json::array();
    for (const auto& x : netifs) {
      ni.push_back({{"name", x.name}, {"address", x.address}, {"services", x.services}});
    }
  }
  return j;
}

}  // namespace arraysim
