/*
 * Tests PureFlashBladeAPI over REST 1.x, where connect leaves the transport on the api/1.5 base,
 * against the fake HTTP layer of the shared ClientTest fixture. The login sends the api-token
 * header, and later calls carry the session token from the login answer's header instead. Each
 * test connects, queues one reply per expected request in order, then checks request URLs and
 * bodies, return values, output parameters and the exact error strings. The file-system, snapshot,
 * array-identity and network-interface calls are covered, as is keeping the token out of logs and
 * error texts.
 */
#include "PureFlashBladeAPI.h"

#include <gtest/gtest.h>

#include "ClientTestSupport.h"

namespace {

using kxtest::kToken;
using kxtest::lastRequest;
using kxtest::queue;
using kxtest::requestCount;

class FlashBlade : public kxtest::ClientTest<PureFlashBladeAPI> {
 protected:
  // The login answer's username matches the configured user, diagnostics are off, and the response
  // header supplies the session token.
  bool connect() {
    return connectWith("{\"username\":\"pureuser\"}", false, {"x-auth-token: sess-1\r\n"});
  }
  static PS_SnapInfo snap(const char* fs, const char* name) {
    PS_SnapInfo s;
    s.volName = fs;
    s.snapName = name;
    return s;
  }
  bool hasHeaderPrefix(const kxfakehttp::Request& r, const std::string& prefix) {
    for (const std::string& h : r.headers) {
      if (h.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// The login is a bodyless call to api/login with the api-token header only; afterwards the base
// path is api/1.5. The later snapshot lookup carries only the session header and asks by
// names_or_sources=.
TEST_F(FlashBlade, TokenHeaderOnlyOnLoginThenTheSessionToken) {
  ASSERT_TRUE(connect());
  auto login = lastRequest();
  EXPECT_EQ(login.url, "https://array1/api/login");
  EXPECT_FALSE(login.hasBody);
  EXPECT_TRUE(hasHeaderPrefix(login, std::string("api-token: ") + kToken));
  EXPECT_FALSE(hasHeaderPrefix(login, "x-auth-token"));
  EXPECT_EQ(client_->getTransport()->getRelativeBasePath(), "api/1.5");
  EXPECT_TRUE(record_->hasLog("Connection succeeded for array [array1]"));

  queue(true, "{\"items\":[]}");
  bool exists = true;
  PS_SnapInfo s = snap("fs1", "fs1.S");
  ASSERT_TRUE(client_->checkIfSnapExistsOrNot(s, exists));
  auto later = lastRequest();
  EXPECT_TRUE(hasHeaderPrefix(later, "x-auth-token: sess-1"));
  EXPECT_FALSE(hasHeaderPrefix(later, "api-token"));
  EXPECT_EQ(later.url, "https://array1/api/1.5/file-system-snapshots?names_or_sources=fs1.S");
}

// After a disconnect, the next connect logs in with the api-token header again instead of reusing
// the earlier session token.
TEST_F(FlashBlade, ASecondSessionLogsInWithTheTokenAgain) {
  ASSERT_TRUE(connect());
  queue(true, "{}");
  ASSERT_TRUE(client_->disconnect());
  ASSERT_TRUE(connect());
  auto login = lastRequest();
  EXPECT_EQ(login.url, "https://array1/api/login");
  EXPECT_TRUE(hasHeaderPrefix(login, std::string("api-token: ") + kToken));
  EXPECT_FALSE(hasHeaderPrefix(login, "x-auth-token"));
}

// kForce1 pins the client to REST 1.x. A username differing only in case, a missing username and a
// refused login each fail with their own error, and the base path stays api/1.5 after every
// failure.
TEST_F(FlashBlade, LoginFailures) {
  ASSERT_TRUE(client_->initialize("array1", "pureuser", kToken, &util_, false));
  client_->setRestPreference(RestPreference::kForce1);
  queue(true, "{\"username\":\"PUREUSER\"}");
  EXPECT_FALSE(client_->connect());
  EXPECT_EQ(client_->getErrorStr(),
            "Auth returned wrong user[PUREUSER] - Expected User[pureuser] from array [array1]");
  EXPECT_EQ(client_->getTransport()->getRelativeBasePath(), "api/1.5");
  queue(true, "{}");
  EXPECT_FALSE(client_->connect());
  EXPECT_NE(client_->getErrorStr().find("username"), std::string::npos);
  queue(false, "{\"errors\":[{\"message\":\"bad\"}]}");
  EXPECT_FALSE(client_->connect());
  EXPECT_EQ(client_->getErrorStr(),
            "Error in connecting to Pure FlashBlade [array1]. Please ensure that the user name and "
            "password are entered properly.");
  EXPECT_EQ(client_->getTransport()->getRelativeBasePath(), "api/1.5");
}

TEST_F(FlashBlade, LogoutAcceptsAnEmptyAnswer) {
  // Each round connects first. The logout is a POST to api/logout; a failed reply with an empty
  // body still counts as success, while one with an errors list fails.
  for (auto [ok, body, result] : {std::tuple<bool, const char*, bool>{true, "{}", true},
                                  {false, "", true},
                                  {false, "{\"errors\":[{\"message\":\"x\"}]}", false}}) {
    ASSERT_TRUE(connect());
    queue(ok, body);
    EXPECT_EQ(client_->disconnect(), result) << body;
    EXPECT_EQ(lastRequest().url, "https://array1/api/logout");
    EXPECT_EQ(lastRequest().type, HTTP_REQ_POST);
  }
  EXPECT_EQ(client_->getErrorStr(), "Error in disconnecting from array- [array1]");
}

// No request goes out, name keeps its old value, and the error says serial lookup is unsupported.
TEST_F(FlashBlade, SerialLookupIsNotSupported) {
  ASSERT_TRUE(connect());
  size_t before = requestCount();
  std::string name = "kept";
  EXPECT_FALSE(client_->getVolumeNameUsingSerialNumber("ABC", name));
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(client_->getErrorStr(),
            "Volume lookup by serial number is not supported on array [array1]");
  EXPECT_EQ(requestCount(), before);
  EXPECT_EQ(client_->GetArrayType(), FLASHBLADE);
}

// The URL filters on nfs.enabled='true' and encodes the space as %20 and & as %26. An item with a
// name means the file system exists. An empty list, a bare-string item or an error message
// completes the check with exists false. A top-level array, an empty errors list or non-JSON makes
// the call fail. serial is never written.
TEST_F(FlashBlade, FileSystemCheck) {
  ASSERT_TRUE(connect());
  struct Case {
    bool ok;
    std::string answer;
    bool result, exists;
  } cases[] = {
      {true, "{\"items\":[{\"name\":\"fs 1&x\"}]}", true, true},
      // Filtered out (not exported over NFS): a success that lists nothing.
      {true, "{\"items\":[],\"pagination_info\":{}}", true, false},
      {true, "{\"items\":[\"fs 1&x\"]}", true, false},
      {true, "[]", false, false},
      {false, "{\"errors\":[{\"message\":\"File system does not exist.\"}]}", true, false},
      {false, "{\"errors\":[]}", false, false},
      {false, "<html>", false, false},
  };
  for (const Case& c : cases) {
    queue(c.ok, c.answer);
    bool exists = !c.exists;
    std::string serial = "kept";
    EXPECT_EQ(client_->checkIfVolWithSourceNameExists("fs 1&x", "", exists, serial), c.result);
    EXPECT_EQ(exists, c.exists);
    EXPECT_EQ(serial, "kept");
    EXPECT_EQ(lastRequest().url,
              "https://array1/api/1.5/file-systems?filter=nfs.enabled='true'&names=fs%201%26x");
  }
}

// Only an interface whose address matches and whose services include data yields 1. A match
// without the data service, an item with no address (reported as unexpected content), or an answer
// with no items yields 0.
TEST_F(FlashBlade, NfsDataInterface) {
  ASSERT_TRUE(connect());
  const std::string answer =
      "{\"items\":[{\"address\":\"10.0.0.5\",\"services\":[\"replication\"]},"
      "{\"address\":\"10.0.0.6\",\"services\":[\"data\"]}]}";
  queue(true, answer);
  EXPECT_EQ(client_->CheckIfNFSNetworkInterfaceExists("10.0.0.6"), 1);
  queue(true, answer);
  EXPECT_EQ(client_->CheckIfNFSNetworkInterfaceExists("10.0.0.5"), 0);
  EXPECT_EQ(client_->getErrorStr().rfind("PureFlashBladeAPI::CheckIfNFSNetworkInterfaceExists: Did not find the network interface [10.0.0.5]", 0), 0u);
  queue(true, "{\"items\":[{\"services\":[\"data\"]}]}");
  EXPECT_EQ(client_->CheckIfNFSNetworkInterfaceExists("10.0.0.6"), 0);
  EXPECT_NE(client_->getErrorStr().find("unexpected content"), std::string::npos);
  queue(true, "{\"pagination_info\":{}}");
  EXPECT_EQ(client_->CheckIfNFSNetworkInterfaceExists("10.0.0.6"), 0);
}

// One POST goes out per file system, so the last one names fs2 in sources=. The quote in the
// suffix is escaped in the JSON body.
TEST_F(FlashBlade, CreateSnapshotsOnePostPerFileSystem) {
  ASSERT_TRUE(connect());
  std::vector<PS_SnapInfo> snaps{snap("fs1", ""), snap("fs2", "")};
  queue(true, "{\"items\":[{\"name\":\"fs1.S\",\"source\":\"fs1\"}]}");
  queue(true, "{\"items\":[{\"name\":\"fs2.S\",\"source\":\"fs2\"}]}");
  ASSERT_TRUE(client_->createSnap(snaps, "S\"q"));
  EXPECT_EQ(snaps[0].snapName, "fs1.S");
  EXPECT_EQ(snaps[1].snapName, "fs2.S");
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.5/file-system-snapshots?sources=fs2");
  EXPECT_EQ(lastRequest().body, "{\"suffix\": \"S\\\"q\"}");
}

// Each bad answer to the first POST ends the call, so exactly one request goes out and fs2 is
// never sent; the error text identifies which check failed.
TEST_F(FlashBlade, CreateStopsAtTheFirstFailure) {
  ASSERT_TRUE(connect());
  struct Case {
    std::string answer, errorStart;
  } cases[] = {
      {"{\"items\":[{\"name\":\"a\",\"source\":\"fs1\"},{\"name\":\"b\",\"source\":\"fs1\"}]}",
       "Snap creation failed. More than one snaps returned in response"},
      {"{\"items\":[{\"name\":\"fs1.S\"}]}", "Source not found in snap create response["},
      {"{\"items\":[]}", "createSnap: unexpected content"},
      {"{}", "Snap Creation failed. No snaps returned from array [array1]"},
  };
  for (const Case& c : cases) {
    std::vector<PS_SnapInfo> snaps{snap("fs1", ""), snap("fs2", "")};
    queue(true, c.answer);
    size_t before = requestCount();
    EXPECT_FALSE(client_->createSnap(snaps, "S"));
    EXPECT_EQ(requestCount() - before, 1u);
    EXPECT_EQ(client_->getErrorStr().rfind(c.errorStart, 0), 0u) << client_->getErrorStr();
  }
}

TEST_F(FlashBlade, CreateFailsWhenAFileSystemGotNoSnapshot) {
  ASSERT_TRUE(connect());
  // Two records of one file system: both answers name the first record.
  std::vector<PS_SnapInfo> snaps{snap("fs1", ""), snap("fs1", "")};
  // Both answers name fs1 as their source, so the second record never gets a name, and the call
  // fails naming fs1.
  queue(true, "{\"items\":[{\"name\":\"fs1.S\",\"source\":\"fs1\"}]}");
  queue(true, "{\"items\":[{\"name\":\"fs1.S2\",\"source\":\"fs1\"}]}");
  EXPECT_FALSE(client_->createSnap(snaps, "S"));
  EXPECT_EQ(client_->getErrorStr(),
            "Snap Creation failed. No snap returned for volume[fs1] from array [array1]");
  EXPECT_EQ(snaps[1].snapName, "");
}

// A failed lookup whose message says the file system does not exist still succeeds, with exists
// false.
TEST_F(FlashBlade, CheckDestroyEradicate) {
  ASSERT_TRUE(connect());
  PS_SnapInfo s = snap("fs1", "fs1.S");
  const char found[] = "{\"items\":[{\"name\":\"fs1.S\",\"source\":\"fs1\"}]}";

  queue(false, "{\"errors\":[{\"message\":\"File system does not exist.\"}]}");
  bool exists = true;
  EXPECT_TRUE(client_->checkIfSnapExistsOrNot(s, exists));
  EXPECT_FALSE(exists);

  // The existence check comes first. A PATCH refused with the already-destroyed message counts as
  // success. In 1.x the PATCH uses name= and a body spaced as "destroyed" : true.
  queue(true, found);
  queue(false, "{\"errors\":[{\"message\":\"Snapshot has been destroyed.\"}]}");
  EXPECT_TRUE(client_->destroySnap(s));
  EXPECT_TRUE(record_->hasLog("Snapshot is already destroyed"));
  EXPECT_EQ(lastRequest().type, HTTP_REQ_PATCH);
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.5/file-system-snapshots?name=fs1.S");
  EXPECT_EQ(lastRequest().body, "{\"destroyed\" : true}");

  // The PATCH succeeds, but its answer still shows destroyed false, so the destroy fails and the
  // error quotes the answer.
  queue(true, found);
  queue(true, "{\"items\":[{\"name\":\"fs1.S\",\"destroyed\":false}]}");
  EXPECT_FALSE(client_->destroySnap(s));
  EXPECT_EQ(client_->getErrorStr(),
            "Snap destroy failed. Snapshot [fs1.S] is not destroyed, response[{\"items\":[{\"name\":"
            "\"fs1.S\",\"destroyed\":false}]}] from array [array1]");

  // A DELETE refused with an empty body is taken as success, and flag ends up true.
  queue(true, found);
  queue(false, "");
  bool flag = true;
  EXPECT_TRUE(client_->eradicateSnap(s, flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(lastRequest().type, HTTP_REQ_DELETE);
  EXPECT_FALSE(lastRequest().hasBody);

  // When the lookup finds nothing, eradicate returns true after that one request, with no DELETE,
  // and leaves an error text saying the snapshot does not exist.
  queue(true, "{\"items\":[]}");
  size_t before = requestCount();
  EXPECT_TRUE(client_->eradicateSnap(s, flag));
  EXPECT_EQ(requestCount() - before, 1u);
  EXPECT_EQ(client_->getErrorStr(), "Snap [fs1.S] does not exist for volume [fs1] on array [array1]");
}

TEST_F(FlashBlade, ArrayIdentity) {
  ASSERT_TRUE(connect());
  struct Case {
    bool ok;
    std::string answer;
    bool result;
    std::string name, id, version, error;
  };
  // version is optional; a missing name or id, or an empty items list, fails the call. On failure
  // all three outputs come back empty. On success the error string is empty.
  const Case cases[] = {
      {true, "{\"items\":[{\"name\":\"fb1\",\"id\":\"ID-1\",\"version\":\"3.3.2\"}]}", true,
       "fb1", "ID-1", "3.3.2", ""},
      {true, "{\"items\":[{\"name\":\"fb1\",\"id\":\"ID-1\"}]}", true, "fb1", "ID-1", "", ""},
      {true, "{\"items\":[{\"name\":\"fb1\"}]}", false, "", "", "",
       "name or id not found in response"},
      {true, "{\"items\":[]}", false, "", "", "", "No array details in response"},
      {false, "{\"errors\":[{\"message\":\"Internal error.\"}]}", false, "", "", "",
       "Error in getting the array details from array [array1] error message [Internal error.]"},
  };
  for (const Case& c : cases) {
    queue(c.ok, c.answer);
    std::string name = "x", id = "x", version = "x";
    EXPECT_EQ(client_->getArrayInfo(name, id, version), c.result) << c.answer;
    EXPECT_EQ(lastRequest().url, "https://array1/api/1.5/arrays");
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(version, c.version);
    EXPECT_NE(client_->getErrorStr().find(c.error), std::string::npos) << client_->getErrorStr();
    if (c.result) {
      EXPECT_EQ(client_->getErrorStr(), "");
    }
  }
}

TEST_F(FlashBlade, NetworkInterfaceList) {
  ASSERT_TRUE(connect());
  // The item without an address is dropped, and services may be absent, leaving an empty list.
  queue(true,
        "{\"items\":[{\"name\":\"nfs1\",\"address\":\"10.0.0.5\",\"services\":[\"data\"]},"
        "{\"name\":\"vir0\"},"
        "{\"name\":\"repl0\",\"address\":\"10.0.0.6\"}]}");
  std::vector<FlashBladeInterface> nics;
  ASSERT_TRUE(client_->getNetworkInterfaces(nics));
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.5/network-interfaces");
  ASSERT_EQ(nics.size(), 2u);
  EXPECT_EQ(nics[0].name, "nfs1");
  EXPECT_EQ(nics[0].services, std::vector<std::string>{"data"});
  EXPECT_EQ(nics[1].address, "10.0.0.6");
  EXPECT_TRUE(nics[1].services.empty());
  // An answer with no items fails the call and empties nics; a failed reply's message is quoted in
  // the error.
  queue(true, "{\"pagination_info\":{}}");
  EXPECT_FALSE(client_->getNetworkInterfaces(nics));
  EXPECT_TRUE(nics.empty());
  queue(false, "{\"errors\":[{\"message\":\"Access Denied\"}]}");
  EXPECT_FALSE(client_->getNetworkInterfaces(nics));
  EXPECT_EQ(client_->getErrorStr(),
            "Error in getting the network interfaces from array [array1] error message [Access "
            "Denied]");
}

// The token is echoed in the login answer, in an error message and in a non-JSON logout answer,
// with diagnostics off and on. It must appear in none of the error strings, the record log or the
// captured host log.
TEST_F(FlashBlade, TokenNeverReachesLogsOrErrorTexts) {
  kxtest::LogCapture hostLog;
  for (bool diag : {false, true}) {
    ASSERT_TRUE(connectWith(std::string("{\"username\":\"pureuser\",\"t\":\"") + kToken + "\"}",
                            diag, {"x-auth-token: sess-1\r\n"}));
    queue(false, std::string("{\"errors\":[{\"message\":\"") + kToken + "\"}]}");
    bool exists = false;
    std::string serial;
    client_->checkIfVolWithSourceNameExists("fs1", "", exists, serial);
    EXPECT_EQ(client_->getErrorStr().find(kToken), std::string::npos);
    queue(false, std::string("oops ") + kToken);
    client_->disconnect();
    EXPECT_EQ(client_->getErrorStr().find(kToken), std::string::npos);
  }
  EXPECT_EQ(record_->logText().find(kToken), std::string::npos) << record_->logText();
  EXPECT_FALSE(hostLog.contains(kToken));
}

}  // namespace
