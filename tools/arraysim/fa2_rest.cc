// FlashArray REST 2.x: the session, the routing of the collections and the
// answer shapes they share.
#include <map>

#include "fa2.h"
#include "fa_many.h"
#include "fa_objects.h"

namespace arraysim {

using nlohmann::json;

namespace {

using Handler = Reply (*)(Call&);

// An unknown API token is refused. Otherwise a new session is opened for the user, its key is sent
// in the `x-auth-token` header beside a single item with the username, and the login counter goes
// up.
Reply login(SimArray& arr, const Incoming& in) {
  const User* u = arr.userByToken(in.api_token);
  if (!u) return fa2Error("Unable to list user for API token.", "api-token");
  Reply r = fa2Items(json::array({{{"username", u->name}}}));
  r.headers.push_back({"x-auth-token", arr.sessions.open(u->name)});
  arr.stats.logins++;
  return r;
}

}  // namespace

Reply fa2Error(const std::string& message, const std::string& context, int status) {
  // An empty context is sent as JSON null rather than as an empty string. The errors array always
  // holds exactly one entry.
  json ctx = context.empty() ? json(nullptr) : json(context);
  return jsonReply({{"errors", json::array({{{"context", ctx}, {"message", message}}})}}, status);
}

Reply fa2Items(const json& items) { return jsonReply({{"items", items}}); }

// Pages over an already built array by indexing into it.
Reply fa2Page(const json& items, const Params& p, int page_size) {
  return fa2Page(items.size(), p, page_size, [&](size_t i) { return items[i]; });
}

// Items are produced lazily through `item`, so only the requested page is ever rendered.
Reply fa2Page(size_t total, const Params& p, int page_size,
              const std::function<json(size_t)>& item) {
  size_t offset = 0;
  if (p.has("continuation_token")) {
    const std::string t = p.str("continuation_token");
    // A token must be `o` followed by one or more decimal digits; for example, `o50` resumes at
    // offset 50.
    if (t.size() < 2 || t[0] != 'o' || t.find_first_not_of("0123456789", 1) != std::string::npos) {
      return fa2Error("Invalid continuation token.", "continuation_token");
    }
    offset = std::stoull(t.substr(1));
  }
  size_t limit = static_cast<size_t>(page_size);
  // A positive `limit` overrides the configured page size. Zero, a negative value or a non-integer
  // leaves the page size in force.
  if (auto l = p.integer("limit"); l && *l > 0) limit = static_cast<size_t>(*l);
  json page = json::array();
  // Worked example: with total 120, page size 50 and token `o100`, items 100 to 119 are sent,
  // `next` is 120, no more items remain and the token is null. An offset past the end yields an
  // empty page.
  for (size_t i = offset; i < total && page.size() < limit; ++i) page.push_back(item(i));
  const size_t next = offset + page.size();
  const bool more = next < total;
  // The total count is sent only when `total_item_count` is requested, and is null otherwise.
  return jsonReply({{"continuation_token", more ? json("o" + std::to_string(next)) : json(nullptr)},
                    {"more_items_remaining", more},
                    {"total_item_count", p.flag("total_item_count") ? json(total) : json(nullptr)},
                    {"items", page}});
}

// Runs a 1.x family handler in process, passing the parameters as a JSON body with an empty query.
Reply via1(Call& c, Reply (*family)(Call&), const std::string& method,
           std::vector<std::string> seg, const json& params) {
  Call one{c.arr, c.fleet, method, std::move(seg), Params::parse("", params.dump())};
  Reply r = family(one);
  if (r.status == 200) return r;
  // A 1.x failure body that is an array whose first element is an object is rewritten as a 2.x
  // error with its `msg`, its `ctx` and the same status. Any other failure body is passed through
  // as it came.
  json list = json::parse(r.body, nullptr, false);
  if (!list.is_array() || list.empty() || !list[0].is_object()) return r;
  return fa2Error(list[0].value("msg", ""), list[0].value("ctx", ""), r.status);
}

// An empty name becomes `{"name": null}`, as for a volume that has no source.
json nameRef(const std::string& name) {
  return {{"name", name.empty() ? json(nullptr) : json(name)}};
}

// Splits on commas and drops empty entries, so `a,,b,` gives `a` and `b`.
std::vector<std::string> names(const Params& p, const char* key) {
  std::vector<std::string> out;
  for (const auto& n : splitList(p.str(key), ',')) {
    if (!n.empty()) out.push_back(n);
  }
  return out;
}

// The pod is the text before the first `::`, so `p1::v1` gives `p1`. A name without `::` gives the
// empty string, which `nameRef` renders as null.
std::string podOf(const std::string& name) {
  size_t sep = name.find("::");
  return sep == std::string::npos ? "" : name.substr(0, sep);
}

json remainingMs(bool destroyed, int64_t destroyed_at) {
  if (!destroyed) return nullptr;
  // Milliseconds left before eradication: with a delay of D seconds and a destruction 30 seconds
  // ago, the result is (D - 30) * 1000. It is clamped at zero once the delay has passed.
  return std::max<int64_t>(0, kEradicationDelay - (nowSeconds() - destroyed_at)) * 1000;
}

Reply fa2Rest(SimArray& arr, Fleet& fleet, const Incoming& in, std::vector<std::string> seg,
              Params params) {
  static const std::map<std::string, Handler> families = {
      {"volumes", fa2Volumes},          {"volume-snapshots", fa2VolumeSnapshots},
      {"hosts", fa2Hosts},              {"connections", fa2Connections},
      {"ports", fa2Ports},              {"arrays", fa2Arrays},
      {"pods", fa2Pods},                {"protection-groups", fa2PGroups},
      {"protection-group-snapshots", fa2PgSnaps}, {"admins", fa2Admins}};
  // A session counts as live only when a token was sent and it names an open session.
  bool live = !in.x_auth_token.empty() && arr.sessions.user(in.x_auth_token).has_value();
  // Login needs no session. Logout needs a live one; without it, the request falls through to the
  // 401 below.
  if (seg.size() == 1 && seg[0] == "login" && in.method == "POST") return login(arr, in);
  if (seg.size() == 1 && seg[0] == "logout" && in.method == "POST" && live) {
    arr.sessions.close(in.x_auth_token);
    arr.stats.logouts++;
    Reply r;
    r.content_type = "application/json";
    return r;  // no body, as arrays answer a logout
  }
  if (!live) return fa2Error("Authentication required.", "x-auth-token", 401);
  std::string collection = seg.empty() ? "" : seg[0];
  auto family = families.find(collection);
  // An unknown or empty first segment gets 404, with the request target as the error context.
  if (family == families.end()) return fa2Error("Not found.", in.target, 404);
  Call call{arr, fleet, in.method, std::move(seg), std::move(params)};
  // The multi-name handler gets the first chance at every call, and its reply wins whenever it
  // takes the call.
  if (Reply many; fa2ManyNames(call, &many)) return many;
  return family->second(call);
}

}  // namespace arraysim
