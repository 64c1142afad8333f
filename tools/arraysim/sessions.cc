// Sessions and routing of the REST paths: FlashArray auth/session with a
// cookie under every listed API version, FlashBlade login/logout with the
// x-auth-token header, and the resource families behind them.
#include <algorithm>
#include <map>

#include "dispatch.h"
#include "fa2.h"
#include "fa_many.h"
#include "handlers.h"

namespace arraysim {

using nlohmann::json;

namespace {

// Name of the REST 1 session cookie, set by faLogin and read back through cookieValue.
constexpr char kCookie[] = "session";

using Handler = Reply (*)(Call&);

bool listed(const ArrayConfig& cfg, const std::string& version) {
  return std::find(cfg.api_versions.begin(), cfg.api_versions.end(), version) !=
         cfg.api_versions.end();
}

// "1.19" and "2.4" count as versions; "auth" or "v1" do not, and such paths get a 404 rather than
// the 450 for an unlisted version.
bool looksLikeVersion(const std::string& s) {
  return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])) &&
         s.find('.') != std::string::npos;
}

// Empty pieces are dropped, so "1.19//volume/" yields ["1.19", "volume"].
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  for (auto& s : splitList(path, '/')) {
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

Reply faLogin(SimArray& arr, const Params& p) {
  // An empty or unknown api_token finds no user, and then no session is opened.
  const User* u = arr.userByToken(p.str("api_token"));
  if (!u) return faError("Unable to list user for API token.", "api_token");
  std::string token = arr.sessions.open(u->name);
  arr.stats.logins++;
  Reply r = jsonReply({{"username", u->name}});
  // The session token becomes the cookie value that faRest reads on later REST 1 calls.
  r.headers.push_back({"Set-Cookie", std::string(kCookie) + "=" + token +
                                         "; Path=/; Secure; HttpOnly"});
  return r;
}

Reply faRest(SimArray& arr, Fleet& fleet, const Incoming& in, std::vector<std::string> seg,
             Params params) {
  // api_version is answered before any version or session check and lists every configured
  // version.
  if (seg.size() == 1 && seg[0] == "api_version" && in.method == "GET") {
    return jsonReply({{"version", arr.cfg().api_versions}});
  }
  if (seg.empty() || !looksLikeVersion(seg[0])) return faError("Not found.", in.target, 404);
  if (!listed(arr.cfg(), seg[0])) return faError("Unsupported REST API version.", seg[0], 450);
  // Versions starting with "2." go to fa2Rest with the version piece removed, before any cookie is
  // read; REST 1 paths continue below.
  const bool rest2 = seg[0].rfind("2.", 0) == 0;
  seg.erase(seg.begin());
  if (rest2) return fa2Rest(arr, fleet, in, std::move(seg), std::move(params));
  std::string token = cookieValue(in.cookie, kCookie);
  bool live = !token.empty() && arr.sessions.user(token).has_value();
  // Login needs no live session; logout closes only a live one, and a DELETE without one falls
  // through to the 401 below.
  if (seg.size() == 2 && seg[0] == "auth" && seg[1] == "session") {
    if (in.method == "POST") return faLogin(arr, params);
    if (in.method == "DELETE" && live) {
      arr.sessions.close(token);
      arr.stats.logouts++;
      return jsonReply(json::object());
    }
  }
  // Every other REST 1 path needs a cookie naming an open session.
  if (!live) return faError("Unauthorized.", "session", 401);
  return rest1Family(arr, fleet, in.method, std::move(seg), std::move(params), in.target);
}

Reply fbDenied(const std::string& path) {
  return jsonReply(
      {{"error", json::array({{{"code", 403}, {"context", path}, {"message", "Access Denied"}}})}},
      403);
}

Reply fbRest(SimArray& arr, Fleet& fleet, const Incoming& in, std::vector<std::string> seg,
             Params params, const std::string& path) {
  // One handler map per API generation; "admins" uses fbAdmins in both.
  static const std::map<std::string, Handler> families = {
      {"arrays", fbArrays},
      {"file-systems", fbFileSystems},
      {"file-system-snapshots", fbFsSnapshots},
      {"network-interfaces", fbNetworkInterfaces},
      {"admins", fbAdmins}};
  static const std::map<std::string, Handler> families2 = {
      {"arrays", fb2Arrays},
      {"file-systems", fb2FileSystems},
      {"file-system-snapshots", fb2FsSnapshots},
      {"network-interfaces", fb2NetworkInterfaces},
      {"admins", fbAdmins}};
  // The x-auth-token is looked up once and serves both logout and every versioned path.
  bool live = !in.x_auth_token.empty() && arr.sessions.user(in.x_auth_token).has_value();
  // login, logout and api_version take no version piece, e.g. "/api/login".
  if (seg.size() == 1) {
    if (seg[0] == "api_version" && in.method == "GET") {
      return jsonReply({{"versions", arr.cfg().api_versions}});
    }
    if (seg[0] == "login" && in.method == "POST") {
      const User* u = arr.userByToken(in.api_token);
      // A missing or unknown token answers 401 without opening a session.
      if (!u) return fbError("Invalid API token.", "api-token", 401);
      Reply r = jsonReply({{"username", u->name}});
      r.headers.push_back({"x-auth-token", arr.sessions.open(u->name)});
      arr.stats.logins++;
      return r;
    }
    if (seg[0] == "logout" && in.method == "POST") {
      if (!live) return fbDenied(path);
      arr.sessions.close(in.x_auth_token);
      arr.stats.logouts++;
      return jsonReply(json::object());
    }
  }
  if (seg.empty() || !looksLikeVersion(seg[0])) return fbError("Not found.", path, 404);
  if (!listed(arr.cfg(), seg[0])) return fbError("Unsupported REST API version.", seg[0], 450);
  // The version is checked before the session, so an unlisted version answers 450 even without
  // login, while a listed one without a live token answers 403.
  if (!live) return fbDenied(path);
  // Example: "/api/2.1/file-systems" picks families2 and fb2FileSystems, while
  // "/api/1.8/file-systems" picks fbFileSystems.
  const auto& served = seg[0].rfind("2.", 0) == 0 ? families2 : families;
  seg.erase(seg.begin());
  auto family = seg.empty() ? served.end() : served.find(seg[0]);
  if (family == served.end()) return fbError("Not found.", path, 404);
  Call call{arr, fleet, in.method, std::move(seg), std::move(params)};
  return family->second(call);
}

}  // namespace

Reply rest1Family(SimArray& arr, Fleet& fleet, const std::string& method,
                  std::vector<std::string> seg, Params params, const std::string& target) {
  static const std::map<std::string, Handler> families = {
      {"volume", faVolume}, {"host", faHost},   {"hgroup", faHgroup}, {"pgroup", faPgroup},
      {"array", faArray},   {"port", faPort},   {"pod", faPod},       {"admin", faAdmin}};
  // An unknown or missing family answers 404 before fa1ManyNames is consulted.
  auto family = seg.empty() ? families.end() : families.find(seg[0]);
  if (family == families.end()) return faError("Not found.", target, 404);
  Call call{arr, fleet, method, std::move(seg), std::move(params)};
  // fa1ManyNames gets the call first; when it returns true, the reply it placed in many is sent
  // and the family handler does not run.
  if (Reply many; fa1ManyNames(call, &many)) return many;
  return family->second(call);
}

std::string cookieValue(const std::string& header, const std::string& name) {
  // The first matching cookie wins. Example: header "theme=dark; session=ab12" with name "session"
  // gives "ab12", while "sessionid=9" does not match because the character after the name must be
  // '='.
  for (auto item : splitList(header, ';')) {
    size_t b = item.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    item = item.substr(b);
    // Requiring a length greater than the name's keeps the '=' index in range; "session=" yields
    // an empty value.
    if (item.size() > name.size() && item.compare(0, name.size(), name) == 0 &&
        item[name.size()] == '=') {
      return item.substr(name.size() + 1);
    }
  }
  return "";
}

Reply routeRest(SimArray& arr, Fleet& fleet, const Incoming& in) {
  std::string path, query;
  splitTarget(in.target, &path, &query);
  bool fa = arr.cfg().kind == Kind::kFlashArray;
  // Anything outside /api/ answers 404 in the error style of the array's kind.
  if (path.rfind("/api/", 0) != 0) {
    return fa ? faError("Not found.", path, 404) : fbError("Not found.", path, 404);
  }
  // The query and the body are parsed together once, before routing.
  Params params = Params::parse(query, in.body);
  // substr(5) drops "/api/", so "/api/1.19/volume" becomes ["1.19", "volume"].
  std::vector<std::string> seg = segments(path.substr(5));
  if (fa) return faRest(arr, fleet, in, std::move(seg), std::move(params));
  return fbRest(arr, fleet, in, std::move(seg), std::move(params), path);
}

}  // namespace arraysim
