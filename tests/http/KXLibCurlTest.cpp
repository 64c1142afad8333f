/*
 * Tests the KXLibCurl client against a local cpp-httplib HTTPS server that runs on its own thread
 * with a generated test certificate. LocalHttps records every request it handles under a mutex and
 * answers by path: a login that sets a token and session cookie, a cookie check, an error, and
 * slow and stalling replies. It counts connections by the distinct client ports seen. The fixture
 * points trust at the test certificate and sets the timeouts in SetUp before any client is
 * initialised, and TearDown restores the total timeout the timeout tests lower. The tests cover
 * connection reuse, methods and bodies, header lists, in-memory cookie stores, response headers,
 * error status, certificate checks, timeouts, URL refusal, use from several threads and TLS peer
 * inspection.
 */
#include "KXLibCurl.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "KXPlatformConfig.h"
#include "KXTlsPeer.h"
#include "TestTls.h"

namespace {

// The client's remote port stands for the connection a request came on.
struct Seen {
  std::string method, path, body, cookie;
  std::vector<std::string> headers;  // "name: value" as the server parsed them
  int port = 0;
};

class LocalHttps {
 public:
  explicit LocalHttps(const kxtest::TestCertificate& cert)
      : server_(cert.certFile().c_str(), cert.keyFile().c_str()) {
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      // get_header_value gives an empty string when no Cookie header was sent.
      Seen s{req.method, req.path, req.body, req.get_header_value("Cookie"), {}, req.remote_port};
      for (const auto& h : req.headers) s.headers.push_back(h.first + ": " + h.second);
      {
        // Handlers run on the server's worker threads while tests read seen(), so every access
        // goes through the mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(s);
      }
      // The token header and session cookie set here are what the cookie and response-header tests
      // look for.
      if (req.path == "/login") {
        res.set_header("X-Auth-Token", "sess-1");
        res.set_header("Set-Cookie", "session=s1; Path=/; Secure; HttpOnly");
        res.set_content("{\"username\":\"u\"}", "application/json");
      } else if (req.path == "/needcookie") {
        bool ok = s.cookie.find("session=s1") != std::string::npos;
        res.status = ok ? 200 : 401;
        res.set_content(ok ? "{\"ok\":true}" : "[{\"msg\":\"no session\"}]", "application/json");
      } else if (req.path == "/error") {
        res.status = 400;
        res.set_content("[{\"msg\":\"Volume does not exist.\"}]", "application/json");
      } else if (req.path == "/slow") {
        // Sleeps 2.5 seconds before any reply, longer than the 1-second total timeout the timeout
        // tests set.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        res.set_content("late", "text/plain");
      } else {
        res.set_content("{\"method\":\"" + req.method + "\"}", "application/json");
      }
    };
    // A 200 whose body stops half-way for longer than the client waits.
    server_.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        // The first call writes the 11 bytes of "{\"partial\":". The next call, at a nonzero
        // offset, sleeps before ending the body.
        if (offset == 0) return sink.write("{\"partial\":", 11);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        sink.done();
        return true;
      });
    });
    // Only these paths are recorded, each under all five methods the client can send.
    for (const char* p : {"/login", "/needcookie", "/error", "/slow", "/any"}) {
      server_.Get(p, record);
      server_.Post(p, record);
      server_.Put(p, record);
      server_.Delete(p, record);
      server_.Patch(p, record);
    }
    // A high keep-alive count stops the server from closing a reused connection mid-test, which
    // would show up as an extra client port.
    server_.set_keep_alive_max_count(1000);
    // Binds a free loopback port before listening. The spin-wait keeps the constructor from
    // returning before requests can be accepted.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalHttps() {
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // Each new TCP connection comes from a new client port, so the number of distinct ports is the
  // number of connections used.
  size_t connections() {
    std::set<int> ports;
    for (const Seen& s : seen()) ports.insert(s.port);
    return ports.size();
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

bool hasHeader(const Seen& s, const std::string& line) {
  for (const std::string& h : s.headers) {
    if (h == line) return true;
  }
  return false;
}

// Compares name plus colon without regard to case, so "X-Injected" matches a line "x-injected: b".
bool hasHeaderNamed(const Seen& s, const std::string& name) {
  for (const std::string& h : s.headers) {
    if (strncasecmp(h.c_str(), (name + ":").c_str(), name.size() + 1) == 0) return true;
  }
  return false;
}

class LibCurlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cert_.ok());
    // Trust only the test certificate, with verification on and timeouts of 20 seconds total and 5
    // to connect.
    kxplatform::setHttpCaFile(cert_.certFile());
    kxplatform::setHttpInsecure(false);
    kxplatform::setHttpTimeout(20);
    kxplatform::setHttpConnectTimeout(5);
  }
  // Restores the total timeout, since several tests lower it to 1 second.
  void TearDown() override { kxplatform::setHttpTimeout(120); }

  bool send(KXLibCurl& http, _http_req_type_ type, const std::string& path,
            const std::string& body = "") {
    // An empty body goes out as a null pointer with size 0.
    return http.KXLibCurlSendHttpReq(type, server_.url(path), body.empty() ? nullptr : body.data(),
                                     body.size(), false, nullptr);
  }
  std::string body(KXLibCurl& http) {
    size_t n = 0;
    const char* text = http.GetHttpResponse(&n, false);
    return std::string(text, n);
  }

  kxtest::TestCertificate cert_;
  // Declared after cert_, so the certificate exists when the server is built from it.
  LocalHttps server_{cert_};
};

TEST_F(LibCurlTest, OneClientKeepsOneConnectionForAllItsRequests) {
  KXLibCurl first, second;
  ASSERT_TRUE(first.KXLibCurlInit("", true, true, nullptr));
  ASSERT_TRUE(second.KXLibCurlInit("", true, true, nullptr));
  // Five requests from one client share one connection. The second client adds one, and the first
  // client's later DELETE reuses its own, giving 2.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(send(first, HTTP_REQ_GET, "/any"));
  EXPECT_EQ(server_.connections(), 1u);
  ASSERT_TRUE(send(second, HTTP_REQ_POST, "/any", "{}"));
  ASSERT_TRUE(send(first, HTTP_REQ_DELETE, "/any"));
  EXPECT_EQ(server_.connections(), 2u);
}

TEST_F(LibCurlTest, MethodsAndBodiesGoOutAsAsked) {
  KXLibCurl http;
  ASSERT_TRUE(http.KXLibCurlInit("", true, true, nullptr));
  struct Case {
    _http_req_type_ type;
    std::string body, method;
  } cases[] = {{HTTP_REQ_POST, "{\"a\":1}", "POST"}, {HTTP_REQ_GET, "", "GET"},
               {HTTP_REQ_PUT, "{\"name\":\"n\"}", "PUT"}, {HTTP_REQ_DELETE, "", "DELETE"},
               {HTTP_REQ_PATCH, "{\"destroyed\" : true}", "PATCH"}, {HTTP_REQ_POST, "", "POST"},
               {HTTP_REQ_GET, "", "GET"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(send(http, c.type, "/any", c.body)) << c.method;
    Seen s = server_.seen().back();
    EXPECT_EQ(s.method, c.method);
    EXPECT_EQ(s.body, c.body) << c.method;
    EXPECT_EQ(body(http), "{\"method\":\"" + c.method + "\"}");
  }
  // A POST with an empty body and a GET after it still run on the same single connection.
  EXPECT_EQ(server_.connections(), 1u);
}

TEST_F(LibCurlTest, HeaderListIsSentAsAppendedAndDroppedOnFree) {
  KXLibCurl http;
  // The header text given to Init is not among the headers the server sees; the Content-Type check
  // below asserts this.
  ASSERT_TRUE(http.KXLibCurlInit("Content-Type: application/json", true, true, nullptr));
  EXPECT_TRUE(http.KXLibCurlAppendHeader(0, "Accept: application/json"));
  EXPECT_TRUE(http.KXLibCurlAppendHeader(0, ""));
  EXPECT_TRUE(http.KXLibCurlAppendHeader(0, "User-Agent: KxSnapPureStor"));
  // A value carrying CR LF is refused and none of it reaches the server, and neither does an
  // unknown list index such as 7.
  EXPECT_FALSE(http.KXLibCurlAppendHeader(0, "X-Bad: a\r\nX-Injected: b"));
  EXPECT_FALSE(http.KXLibCurlAppendHeader(7, "whatever"));
  ASSERT_TRUE(send(http, HTTP_REQ_GET, "/any"));
  Seen s = server_.seen().back();
  EXPECT_TRUE(hasHeader(s, "Accept: application/json"));
  EXPECT_TRUE(hasHeader(s, "User-Agent: KxSnapPureStor"));
  EXPECT_FALSE(hasHeaderNamed(s, "X-Injected"));
  EXPECT_FALSE(hasHeaderNamed(s, "Content-Type"));

  http.KXLibCurlFreeHttpHeaderList();
  ASSERT_TRUE(send(http, HTTP_REQ_GET, "/any"));
  EXPECT_FALSE(hasHeader(server_.seen().back(), "Accept: application/json"));
}

TEST_F(LibCurlTest, SessionCookiesStayInMemoryAcrossHeaderResets) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Runs inside the certificate folder so the test can check afterwards that no cookie file was
  // written there.
  ASSERT_EQ(chdir(cert_.dir().c_str()), 0);
  {
    KXLibCurl http;
    ASSERT_TRUE(http.KXLibCurlInit("", true, true, nullptr));
    // List 3 takes the name of a cookie store. Reusing the name after the header list is freed
    // keeps the session cookie from /login.
    ASSERT_TRUE(http.KXLibCurlAppendHeader(3, "PURE-127.0.0.1.txt"));
    ASSERT_TRUE(send(http, HTTP_REQ_POST, "/login", "{}"));
    http.KXLibCurlFreeHttpHeaderList();
    ASSERT_TRUE(http.KXLibCurlAppendHeader(3, "PURE-127.0.0.1.txt"));
    EXPECT_TRUE(send(http, HTTP_REQ_GET, "/needcookie"));

    // Another name is another store: the session cookie is not sent there.
    ASSERT_TRUE(http.KXLibCurlAppendHeader(3, "PURE-other.txt"));
    EXPECT_FALSE(send(http, HTTP_REQ_GET, "/needcookie"));
    EXPECT_EQ(http.GetHttpStatus(), 401);
  }
  // After the client is destroyed, neither store exists on disk. A fresh client naming the same
  // store has no session, so stores live in memory per client.
  EXPECT_FALSE(std::filesystem::exists(cert_.dir() + "/PURE-127.0.0.1.txt"));
  EXPECT_FALSE(std::filesystem::exists(cert_.dir() + "/PURE-other.txt"));
  ASSERT_EQ(chdir(cwd), 0);

  KXLibCurl fresh;
  ASSERT_TRUE(fresh.KXLibCurlInit("", true, true, nullptr));
  ASSERT_TRUE(fresh.KXLibCurlAppendHeader(3, "PURE-127.0.0.1.txt"));
  EXPECT_FALSE(send(fresh, HTTP_REQ_GET, "/needcookie"));
}

TEST_F(LibCurlTest, ResponseHeaderByNameWithoutRegardToCase) {
  KXLibCurl http;
  ASSERT_TRUE(http.KXLibCurlInit("", true, true, nullptr));
  ASSERT_TRUE(send(http, HTTP_REQ_POST, "/login"));
  // The answer is the whole header line, CR LF included, matched on the full name without regard
  // to case. A prefix such as "x-auth" matches nothing.
  EXPECT_EQ(http.GetHttpResponseHeader("x-auth-token"), "X-Auth-Token: sess-1\r\n");
  EXPECT_EQ(http.GetHttpResponseHeader("X-AUTH-TOKEN"), "X-Auth-Token: sess-1\r\n");
  EXPECT_EQ(http.GetHttpResponseHeader("x-auth"), "");
  ASSERT_TRUE(send(http, HTTP_REQ_GET, "/any"));
  // Each response replaces the headers of the one before.
  EXPECT_EQ(http.GetHttpResponseHeader("x-auth-token"), "");
}

TEST_F(LibCurlTest, ErrorStatusFailsButKeepsTheBody) {
  KXLibCurl http;
  ASSERT_TRUE(http.KXLibCurlInit("", true, true, nullptr));
  EXPECT_FALSE(send(http, HTTP_REQ_GET, "/error"));
  EXPECT_EQ(http.GetHttpStatus(), 400);
  EXPECT_EQ(body(http), "[{\"msg\":\"Volume does not exist.\"}]");
  // A 400 makes the send fail but leaves status, body and a last-error text readable.
  EXPECT_EQ(http.GetLastError(), "HTTP status 400");
}

TEST_F(LibCurlTest, UntrustedCertificateFailsWithItsReasonLogged) {
  kxtest::TestCertificate other;
  ASSERT_TRUE(other.ok());
  kxplatform::setHttpCaFile(other.certFile());
  kxtest::LogCapture log;
  KXLibCurl http;
  ASSERT_TRUE(http.KXLibCurlInit("", true, true, nullptr));
  EXPECT_FALSE(send(http, HTTP_REQ_GET, "/any"));
  EXPECT_NE(http.GetLastError().find("certificate"), std::string::npos) << http.GetLastError();
  EXPECT_TRUE(log.contains("certificate"));
  // The handshake fails before any request is sent, so the server records nothing.
  EXPECT_TRUE(server_.seen().empty());

  // With verification turned off, a client initialised afterwards accepts the same untrusted
  // certificate.
  kxplatform::setHttpInsecure(true);
  KXLibCurl optedOut;
  ASSERT_TRUE(optedOut.KXLibCurlInit("", true, true, nullptr));
  EXPECT_TRUE(send(optedOut, HTTP_REQ_GET, "/any"));
}

TEST_F(LibCurlTest, TotalTimeOutEndsAHangingRequest) {
  kxplatform::setHttpTimeout(1);
  KXLibCurl http;
  ASSERT_TRUE(http.KXLibCurlInit("", true, true, nullptr));
  EXPECT_FALSE(send(http, HTTP_REQ_GET, "/slow"));
  // libcurl's error 28 is its operation-timed-out code.
  EXPECT_NE(http.GetLastError().find("curl error 28"), std::string::npos) << http.GetLastError();
}

TEST_F(LibCurlTest, ATimedOutTransferReportsNoStatus) {
  kxplatform::setHttpTimeout(1);
  KXLibCurl http;
  ASSERT_TRUE(http.KXLibCurlInit("", true, true, nullptr));
  // /stall has already sent a 200 and part of its body before timing out, yet the status still
  // reads 0, just as for /slow.
  for (const char* path : {"/stall", "/slow"}) {
    EXPECT_FALSE(send(http, HTTP_REQ_GET, path));
    EXPECT_NE(http.GetLastError().find("curl error 28"), std::string::npos) << http.GetLastError();
    EXPECT_EQ(http.GetHttpStatus(), 0) << path;
  }
}

TEST_F(LibCurlTest, OnlyInitialisedClientsAndHttpsUrlsAreCarriedOut) {
  KXLibCurl http;
  EXPECT_FALSE(send(http, HTTP_REQ_GET, "/any"));
  ASSERT_TRUE(http.KXLibCurlInit("", true, true, nullptr));
  std::string plain = server_.url("/any");
  // Turns "https" into "http", so the URL is plain HTTP.
  plain.replace(0, 5, "http");
  EXPECT_FALSE(http.KXLibCurlSendHttpReq(HTTP_REQ_GET, plain, nullptr, 0, false, nullptr));
  EXPECT_FALSE(http.KXLibCurlSendHttpReq(HTTP_REQ_GET, server_.url("/a b"), nullptr, 0, false,
                                         nullptr));
  // Not one of these refused sends reached the server.
  EXPECT_TRUE(server_.seen().empty());
}

// A host running many jobs uses clients on several threads at once, the
// first of them possibly together (the library's global set-up): every
// request goes out once, on its client's own connection, and every client
// gets its own answers.
TEST_F(LibCurlTest, ClientsOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 8, kRequests = 20;
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      KXLibCurl http;
      // Counts the failure and ends this thread's lambda.
      if (!http.KXLibCurlInit("", true, true, nullptr)) return void(++failures);
      for (int i = 0; i < kRequests; ++i) {
        // Every body is unique and methods alternate, so the server's record can show each request
        // arrived exactly once.
        const std::string text = "t" + std::to_string(t) + "-" + std::to_string(i);
        const _http_req_type_ type = i % 2 ? HTTP_REQ_PUT : HTTP_REQ_POST;
        const std::string expected = i % 2 ? "{\"method\":\"PUT\"}" : "{\"method\":\"POST\"}";
        if (!send(http, type, "/any", text) || body(http) != expected) ++failures;
      }
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  std::multiset<std::string> bodies;
  for (const Seen& s : server_.seen()) bodies.insert(s.body);
  EXPECT_EQ(bodies.size(), static_cast<size_t>(kThreads * kRequests));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRequests; ++i)
      EXPECT_EQ(bodies.count("t" + std::to_string(t) + "-" + std::to_string(i)), 1u) << t << " " << i;
  // One connection per client: 8 threads, 8 distinct ports.
  EXPECT_EQ(server_.connections(), static_cast<size_t>(kThreads));
}

// The certificate is described whether or not it is trusted; the chain and
// the name are judged apart, so a wrong CA and a wrong name differ.
TEST_F(LibCurlTest, TlsPeerInspectionTellsTheCertificateAndWhyItIsRefused) {
  kxtest::TestCertificate other;
  ASSERT_TRUE(other.ok());
  const std::string port = server_.url("/").substr(std::string("https://127.0.0.1:").size());
  struct Case {
    std::string caFile;
    std::string host;
    bool trusted;
    bool unknownIssuer;
    bool nameMatches;
  };
  const Case cases[] = {
      {cert_.certFile(), "127.0.0.1", true, false, true},
      {other.certFile(), "127.0.0.1", false, true, true},
      {cert_.certFile(), "localhost", true, false, false},  // the certificate names IP:127.0.0.1 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caFile + " " + c.host);
    kxplatform::setHttpCaFile(c.caFile);
    KXTlsPeer peer;
    std::string error;
    ASSERT_TRUE(kxplatform::inspectTlsPeer("https://" + c.host + ":" + port.substr(0, port.find('/')) +
                                               "/api/api_version",
                                           &peer, &error))
        << error;
    EXPECT_EQ(peer.subject, "CN=127.0.0.1");
    EXPECT_EQ(peer.issuer, "CN=127.0.0.1");
    EXPECT_EQ(peer.names, std::vector<std::string>{"IP:127.0.0.1"});
    // 32 digest bytes as hex pairs with a separator between each: 64 + 31 = 95 = 32*3-1.
    EXPECT_EQ(peer.sha256.size(), 32u * 3 - 1) << peer.sha256;
    EXPECT_EQ(peer.tlsVersion.rfind("TLSv1.", 0), 0u) << peer.tlsVersion;
    EXPECT_EQ(peer.notAfter.size(), 20u) << peer.notAfter;
    EXPECT_EQ(peer.chainTrusted(), c.trusted) << peer.chainErrorText;
    EXPECT_EQ(peer.unknownIssuer, c.unknownIssuer);
    EXPECT_EQ(peer.nameMatches, c.nameMatches);
  }
  // Any request the inspection leaves in the record carries no session cookie or token header.
  for (const Seen& s : server_.seen()) {
    EXPECT_EQ(s.path, "/api/api_version");
    EXPECT_EQ(s.cookie, "");
    EXPECT_FALSE(hasHeaderNamed(s, "api-token"));
    EXPECT_FALSE(hasHeaderNamed(s, "x-auth-token"));
  }
  KXTlsPeer none;
  std::string error;
  // Nothing listens on port 1; libcurl's error 7 is its could-not-connect code.
  EXPECT_FALSE(kxplatform::inspectTlsPeer("https://127.0.0.1:1/", &none, &error));
  EXPECT_NE(error.find("curl error 7"), std::string::npos) << error;
}

}  // namespace
