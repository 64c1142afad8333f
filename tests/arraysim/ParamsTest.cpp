/*
 * Unit tests of the helpers behind request handling: merging query and body parameters, percent
 * decoding, splitting a target, glob and filter matching, replacing api tokens in logged bodies
 * and targets, and loading scenarios. Each test calls free functions of arraysim directly and
 * shares no state with the others. The scenario tests check the default scenario's arrays and
 * versions, the LUNs given to a host's volumes, and scenarios that must be refused with
 * std::invalid_argument.
 */
#include <algorithm>
// Request parameter handling and the text helpers behind it.
#include <gtest/gtest.h>

#include "params.h"
#include "redact.h"
#include "scenario.h"
#include "sim_array.h"

namespace arraysim {
namespace {

TEST(ParamsTest, QueryAndBodyMerge) {
  // snap is given in both places and the body's false wins. names is split at commas by list, and
  // all keeps both values of the repeated x.
  Params p = Params::parse("snap=true&names=a,b&x=1&x=2", R"({"suffix":"S","snap":false})");
  EXPECT_FALSE(p.flag("snap"));  // the body wins
  EXPECT_EQ(p.list("names"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.all("x"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(p.str("suffix"), "S");
  // A body of "null" adds no parameters. The filter value is percent-decoded, and flag accepts the
  // upper-case TRUE.
  Params q = Params::parse("filter=serial%3D'AB'&pending_only=TRUE", "null");
  EXPECT_EQ(q.str("filter"), "serial='AB'");
  EXPECT_TRUE(q.flag("pending_only"));
  // A body that is not JSON is read as form fields, and %2B decodes to a literal plus sign.
  Params form = Params::parse("", "api_token=abc%2B1");
  EXPECT_EQ(form.str("api_token"), "abc+1");
  // A JSON array value is read by list as its elements, so two names here.
  EXPECT_EQ(Params::parse("", R"({"source":["v1","v2"]})").list("source").size(), 2u);
  EXPECT_EQ(Params::parse("lun=7", "").integer("lun"), 7);
  // integer needs the whole value to be digits, so "7x" gives an empty optional rather than 7.
  EXPECT_FALSE(Params::parse("lun=7x", "").integer("lun").has_value());
}

TEST(ParamsTest, PercentDecoding) {
  EXPECT_EQ(percentDecode("pod1%3A%3Av", false), "pod1::v");
  // The second argument decides whether '+' becomes a space: with true both '+' and %20 give
  // spaces, and with false '+' is kept.
  EXPECT_EQ(percentDecode("a+b%20c", true), "a b c");
  EXPECT_EQ(percentDecode("a+b", false), "a+b");
  // Malformed escapes (%zz, and %4 cut short at the end) are copied through unchanged instead of
  // failing.
  EXPECT_EQ(percentDecode("bad%zz%4", false), "bad%zz%4");
  std::string path, query;
  // Only the path is decoded here (%2E becomes '.'); the query is the text after '?'.
  splitTarget("/api/1.4/volume/a%2Eb?snap=true", &path, &query);
  EXPECT_EQ(path, "/api/1.4/volume/a.b");
  EXPECT_EQ(query, "snap=true");
}

TEST(ParamsTest, GlobAndFilters) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {{"KX_1*", "KX_1_Clone", true}, {"KX_1*", "KX_2", false}, {"*", "", true},
               {"a*c", "abbbc", true},       {"a*c", "abcd", false},    {"ABC", "ABC", true},
               {"*b*", "abc", true},         {"a**", "a", true}};
  // '*' matches any run of characters, including an empty one ("*" against "", "a**" against "a").
  // The match covers the whole text, so "a*c" does not match "abcd".
  for (const auto& k : cases) EXPECT_EQ(globMatch(k.pattern, k.text), k.match) << k.pattern;
  // Clauses are joined by "and". A bare dotted name such as nfs.enabled tests a nested member for
  // true, which is why the second object fails.
  auto f = parseFilter("source='fs1' and nfs.enabled");
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->size(), 2u);
  EXPECT_TRUE(matchesFilter({{"source", "fs1"}, {"nfs", {{"enabled", true}}}}, *f));
  EXPECT_FALSE(matchesFilter({{"source", "fs1"}, {"nfs", {{"enabled", false}}}}, *f));
  // A clause with no value, or an empty filter, gives no filter at all rather than one that
  // matches everything.
  EXPECT_FALSE(parseFilter("name=").has_value());
  EXPECT_FALSE(parseFilter("").has_value());
  // Double quotes work like single quotes, and the stored pattern excludes them.
  EXPECT_EQ((*parseFilter("name=\"KX*\""))[0].pattern, "KX*");
}

TEST(ParamsTest, TokensAreRedacted) {
  // Only the value is replaced; the spacing around the colon is kept.
  EXPECT_EQ(redactBody(R"({ "api_token" : "secret" })"), R"({ "api_token" : "***" })");
  EXPECT_EQ(redactBody("api_token=secret&x=1"), "api_token=***&x=1");
  EXPECT_EQ(redactBody(R"({"name":"v"})"), R"({"name":"v"})");
  EXPECT_EQ(redactBody(R"({"a":"\"api_token\": \"x\"","api\u005Ftoken":1,"b":2})"),
            R"({"a":"\"api_token\": \"x\"","api\u005Ftoken":"***","b":2})");
  // An object value is replaced as a whole, including the brace inside its nested string.
  EXPECT_EQ(redactBody(R"({"api_token": {"x": "}"}, "c": 3})"), R"({"api_token": "***", "c": 3})");
  // Query keys are matched after percent decoding, so api%5Ftoken is masked too.
  EXPECT_EQ(redactTarget("/p?x=1&api%5Ftoken=s&api_token=t"), "/p?x=1&api%5Ftoken=***&api_token=***");
  // Only the query part is redacted; the same text in the path stays.
  EXPECT_EQ(redactTarget("/p/api_token=s"), "/p/api_token=s");
  // Every occurrence of a literal is masked, not just the first.
  EXPECT_EQ(maskLiterals("a-secret-b-secret", {"secret", ""}), "a-***-b-***");
}

TEST(ScenarioTest, DefaultSharesPodsAndMirrorsGroups) {
  // Index 0 is fa-east, index 1 fa-west, index 2 the flashblade kind and index 3 fa-next, the
  // order the checks below rely on.
  auto arrays = loadScenario(defaultScenario());
  ASSERT_EQ(arrays.size(), 4u);
  const auto& east = arrays[0];
  const auto& west = arrays[1];
  ASSERT_TRUE(west.volumes.count("pod1::app01"));
  EXPECT_EQ(west.volumes.at("pod1::app01").serial, east.volumes.at("pod1::app01").serial);
  // fa-west holds fa-east's pg-db under the source array's name as prefix.
  EXPECT_TRUE(west.pgroups.count("fa-east:pg-db"));
  EXPECT_EQ(arrays[2].cfg.kind, Kind::kFlashBlade);
  // fa-east and fa-west announce REST 1.x and 2.x, fa-next 2.x only.
  for (const auto* fa : {&east, &west}) {
    // A count of exactly 1 also rules out a version being listed twice.
    EXPECT_EQ(std::count(fa->cfg.api_versions.begin(), fa->cfg.api_versions.end(), "1.4"), 1);
    EXPECT_EQ(std::count(fa->cfg.api_versions.begin(), fa->cfg.api_versions.end(), "2.26"), 1);
  }
  EXPECT_EQ(arrays[3].cfg.name, "fa-next");
  // rfind with position 0 checks that each version starts with "2.".
  for (const auto& v : arrays[3].cfg.api_versions) EXPECT_EQ(v.rfind("2.", 0), 0u) << v;
}

TEST(ScenarioTest, HostsSeeTheirListedVolumesAtLunsInOrder) {
  auto arrays = loadScenario(nlohmann::json::parse(R"({"arrays": [{"name": "a",
      "kind": "flasharray", "id": "1", "users": [{"name": "u", "api_token": "t"}],
      "volumes": [{"name": "v1"}, {"name": "v2"}],
      "hosts": [{"name": "h", "iqn": ["iqn.x:h"], "volumes": ["v2", "v1"]}]}]})"));
  const auto& h = arrays[0].hosts.at("h");
  // LUNs follow the host's listed order, starting at 1: v2, listed first, gets LUN 1 even though
  // v1 comes first among the volumes.
  EXPECT_EQ(h.volumes, (std::map<std::string, int>{{"v2", 1}, {"v1", 2}}));
}

TEST(ScenarioTest, MalformedScenariosAreRefused) {
  // In order: no arrays, an unknown kind, no users, a badly formed serial, a replication target
  // that is not an array of the scenario, a host volume that does not exist, and one volume listed
  // twice for a host.
  const char* bad[] = {
      R"({})",
      R"({"arrays": [{"name": "a", "kind": "tape", "id": "1", "users": [{"name":"u","api_token":"t"}]}]})",
      R"({"arrays": [{"name": "a", "kind": "flasharray", "id": "1", "users": []}]})",
      R"({"arrays": [{"name": "a", "kind": "flasharray", "id": "1", "users": [{"name":"u","api_token":"t"}],
          "volumes": [{"name":"v","serial":"12"}]}]})",
      R"({"arrays": [{"name": "a", "kind": "flasharray", "id": "1", "users": [{"name":"u","api_token":"t"}],
          "replication_targets": ["b"]}]})",
      R"({"arrays": [{"name": "a", "kind": "flasharray", "id": "1", "users": [{"name":"u","api_token":"t"}],
          "hosts": [{"name": "h", "volumes": ["nope"]}]}]})",
      R"({"arrays": [{"name": "a", "kind": "flasharray", "id": "1", "users": [{"name":"u","api_token":"t"}],
          "volumes": [{"name": "v"}], "hosts": [{"name": "h", "volumes": ["v", "v"]}]}]})",
  };
  for (const char* text : bad) {
    EXPECT_THROW(loadScenario(nlohmann::json::parse(text)), std::invalid_argument) << text;
  }
}

}  // namespace
}  // namespace arraysim
