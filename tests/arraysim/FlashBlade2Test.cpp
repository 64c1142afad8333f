// FlashBlade REST 2.x on the same state as 1.5: shapes, name lookups and
// filters, paging, the source-less snapshot request.
#include <gtest/gtest.h>

#include "SimClient.h"

namespace simtest {
namespace {

using nlohmann::json;

// Takes the test scenario and limits its third array, the blade, to 2.x versions with one item per
// page, adding fs4 with only NFS 4.1. Listings of fs1, fs2 and fs4 then take three pages, and a
// 4.1 filter matches just one item.
json only2x() {
  json s = SimFixture::testScenario();
  json& fb = s["arrays"][2];
  fb["api_versions"] = {"2.0", "2.1", "2.8"};
  fb["page_size"] = 1;
  fb["file_systems"].push_back({{"name", "fs4"}, {"nfs", false}, {"nfs_v4_1", true}});
  return s;
}

class FlashBlade2Test : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so the simulator exists before c_ logs in to
  // fb1.
  SimFixture sim_{only2x()};
  std::unique_ptr<Client> c_ = sim_.loggedIn("fb1");
  json state() { return c_->send("GET", "/sim/v1/state").json(); }
  // Every item of a listing, along its continuation tokens.
  json all(const std::string& target, int* pages) {
    json items = json::array();
    std::string next = target;
    // pages counts requests made. The loop ends when the token is null, or after the 11th page, so
    // a token that never runs out cannot hang the test.
    for (*pages = 1;; ++*pages) {
      Answer a = c_->send("GET", next);
      EXPECT_EQ(a.status, 200) << a.body;
      json body = a.json();
      EXPECT_FALSE(body.contains("more_items_remaining"));
      for (const auto& i : body["items"]) items.push_back(i);
      if (body["continuation_token"].is_null() || *pages > 10) return items;
      // Each follow-up is built from the original target, not the previous one, joined with "?" or
      // "&". For example, "/api/2.8/file-systems?filter=x" becomes
      // "...?filter=x&continuation_token=T".
      next = target + (target.find('?') == std::string::npos ? "?" : "&") +
             "continuation_token=" + body["continuation_token"].get<std::string>();
    }
  }
};

TEST_F(FlashBlade2Test, VersionsAndTheOneXPathsRefused) {
  Answer v = c_->send("GET", "/api/api_version");
  EXPECT_EQ(v.json()["versions"], json({"2.0", "2.1", "2.8"}));
  // A 1.x path on a blade that offers only 2.x versions gets status 450.
  EXPECT_EQ(c_->send("GET", "/api/1.5/arrays").status, 450);
  Answer a = c_->send("GET", "/api/2.8/arrays");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json()["items"][0]["name"], "fb1");
}

TEST_F(FlashBlade2Test, FileSystemsByNameWithBothNfsFlagsAlongPages) {
  json fs1 = c_->send("GET", "/api/2.8/file-systems?names=fs1").json()["items"][0];
  EXPECT_EQ(fs1["nfs"]["v3_enabled"], true);
  EXPECT_EQ(fs1["nfs"]["v4_1_enabled"], false);
  // The 2.x shape carries one flag per NFS version and no 1.x "enabled" member.
  EXPECT_FALSE(fs1["nfs"].contains("enabled"));
  json fs4 = c_->send("GET", "/api/2.8/file-systems?names=fs4").json()["items"][0];
  EXPECT_EQ(fs4["nfs"]["v4_1_enabled"], true);
  Answer missing = c_->send("GET", "/api/2.8/file-systems?names=fs9");
  EXPECT_EQ(missing.status, 400);
  EXPECT_FALSE(missing.message().empty());
  int pages = 0;
  // Three file systems at a page size of one take three pages.
  EXPECT_EQ(all("/api/2.8/file-systems", &pages).size(), 3u);
  EXPECT_EQ(pages, 3);
  // %3D is an encoded "=". Only fs4 has v4_1 enabled.
  EXPECT_EQ(all("/api/2.8/file-systems?filter=nfs.v4_1_enabled%3Dtrue", &pages).size(), 1u);
}

TEST_F(FlashBlade2Test, SnapshotLifeCycleSharedWithOneX) {
  Answer c = c_->send("POST", "/api/2.8/file-system-snapshots?source_names=fs1",
                      "{\"suffix\": \"S1\"}");
  ASSERT_EQ(c.status, 200) << c.body;
  json made = c.json()["items"][0];
  EXPECT_EQ(made["name"], "fs1.S1");
  EXPECT_EQ(made["owner"]["name"], "fs1");
  EXPECT_EQ(made["source"]["name"], "fs1");
  int pages = 0;
  EXPECT_EQ(all("/api/2.8/file-system-snapshots?names_or_owner_names=fs1", &pages).size(), 1u);
  // %27 is an encoded quote around the snapshot name.
  EXPECT_EQ(all("/api/2.8/file-system-snapshots?filter=name%3D%27fs1.S1%27", &pages).size(), 1u);
  // A filter that matches nothing is an empty list; a missing name an error.
  EXPECT_TRUE(all("/api/2.8/file-system-snapshots?filter=name%3D%27fs1.X%27", &pages).empty());
  EXPECT_EQ(c_->send("GET", "/api/2.8/file-system-snapshots?names=fs1.X").status, 400);

  // Eradicating a snapshot that is not yet destroyed is refused.
  EXPECT_EQ(c_->send("DELETE", "/api/2.8/file-system-snapshots?names=fs1.S1").status, 400);
  Answer d = c_->send("PATCH", "/api/2.8/file-system-snapshots?names=fs1.S1",
                      "{\"destroyed\": true}");
  ASSERT_EQ(d.status, 200) << d.body;
  EXPECT_EQ(d.json()["items"][0]["destroyed"], true);
  EXPECT_EQ(state()["file_system_snapshots"][0]["destroyed"], true);
  EXPECT_EQ(c_->send("DELETE", "/api/2.8/file-system-snapshots?names=fs1.S1").status, 200);
  EXPECT_TRUE(state()["file_system_snapshots"].empty());
}

// What a client must never send: the blade takes it as "every file system".
TEST_F(FlashBlade2Test, ASnapshotRequestWithoutASourceSnapshotsEveryFileSystem) {
  Answer c = c_->send("POST", "/api/2.8/file-system-snapshots", "{\"suffix\": \"ALL\"}");
  ASSERT_EQ(c.status, 200) << c.body;
  // With no source_names, one snapshot is made for each of the three file systems.
  EXPECT_EQ(c.json()["items"].size(), 3u);
  EXPECT_EQ(c_->send("POST", "/api/2.8/file-system-snapshots?source_names=fs1,fs2",
                     "{\"suffix\": \"T\"}").message(),
            "Cannot process more than one source at a time");
}

TEST_F(FlashBlade2Test, NetworkInterfacesAndTheSessionGate) {
  int pages = 0;
  json nics = all("/api/2.8/network-interfaces", &pages);
  ASSERT_EQ(nics.size(), 2u);
  EXPECT_EQ(nics[0]["services"], json({"data"}));
  auto stranger = sim_.client("fb1");
  // A client that has not logged in gets 403 on the same listing.
  EXPECT_EQ(stranger->send("GET", "/api/2.8/network-interfaces").status, 403);
}

}  // namespace
}  // namespace simtest
