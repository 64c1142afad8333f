// The FlashBlade client on a blade served over REST 2.x: version choice at
// connect, the data calls' 2.x forms and their answers read as 1.x ones.
#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "PureFlashBladeAPI.h"

namespace {

using kxtest::kToken;
using kxtest::lastRequest;
using kxtest::queue;
using kxtest::requestCount;

// Version list offering only 2.x versions; the connect tests expect the client to settle on 2.8,
// the last and highest entry, so every data URL in this file is built under api/2.8.
const char kOnly2x[] = "{\"versions\": [\"2.0\", \"2.1\", \"2.7\", \"2.8\"]}";

// Fixture for a client whose REST preference is kAuto, so connect first reads the array's version
// list and only then logs in.
class FlashBladeRest2 : public kxtest::ClientTest<PureFlashBladeAPI> {
 protected:
  // Queues the two replies connect consumes, in the order it sends its requests: the version list,
  // then a login answer whose response header carries the session token. If initialize fails,
  // nothing is queued and false is returned.
  bool connect2(const char* versions = kOnly2x) {
    if (!client_->initialize("fb1", "pureuser", kToken, &util_, false)) return false;
    client_->setRestPreference(RestPreference::kAuto);
    queue(true, versions);
    kxfakehttp::queueReply({true, "{\"username\": \"pureuser\"}", {"x-auth-token: sess-9\r\n"}});
    return client_->connect();
  }
  // rfind(prefix, 0) only tests position 0, so this is a prefix match: a header whose value
  // continues past the prefix still counts.
  static bool hasHeader(const kxfakehttp::Request& r, const std::string& prefix) {
    for (const std::string& h : r.headers) {
      if (h.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // Only the file system (volName) and snapshot name are filled; an empty snapshot name stands for
  // a snapshot not yet created.
  static PS_SnapInfo snap(const char* fs, const char* name) {
    PS_SnapInfo s;
    s.volName = fs;
    s.snapName = name;
    return s;
  }
  // at() throws on an index past the recorded requests, so a missing request fails the test
  // instead of reading out of range.
  kxfakehttp::Request request(size_t i) { return kxfakehttp::requests().at(i); }
  void expectLast(_http_req_type_ type, const std::string& path) {
    EXPECT_EQ(lastRequest().type, type);
    EXPECT_EQ(lastRequest().url, "https://fb1/api/2.8/" + path);
  }
};

// Request 0 must be the version query and request 1 the login carrying the api-token header; later
// data calls carry the session header and not the token.
TEST_F(FlashBladeRest2, ConnectReadsVersionsThenDataCallsGoUnderTheChosenVersion) {
  ASSERT_TRUE(connect2()) << client_->getErrorStr();
  EXPECT_EQ(request(0).url, "https://fb1/api/api_version");
  EXPECT_EQ(request(1).url, "https://fb1/api/login");
  EXPECT_TRUE(hasHeader(request(1), std::string("api-token: ") + kToken));
  EXPECT_EQ(client_->restProtocol(), RestProtocol::kRest2);
  EXPECT_EQ(client_->restVersion(), "2.8");
  EXPECT_TRUE(record_->hasLog("Array [fb1] is served over FlashBlade REST 2.x, API version [2.8]."));

  // A null continuation_token ends the listing after this one page.
  queue(true, "{\"items\": [{\"name\": \"fb1\", \"id\": \"ID\", \"version\": \"4.5.0\"}], "
              "\"continuation_token\": null}");
  std::string name, id, version;
  ASSERT_TRUE(client_->getArrayInfo(name, id, version)) << client_->getErrorStr();
  EXPECT_EQ(version, "4.5.0");
  expectLast(HTTP_REQ_GET, "arrays");
  EXPECT_TRUE(hasHeader(lastRequest(), "x-auth-token: sess-9"));
  EXPECT_FALSE(hasHeader(lastRequest(), "api-token"));

  // The count is unchanged because fetchAPIVersions sends nothing here; the versions read at
  // connect still answer getAPIVersions.
  size_t before = requestCount();
  client_->fetchAPIVersions();
  EXPECT_EQ(requestCount(), before);
  EXPECT_EQ(client_->getAPIVersions().count("2.7"), 1u);

  // The logout is answered with an empty body and still counts as a success.
  queue(true, "");
  EXPECT_TRUE(client_->disconnect());
  EXPECT_EQ(lastRequest().url, "https://fb1/api/logout");
}

// Only 1.x versions are offered and none is 1.5, so connect stops after the version query:
// requestCount stays at 1, no login goes out, and the error lists the offered versions in their
// given order.
TEST_F(FlashBladeRest2, NoUsableVersionFailsBeforeAnyLogin) {
  ASSERT_TRUE(client_->initialize("fb1", "pureuser", kToken, &util_, false));
  client_->setRestPreference(RestPreference::kAuto);
  queue(true, "{\"versions\": [\"1.0\", \"1.1\", \"1.8.1\"]}");
  EXPECT_FALSE(client_->connect());
  EXPECT_EQ(requestCount(), 1u);
  EXPECT_EQ(client_->getErrorStr(),
            "Array [fb1] offers REST API versions [1.0, 1.1, 1.8.1]; the plug-in needs REST 1.5 "
            "or a REST version from 2.0 to 2.26.");
}

// A file system counts as existing only when its name matches exactly, it is not destroyed, and v3
// or v4.1 is enabled. The 1.x nfs.enabled field is not read. An error answer still completes the
// check with exists false; only a failed, empty answer makes the call fail.
TEST_F(FlashBladeRest2, FileSystemServedOverNfsV3OrV41) {
  ASSERT_TRUE(connect2());
  struct Case {
    const char* what;
    bool ok;
    std::string answer;
    bool result, exists;
  } cases[] = {
      {"v3", true, "{\"items\":[{\"name\":\"fs 1\",\"destroyed\":false,"
                   "\"nfs\":{\"v3_enabled\":true,\"v4_1_enabled\":false}}]}", true, true},
      {"v4.1", true, "{\"items\":[{\"name\":\"fs 1\",\"destroyed\":false,"
                     "\"nfs\":{\"v3_enabled\":false,\"v4_1_enabled\":true}}]}", true, true},
      {"neither", true, "{\"items\":[{\"name\":\"fs 1\",\"destroyed\":false,"
                        "\"nfs\":{\"v3_enabled\":false,\"v4_1_enabled\":false}}]}", true, false},
      {"1.x field only", true, "{\"items\":[{\"name\":\"fs 1\",\"nfs\":{\"enabled\":true}}]}",
       true, false},
      {"destroyed", true, "{\"items\":[{\"name\":\"fs 1\",\"destroyed\":true,"
                          "\"nfs\":{\"v3_enabled\":true}}]}", true, false},
      {"another name", true, "{\"items\":[{\"name\":\"fs\",\"nfs\":{\"v3_enabled\":true}}]}",
       true, false},
      {"unknown name", false, "{\"errors\":[{\"context\":\"fs 1\",\"message\":\"Not found.\"}]}",
       true, false},
      {"no answer", false, "", false, false},
  };
  for (const Case& c : cases) {
    queue(c.ok, c.answer);
    // exists starts at the opposite of the expected value, so each case proves the call wrote it.
    bool exists = !c.exists;
    std::string serial;
    EXPECT_EQ(client_->checkIfVolWithSourceNameExists("fs 1", "", exists, serial), c.result)
        << c.what;
    EXPECT_EQ(exists, c.exists) << c.what;
    // The space in "fs 1" goes out as %20, and the name is passed as names= rather than as a
    // filter.
    expectLast(HTTP_REQ_GET, "file-systems?names=fs%201");
  }
}

// Create is a POST that names the source in source_names= with the suffix in a JSON body; the name
// from the answer is written back into snapName.
TEST_F(FlashBladeRest2, SnapshotCreateNamesItsSourceAndReadsTheOwner) {
  ASSERT_TRUE(connect2());
  std::vector<PS_SnapInfo> snaps{snap("fs1", "")};
  queue(true, "{\"items\":[{\"name\":\"fs1.S\",\"suffix\":\"S\",\"owner\":{\"name\":\"fs1\"},"
              "\"source\":{\"name\":\"fs1\",\"is_local\":true},\"destroyed\":false}]}");
  ASSERT_TRUE(client_->createSnap(snaps, "S")) << client_->getErrorStr();
  EXPECT_EQ(snaps[0].snapName, "fs1.S");
  expectLast(HTTP_REQ_POST, "file-system-snapshots?source_names=fs1");
  EXPECT_EQ(lastRequest().body, "{\"suffix\": \"S\"}");
  EXPECT_TRUE(hasHeader(lastRequest(), "Content-Type: application/json"));

  // Without a file system the request would snapshot every one: none goes out.
  std::vector<PS_SnapInfo> unnamed{snap("", "")};
  size_t before = requestCount();
  EXPECT_FALSE(client_->createSnap(unnamed, "S"));
  EXPECT_EQ(requestCount(), before);
}

// The first page is empty but carries the token "t 1", so the client must ask again, appending
// continuation_token=t%201 after the encoded filter name='fs1.S'.
TEST_F(FlashBladeRest2, SnapshotLookupByFilterAlongPages) {
  ASSERT_TRUE(connect2());
  PS_SnapInfo s = snap("fs1", "fs1.S");
  queue(true, "{\"items\":[],\"continuation_token\":\"t 1\"}");
  queue(true, "{\"items\":[{\"name\":\"fs1.S\",\"owner\":{\"name\":\"fs1\"}}],"
              "\"continuation_token\":null}");
  bool exists = false;
  ASSERT_TRUE(client_->checkIfSnapExistsOrNot(s, exists)) << client_->getErrorStr();
  EXPECT_TRUE(exists);
  auto all = kxfakehttp::requests();
  EXPECT_EQ(all[all.size() - 2].url,
            "https://fb1/api/2.8/file-system-snapshots?filter=name%3D%27fs1.S%27");
  expectLast(HTTP_REQ_GET,
             "file-system-snapshots?filter=name%3D%27fs1.S%27&continuation_token=t%201");

  // With no continuation_token, the empty page ends the search and exists becomes false.
  queue(true, "{\"items\":[]}");
  ASSERT_TRUE(client_->checkIfSnapExistsOrNot(s, exists));
  EXPECT_FALSE(exists);

  // more_items_remaining true without a token to follow makes the lookup fail.
  queue(true, "{\"items\":[],\"more_items_remaining\":true}");
  EXPECT_FALSE(client_->checkIfSnapExistsOrNot(s, exists));
}

// A refused destroy or eradicate is decided by a fresh lookup, not by the
// refusal's text.
TEST_F(FlashBladeRest2, RefusedRemovalsAreDecidedByTheBladesState) {
  ASSERT_TRUE(connect2());
  PS_SnapInfo s = snap("fs1", "fs1.S");
  const std::string live = "{\"items\":[{\"name\":\"fs1.S\",\"owner\":{\"name\":\"fs1\"},"
                           "\"destroyed\":false}]}";
  const std::string gone = "{\"items\":[{\"name\":\"fs1.S\",\"owner\":{\"name\":\"fs1\"},"
                           "\"destroyed\":true}]}";
  const std::string refusal = "{\"errors\":[{\"message\":\"<any text>\"}]}";
  struct Case {
    const char* what;
    bool eradicate;
    std::string after;
    bool result;
  } cases[] = {
      {"destroy refused, already destroyed", false, gone, true},
      {"destroy refused, still live", false, live, false},
      {"eradicate refused, no longer listed", true, "{\"items\":[]}", true},
      {"eradicate refused, still listed", true, gone, false},
  };
  // Each case queues three replies in request order: the existence check, the refused change, and
  // the fresh lookup that decides the outcome.
  for (const Case& c : cases) {
    queue(true, c.eradicate ? gone : live);  // the client's existence check
    queue(false, refusal);
    queue(true, c.after);
    bool flag = false;
    bool ok = c.eradicate ? client_->eradicateSnap(s, flag) : client_->destroySnap(s);
    EXPECT_EQ(ok, c.result) << c.what;
    auto all = kxfakehttp::requests();
    // The change is second to last because the deciding lookup is the last request.
    const auto& change = all[all.size() - 2];
    EXPECT_EQ(change.type, c.eradicate ? HTTP_REQ_DELETE : HTTP_REQ_PATCH) << c.what;
    EXPECT_EQ(change.url, "https://fb1/api/2.8/file-system-snapshots?names=fs1.S") << c.what;
  }

  // Only two replies: the existence check, then the PATCH answer, which already shows destroyed
  // true. The last request is the PATCH itself, so no follow-up lookup was sent.
  queue(true, live);
  queue(true, "{\"items\":[{\"name\":\"fs1.S\",\"owner\":{\"name\":\"fs1\"},\"destroyed\":true}]}");
  EXPECT_TRUE(client_->destroySnap(s)) << client_->getErrorStr();
  EXPECT_EQ(lastRequest().body, "{\"destroyed\": true}");
}

// The listing is a GET with no body; the error answer below uses the singular "error" key, and its
// message still reaches getErrorStr.
TEST_F(FlashBladeRest2, InterfacesAndTheSingularErrorList) {
  ASSERT_TRUE(connect2());
  queue(true, "{\"items\":[{\"name\":\"d1\",\"address\":\"10.0.0.6\",\"services\":[\"data\"]}],"
              "\"continuation_token\":null}");
  EXPECT_EQ(client_->CheckIfNFSNetworkInterfaceExists("10.0.0.6"), 1);
  expectLast(HTTP_REQ_GET, "network-interfaces");
  EXPECT_FALSE(lastRequest().hasBody);

  queue(false, "{\"error\":[{\"code\":403,\"context\":\"/api/2.8/network-interfaces\","
               "\"message\":\"Access Denied\"}]}");
  std::vector<FlashBladeInterface> nics;
  EXPECT_FALSE(client_->getNetworkInterfaces(nics));
  EXPECT_EQ(client_->getErrorStr(),
            "Error in getting the network interfaces from array [fb1] error message [Access "
            "Denied]");
}

}  // namespace
