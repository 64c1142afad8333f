/*
 * Turns facts that check-array has already gathered into single CheckLine results, each with a
 * cause code; none of these functions reaches the array itself. certificateLine and
 * untrustedConnect judge the TLS certificate, roleOf and roleLine the API user's rights, hostsLine
 * this host's initiators, fileSystemLine a FlashBlade file system's NFS export, and podsLine the
 * REST 1.13 pod API. The file-local helpers build lines and warnings, and bring initiator names
 * into the form the arrays list them in, so they can be compared.
 */
#include "CheckArrayFacts.h"

#include <algorithm>
#include <cctype>

namespace kxsnap {

namespace {

using nlohmann::json;

// Builds a plain passed or failed line; warning() reuses it with ok forced to true, because a
// warning counts as a pass in CheckArrayOutcome::passed().
CheckLine line(const std::string& check, bool ok, const std::string& cause,
               const std::string& detail, json facts = json::object()) {
  CheckLine l;
  l.check = check;
  l.ok = ok;
  l.cause = cause;
  l.detail = detail;
  l.facts = std::move(facts);
  return l;
}

CheckLine warning(const std::string& check, const std::string& cause, const std::string& detail,
                  json facts = json::object()) {
  CheckLine l = line(check, true, cause, detail, std::move(facts));
  l.warning = true;
  return l;
}

// Joins with ", " and no trailing separator, e.g. {"a","b"} gives "a, b"; an empty list gives "".
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// iSCSI names are recognised by their iqn., eui. or naa. prefix in any case; anything else is
// treated as an FC WWN.
bool isIscsiName(const std::string& name) {
  const std::string l = lower(name);
  return l.rfind("iqn.", 0) == 0 || l.rfind("eui.", 0) == 0 || l.rfind("naa.", 0) == 0;
}

// WWNs as the arrays list them: lower case, no colons.
std::string comparable(const std::string& initiator) {
  // For example, "21:00:00:24:FF:4C:AB:01" becomes "21000024ff4cab01". An iSCSI name is only
  // lower-cased, because its colons belong to the name.
  std::string out = lower(initiator);
  if (!isIscsiName(out)) out.erase(std::remove(out.begin(), out.end(), ':'), out.end());
  return out;
}

// Returns the first host that lists the initiator, searching its IQNs or its WWNs depending on the
// kind of name, or nullptr when none does. The pointer points into hosts, so it is valid only
// while that vector lives.
const HostInfo* hostWith(const std::vector<HostInfo>& hosts, const std::string& initiator) {
  const std::string key = comparable(initiator);
  for (const HostInfo& h : hosts) {
    const std::vector<std::string>& ids = isIscsiName(key) ? h.iqns : h.wwns;
    if (std::find(ids.begin(), ids.end(), key) != ids.end()) return &h;
  }
  return nullptr;
}

}  // namespace

CheckLine certificateLine(const KXTlsPeer& peer, bool insecure) {
  json facts = {{"subject", peer.subject},       {"issuer", peer.issuer},
                {"names", peer.names},           {"expires", peer.notAfter},
                {"days_left", peer.daysLeft},    {"sha256", peer.sha256},
                {"tls_version", peer.tlsVersion}, {"trusted", peer.chainTrusted()},
                {"name_matches", peer.nameMatches}};
  std::string detail = peer.subject + ", issued by " + peer.issuer + ", names " +
                       (peer.names.empty() ? "none" : joined(peer.names)) + ", expires " +
                       peer.notAfter + ", SHA-256 " + peer.sha256 + ", " +
                       (peer.tlsVersion.empty() ? "TLS version unknown" : peer.tlsVersion);
  // The checks run in order, so only the first fault found sets the cause: expired, then an
  // untrusted chain, then a name mismatch.
  std::string cause = "ok";
  if (peer.expired) cause = "tls-expired";
  else if (!peer.chainTrusted()) cause = "tls-unknown-ca";
  else if (!peer.nameMatches) cause = "tls-name-mismatch";
  if (cause == "ok") return line("tls", true, cause, detail, facts);
  detail += peer.chainTrusted() ? "; the address is not among its names"
                                : "; not trusted: " + peer.chainErrorText;
  // With KX_HTTP_INSECURE the line is still ok but flagged as a warning, so the run can pass while
  // the fault stays visible.
  if (insecure) return warning("tls", cause, detail + " (KX_HTTP_INSECURE is set)", facts);
  return line("tls", false, cause, detail, facts);
}

void untrustedConnect(const KXTlsPeer& peer, const std::string& address,
                      const std::string& failure, std::string* cause, std::string* detail) {
  const std::string optOut =
      " Only to diagnose, KX_HTTP_INSECURE=1 turns certificate checks off (an explicit opt-out: "
      "the connection can then be intercepted)";
  // Strips a trailing ":PORT" so the message names only the host: "array1:8443" gives "array1". An
  // address with no colon, or one containing ']', is kept whole.
  const std::string host = address.substr(0, address.rfind(':') == std::string::npos ||
                                                     address.find(']') != std::string::npos
                                                 ? address.size()
                                                 : address.rfind(':'));
  if (peer.expired) {
    *cause = "tls-expired";
    *detail = "the array's certificate has expired or is not valid yet (" + failure +
              "): renew it on the array.";
  } else if (!peer.chainTrusted()) {
    *cause = "tls-unknown-ca";
    *detail = "the array's certificate is not trusted (" + failure +
              "). Give the CA that signed it: --ca-file FILE here, KX_HTTP_CAFILE=FILE for the "
              "backup host." + optOut;
  } else {
    *cause = "tls-name-mismatch";
    *detail = "the array's certificate is trusted but not issued for " + host + " (" + failure +
              "); its names: " + (peer.names.empty() ? "none" : joined(peer.names)) +
              ". Register the array under one of those names, or have a certificate issued "
              "that names " + host + " (the CA file is not the problem)." + optOut;
  }
}

std::string roleOf(const std::string& answer) {
  // Parsing with exceptions off yields a discarded value on bad JSON; that is not an object, so
  // the result is "". A 2.x list answer is first narrowed to its first item.
  json j = json::parse(answer, nullptr, false);
  if (j.is_object() && j.contains("items") && j["items"].is_array() && !j["items"].empty())
    j = j["items"][0];
  if (!j.is_object() || !j.contains("role")) return "";
  const json& role = j["role"];
  if (role.is_string()) return role;
  if (role.is_object() && role.contains("name") && role["name"].is_string()) return role["name"];
  return "";
}

CheckLine roleLine(const std::string& user, const std::string& role) {
  // Only these two roles count as able to write. readonly and ops_admin fail the check, and any
  // other role gives a warning, since its rights are not known here.
  const bool mayWrite = role == "array_admin" || role == "storage_admin";
  json facts = {{"user", user}, {"role", role}, {"may_snapshot", mayWrite}, {"may_clone", mayWrite}};
  if (mayWrite)
    return line("role", true, "ok", user + " is " + role + ": may create snapshots and clones",
                facts);
  if (role == "readonly" || role == "ops_admin") {
    return line("role", false, "role-read-only",
                user + " is " + role + ": may not create snapshots or clones; give the API "
                "token of a user with the storage_admin or array_admin role",
                facts);
  }
  return warning("role", "role-unknown",
                 user + " has the role '" + role + "', which this check does not know: "
                 "snapshots and clones need storage_admin or array_admin rights", facts);
}

CheckLine hostsLine(const std::vector<HostInfo>& hosts, const std::vector<std::string>& initiators) {
  // With no initiators the check is skipped as a warning rather than failed, so check-array can
  // still pass without --initiator or --job.
  if (initiators.empty()) {
    return warning("hosts", "no-initiators",
                   "not checked: give this host's initiators (--initiator WWN|IQN, or --job FILE)");
  }
  std::vector<std::string> found, missing;
  json facts = json::array();
  for (const std::string& i : initiators) {
    const HostInfo* h = hostWith(hosts, i);
    if (h == nullptr) {
      missing.push_back(i);
      continue;
    }
    found.push_back(i + " on host " + h->hostName +
                    (h->hostGroup.empty() ? "" : " in host group " + h->hostGroup));
    facts.push_back({{"initiator", i}, {"host", h->hostName},
                     {"host_group", h->hostGroup.empty() ? json(nullptr) : json(h->hostGroup)}});
  }
  // The check fails only when no initiator is registered. With some registered it passes and lists
  // the rest under "not registered" in the detail and in the facts.
  if (found.empty()) {
    return line("hosts", false, "host-not-registered",
                "none of this host's initiators (" + joined(missing) + ") is registered on the "
                "array: add them to a host (or a host in a host group), else clones cannot be "
                "connected to this host",
                {{"registered", facts}, {"unregistered", missing}});
  }
  return line("hosts", true, "ok",
              joined(found) + (missing.empty() ? "" : "; not registered: " + joined(missing)),
              {{"registered", facts}, {"unregistered", missing}});
}

CheckLine fileSystemLine(const std::string& name, long status, const std::string& answer) {
  json j = json::parse(answer, nullptr, false);
  // Any status outside 2xx, a body that is not JSON, or an empty items list all count as "not
  // found".
  const bool listed = status >= 200 && status < 300 && j.is_object() && j.contains("items") &&
                      j["items"].is_array() && !j["items"].empty();
  if (!listed) {
    return line("filesystem", false, "file-system-not-found",
                "the file system " + name + " does not exist on the array",
                {{"name", name}, {"exists", false}});
  }
  const json nfs = j["items"][0].value("nfs", json::object());
  std::vector<std::string> versions;
  // Either "enabled" or "v3_enabled" counts as NFSv3. The first reads as the 1.x flag, the second
  // as the 2.x flag of the same setting. For example, {"v3_enabled":false,"v4_1_enabled":true}
  // gives just NFSv4.1.
  if (nfs.value("enabled", false) || nfs.value("v3_enabled", false)) versions.push_back("NFSv3");
  if (nfs.value("v4_1_enabled", false)) versions.push_back("NFSv4.1");
  json facts = {{"name", name}, {"exists", true}, {"nfs", versions}};
  if (versions.empty()) {
    return line("filesystem", false, "file-system-no-nfs",
                "the file system " + name + " exists but is not exported over NFS: enable NFS "
                "on it, else its snapshots cannot be mounted", facts);
  }
  return line("filesystem", true, "ok", name + " exists, served over " + joined(versions), facts);
}

CheckLine podsLine(bool served, bool sitePods) {
  json facts = {{"version", "1.13"}, {"served", served}};
  if (served) return line("rest 1.13", true, "ok", "served, needed for pods", facts);
  const std::string detail =
      "not served, needed for pods: volumes in stretched pods cannot be handled";
  // A missing pod API fails only when --pods says the site uses pods; otherwise the same cause is
  // reported as a warning.
  if (sitePods) return line("rest 1.13", false, "pods-unsupported", detail, facts);
  return warning("rest 1.13", "pods-unsupported", detail + " (only a warning: give --pods if this site uses them)",
                 facts);
}

}  // namespace kxsnap
