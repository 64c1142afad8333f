// Lookups of volumes by serial and by name are answered from the volume
// index; they must answer byte for byte what a walk of the array answers,
// after every change of the array. A pattern with a '*' the index cannot
// use ("S*" for a serial, "P**" for a prefix) takes the walk, so each
// lookup is compared with its walked twin.
#include <gtest/gtest.h>

#include "SimClient.h"

namespace simtest {
namespace {

using nlohmann::json;

class VolumeIndexTest : public ::testing::Test {
 protected:
  std::string get(Client& c, const std::string& query) {
    Answer a = c.send("GET", "/api/1.7/volume?" + query);
    EXPECT_EQ(a.status, 200) << query << ": " << a.body;
    return a.body;
  }

  // Every volume, found by its serial and by its name as a walk finds it.
  void expectLookupsAsWalked(Client& c) {
    json all = json::parse(get(c, ""));
    ASSERT_FALSE(all.empty());
    for (const json& v : all) {
      const std::string serial = v["serial"], name = v["name"];
      std::string bySerial = get(c, "filter=serial='" + serial + "'");
      EXPECT_EQ(bySerial, get(c, "filter=serial='" + serial + "*'")) << name;
      EXPECT_EQ(bySerial, json::array({v}).dump()) << name;
      EXPECT_EQ(get(c, "filter=name='" + name + "'"), get(c, "names=" + name)) << name;
    }
  }

  Answer send(const std::string& method, const std::string& target, const std::string& body = "") {
    Answer a = c_->send(method, target, body);
    EXPECT_EQ(a.status, 200) << method << " " << target << ": " << a.body;
    return a;
  }

  SimFixture sim_;
  std::unique_ptr<Client> c_ = sim_.loggedIn("fa1");
};

TEST_F(VolumeIndexTest, LookupsFollowEveryChangeOfTheArray) {
  expectLookupsAsWalked(*c_);  // given and generated serials, a pod volume
  expectLookupsAsWalked(*sim_.loggedIn("fa2"));  // the pod volume shared from fa1

  const std::string v2 = json::parse(get(*c_, "names=v2"))[0]["serial"];
  const std::string v3 = json::parse(get(*c_, "names=v3"))[0]["serial"];
  send("POST", "/api/1.4/volume", R"({"snap": true, "source": ["v1", "v2"], "suffix": "S"})");
  send("POST", "/api/1.4/volume/KX_1_Clone", R"({"size": 10})");
  send("POST", "/api/1.4/volume/KX_1_Copy", R"({"source": "v1.S"})");
  send("POST", "/api/1.4/volume/KX_1_Copy", R"({"source": "v2.S", "overwrite": true})");
  send("PUT", "/api/1.4/volume/v2", R"({"name": "v2-renamed"})");
  send("DELETE", "/api/1.4/volume/v3");
  send("DELETE", "/api/1.4/volume/v3?eradicate=true");
  send("DELETE", "/api/1.4/volume/v1");
  expectLookupsAsWalked(*c_);

  // The renamed volume keeps its serial; the eradicated one is gone.
  EXPECT_EQ(json::parse(get(*c_, "filter=serial='" + v2 + "'"))[0]["name"], "v2-renamed");
  EXPECT_EQ(get(*c_, "filter=name='v2'"), "[]");
  EXPECT_EQ(get(*c_, "pending=true&filter=serial='" + v3 + "'"), "[]");
  // A destroyed volume is found only with pending.
  const json v1 = json::parse(get(*c_, "pending=true&filter=name='v1'"));
  ASSERT_EQ(v1.size(), 1u);
  EXPECT_EQ(get(*c_, "filter=serial='" + v1[0]["serial"].get<std::string>() + "'"), "[]");
  EXPECT_EQ(json::parse(get(*c_, "pending_only=true&filter=serial='" +
                                     v1[0]["serial"].get<std::string>() + "'")).size(),
            1u);
  // Every term applies to what the index finds.
  EXPECT_EQ(get(*c_, "filter=name='v2-renamed' and serial='" + v3 + "'"), "[]");
}

TEST_F(VolumeIndexTest, NamePrefixAnswersAsTheWalk) {
  for (const char* name : {"KX_1", "KX_1_a", "KX_1_b", "KX_10", "KX_2", "KX_"}) {
    send("POST", std::string("/api/1.4/volume/") + name, R"({"size": 10})");
  }
  for (const char* prefix : {"KX_1", "KX_1_", "KX_", "KX_3", "v", "", "zzz"}) {
    const std::string p = prefix;
    EXPECT_EQ(get(*c_, "filter=name=%22" + p + "*%22"), get(*c_, "filter=name=%22" + p + "**%22"))
        << prefix;
  }
  EXPECT_EQ(json::parse(get(*c_, "filter=name=%22KX_1*%22")).size(), 4u);
}

}  // namespace
}  // namespace simtest
