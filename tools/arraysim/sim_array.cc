/*
 * Implements the bookkeeping kept beside each array's state: a bounded request log, a table of
 * one-shot or repeating fault rules, a session-token table with oldest-first eviction, and reset
 * back to the scenario's initial state. Each table holds its own mutex and is locked independently
 * of SimArray::mu, which reset takes only while copying the state. randomHex supplies session
 * tokens from OpenSSL's RAND_bytes.
 */
#include "sim_array.h"

#include <openssl/rand.h>

#include <atomic>
#include <cstdio>

namespace arraysim {

using nlohmann::json;

namespace {
// Shared by every RequestLog in the process and read on each add, so setMaxBody affects all arrays
// at once.
std::atomic<size_t> max_body{RequestLog::kMaxBody};
}  // namespace

void RequestLog::setMaxBody(size_t bytes) { max_body = bytes; }

void RequestLog::add(RequestRecord rec) {
  std::lock_guard<std::mutex> lk(mu_);
  // Sequence numbers keep rising across clear(), so a reader can tell new entries from ones
  // already seen.
  rec.seq = next_seq_++;
  // Only the stored copy is shortened: with the default 4096, a 10000-byte body keeps its first
  // 4096 bytes.
  if (rec.body.size() > max_body) rec.body.resize(max_body);
  entries_.push_back(std::move(rec));
  while (entries_.size() > kMaxEntries) entries_.pop_front();
}

json RequestLog::toJson() const {
  std::lock_guard<std::mutex> lk(mu_);
  json out = json::array();
  for (const auto& r : entries_) {
    out.push_back({{"seq", r.seq}, {"method", r.method}, {"target", r.target},
                   {"body", r.body}, {"cookie", r.cookie}, {"api_token", r.api_token},
                   {"x_auth_token", r.x_auth_token}, {"status", r.status}, {"conn", r.conn},
                   {"bytes", r.bytes}});
  }
  return out;
}

void RequestLog::clear() {
  std::lock_guard<std::mutex> lk(mu_);
  entries_.clear();
}

namespace {

std::optional<FaultAction> actionFrom(const std::string& s) {
  if (s == "status") return FaultAction::kStatus;
  if (s == "delay") return FaultAction::kDelay;
  if (s == "drop") return FaultAction::kDrop;
  if (s == "empty") return FaultAction::kEmpty;
  if (s == "garbage") return FaultAction::kGarbage;
  return std::nullopt;
}

const char* actionName(FaultAction a) {
  switch (a) {
    case FaultAction::kStatus: return "status";
    case FaultAction::kDelay: return "delay";
    case FaultAction::kDrop: return "drop";
    case FaultAction::kEmpty: return "empty";
    case FaultAction::kGarbage: return "garbage";
  }
  return "";
}

}  // namespace

bool FaultTable::add(const json& ruleJson, std::string* error) {
  if (!ruleJson.is_object()) {
    *error = "a fault rule is a JSON object";
    return false;
  }
  FaultRule rule;
  std::optional<FaultAction> action;
  try {
    // value() supplies the default when a key is absent and throws when it is present with another
    // type, e.g. "status": "500"; the catch turns that into the error text.
    rule.method = ruleJson.value("method", "");
    rule.path = ruleJson.value("path", ".*");
    action = actionFrom(ruleJson.value("action", "status"));
    rule.status = ruleJson.value("status", 500);
    rule.body = ruleJson.value("body", "");
    rule.delay_ms = ruleJson.value("delay_ms", 0);
    rule.count = ruleJson.value("count", 1);
    rule.skip = ruleJson.value("skip", 0);
  } catch (const std::exception& e) {
    *error = std::string("bad rule: ") + e.what();
    return false;
  }
  if (!action) {
    *error = "unknown action";
    return false;
  }
  rule.action = *action;
  // The path is compiled as a pattern before the ranges are checked, and compile sets error when
  // it fails.
  if (!rule.pattern.compile(rule.path, error)) return false;
  if (rule.status < 100 || rule.status > 599 || rule.delay_ms < 0 || rule.delay_ms > 60000 ||
      rule.skip < 0) {
    *error = "status must be 100-599, delay_ms 0-60000 and skip 0 or more";
    return false;
  }
  // The lock is taken only to append; parsing and range checks run unlocked.
  std::lock_guard<std::mutex> lk(mu_);
  if (rules_.size() >= kMaxRules) {
    *error = "too many fault rules";
    return false;
  }
  rules_.push_back(std::move(rule));
  return true;
}

void FaultTable::clear() {
  std::lock_guard<std::mutex> lk(mu_);
  rules_.clear();
}

std::optional<FaultRule> FaultTable::take(const std::string& method, const std::string& target) {
  std::lock_guard<std::mutex> lk(mu_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    // Rules are tried in the order added; a rule whose method or pattern does not match is left
    // untouched.
    if (!it->method.empty() && it->method != method) continue;
    if (!it->pattern.foundIn(target)) continue;
    // A rule that lets matching requests through first aims at the n-th one.
    if (it->skip > 0) {
      // Example: skip 2 lets the first two matching requests pass, and the rule hits on the third.
      --it->skip;
      continue;
    }
    // A copy is returned so it stays valid after the rule is erased.
    FaultRule hit = *it;
    // count 2 hits twice and is removed on the second hit; a count below 1 is never decremented,
    // so such a rule hits every matching request.
    if (it->count > 0 && --it->count == 0) rules_.erase(it);
    return hit;
  }
  return std::nullopt;
}

json FaultTable::toJson() const {
  std::lock_guard<std::mutex> lk(mu_);
  json out = json::array();
  for (const auto& r : rules_) {
    // actionName maps back to the text add accepts, so a listed rule can be posted again.
    out.push_back({{"method", r.method}, {"path", r.path}, {"action", actionName(r.action)},
                   {"status", r.status}, {"body", r.body}, {"delay_ms", r.delay_ms},
                   {"count", r.count}, {"skip", r.skip}});
  }
  return out;
}

std::string SessionTable::open(const std::string& user) {
  // 16 random bytes give a 32-character token, made before locking so RAND_bytes runs outside the
  // lock.
  std::string token = randomHex(16);
  std::lock_guard<std::mutex> lk(mu_);
  by_token_[token] = user;
  order_.push_back(token);
  // Past 4096 sessions the oldest opened token is dropped, even if it is still in use.
  while (order_.size() > kMaxSessions) {
    by_token_.erase(order_.front());
    order_.pop_front();
  }
  return token;
}

std::optional<std::string> SessionTable::user(const std::string& token) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = by_token_.find(token);
  if (it == by_token_.end()) return std::nullopt;
  return it->second;
}

bool SessionTable::close(const std::string& token) {
  std::lock_guard<std::mutex> lk(mu_);
  // An unknown token returns false and leaves order_ unchanged.
  if (by_token_.erase(token) == 0) return false;
  // order_ is scanned linearly to keep it in step with by_token_.
  for (auto it = order_.begin(); it != order_.end(); ++it) {
    if (*it == token) {
      order_.erase(it);
      break;
    }
  }
  return true;
}

size_t SessionTable::count() const {
  std::lock_guard<std::mutex> lk(mu_);
  return by_token_.size();
}

void SessionTable::clear() {
  std::lock_guard<std::mutex> lk(mu_);
  by_token_.clear();
  order_.clear();
}

void SimArray::reset() {
  {
    std::lock_guard<std::mutex> lk(mu);
    // Only state is copied under mu; the other tables lock themselves.
    state = initial_;
  }
  sessions.clear();
  faults.clear();
  log.clear();
  // bound_port and conn_numbers keep their values.
  stats.connections = 0;
  stats.requests = 0;
  stats.logins = 0;
  stats.logouts = 0;
}

const User* SimArray::userByToken(const std::string& token) const {
  // An empty token never matches, not even a user whose api_token is empty.
  if (token.empty()) return nullptr;
  for (const auto& u : cfg().users) {
    if (u.api_token == token) return &u;
  }
  return nullptr;
}

SimArray* Fleet::find(const std::string& name) const {
  for (const auto& a : arrays) {
    // A linear search by configured name; nullptr when no array has it.
    if (a->cfg().name == name) return a.get();
  }
  return nullptr;
}

std::string randomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
    throw std::runtime_error("RAND_bytes failed");
  }
  std::string out;
  char two[3];
  for (unsigned char b : buf) {
    // Each byte becomes two lower-case hex digits; the three-character buffer leaves room for the
    // terminator.
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

}  // namespace arraysim
