/*
 * Stands in for the libcurl client in tests: every client shares one process-wide World, guarded
 * by its mutex, where a test scripts what requests get back and later reads what was done. A send
 * records the request, then answers with the oldest queued reply, or else the handler's reply, or
 * else a failure; a client whose init was refused always fails, and a status of 0 becomes 200 or
 * 400 depending on the reply's ok. Each call is also appended to events in call order, and reset
 * clears the script and the records between tests.
 */
#include <cctype>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttp.h"

namespace kxfakehttp {
namespace {

struct World {
  std::mutex mutex;
  std::deque<Reply> replies;
  Handler handler;
  bool initResult = true;
  std::vector<std::string> refused;
  std::vector<Request> requests;
  std::vector<std::string> events;
  int created = 0;
  int alive = 0;
};

World& world() {
  static World* w = new World();  // outlives every client, also at exit
  return *w;
}

}  // namespace

void reset() {
  World& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.replies.clear();
  w.handler = nullptr;
  w.initResult = true;
  w.refused.clear();
  w.requests.clear();
  w.events.clear();
  // alive is left alone, because clients still standing will each decrement it when they are
  // destroyed.
  w.created = 0;
}

void queueReply(const Reply& reply) {
  std::lock_guard<std::mutex> lock(world().mutex);
  world().replies.push_back(reply);
}

void setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(world().mutex);
  world().handler = std::move(handler);
}

void setInitResult(bool ok) {
  std::lock_guard<std::mutex> lock(world().mutex);
  world().initResult = ok;
}

void refuseHeader(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(world().mutex);
  world().refused.push_back(prefix);
}

std::vector<Request> requests() {
  std::lock_guard<std::mutex> lock(world().mutex);
  return world().requests;
}

std::vector<std::string> events() {
  std::lock_guard<std::mutex> lock(world().mutex);
  return world().events;
}

int clientsCreated() {
  std::lock_guard<std::mutex> lock(world().mutex);
  return world().created;
}

int clientsAlive() {
  std::lock_guard<std::mutex> lock(world().mutex);
  return world().alive;
}

}  // namespace kxfakehttp

using kxfakehttp::world;

// number is the client's creation order, copied into each request so that a test can tell clients
// apart.
struct KXLibCurl::Impl {
  int number = 0;
  bool initialised = false;
  std::vector<std::string> headers;
  std::string cookieKey;
  kxfakehttp::Reply last;
  std::string lastError;
};

namespace {
void note(const std::string& event) {
  std::lock_guard<std::mutex> lock(world().mutex);
  world().events.push_back(event);
}
}  // namespace

KXLibCurl::KXLibCurl() : impl_(new Impl) {
  std::lock_guard<std::mutex> lock(world().mutex);
  impl_->number = ++world().created;
  ++world().alive;
}

KXLibCurl::~KXLibCurl() {
  {
    std::lock_guard<std::mutex> lock(world().mutex);
    --world().alive;
  }
  delete impl_;
}

bool KXLibCurl::KXLibCurlInit(const std::string&, bool, bool, KXLibCurlWriteCallback) {
  // note takes the mutex itself, so it is called before the lock below; the mutex is not
  // recursive, and calling it under the lock would deadlock.
  note("init");
  std::lock_guard<std::mutex> lock(world().mutex);
  impl_->initialised = world().initResult;
  return impl_->initialised;
}

void KXLibCurl::KXLibCurlFreeHttpHeaderList() {
  note("free");
  impl_->headers.clear();
}

bool KXLibCurl::KXLibCurlAppendHeader(int kind, const std::string& text) {
  note("append " + std::to_string(kind) + " " + text);
  {
    std::lock_guard<std::mutex> lock(world().mutex);
    for (const std::string& prefix : world().refused) {
      // A refused prefix applies to every kind, cookie names included, and an empty prefix refuses
      // every header.
      if (text.compare(0, prefix.size(), prefix) == 0) return false;
    }
  }
  if (kind == KXCURL_HEADER_COOKIES) {
    impl_->cookieKey = text;
    return true;
  }
  if (kind != KXCURL_HEADER_LINE) return false;
  if (!text.empty()) impl_->headers.push_back(text);
  return true;
}

bool KXLibCurl::KXLibCurlSendHttpReq(_http_req_type_ type, const std::string& url,
                                     const char* body, size_t bodyLength, bool, const char*) {
  note("send " + std::to_string(static_cast<int>(type)) + " " + url);
  kxfakehttp::Request request;
  request.client = impl_->number;
  request.type = static_cast<int>(type);
  request.url = url;
  request.hasBody = body != nullptr && bodyLength > 0;
  if (request.hasBody) request.body.assign(body, bodyLength);
  request.headers = impl_->headers;
  request.cookieKey = impl_->cookieKey;

  kxfakehttp::Handler handler;
  kxfakehttp::Reply reply;
  bool scripted = false;
  {
    std::lock_guard<std::mutex> lock(world().mutex);
    world().requests.push_back(request);
    if (!world().replies.empty()) {
      reply = world().replies.front();
      world().replies.pop_front();
      scripted = true;
    } else {
      handler = world().handler;
    }
  }
  // The handler runs outside the lock, so it may call queueReply or the other functions here
  // without deadlocking.
  if (!scripted) {
    reply = handler ? handler(request) : kxfakehttp::Reply{false, "", {}, 0};
  }
  // A refused init still consumes a queued reply, but the answer is always a failure.
  if (!impl_->initialised) reply = kxfakehttp::Reply{false, "", {}, 0};
  // For example, a queued reply with ok true and status 0 is reported as 200; with ok false it is
  // reported as 400.
  if (reply.status == 0) reply.status = reply.ok ? 200 : 400;
  impl_->last = reply;
  impl_->lastError = reply.ok ? "" : "HTTP status " + std::to_string(reply.status);
  return reply.ok;
}

const char* KXLibCurl::GetHttpResponse(size_t* length, bool) {
  note("response");
  if (length != nullptr) *length = impl_->last.body.size();
  return impl_->last.body.c_str();
}

std::string KXLibCurl::GetHttpResponseHeader(const std::string& name) {
  note("header " + name);
  for (const std::string& line : impl_->last.headers) {
    size_t colon = line.find(':');
    // The colon must sit exactly where the name ends; the name is then compared letter by letter
    // without regard to case, and the whole line is returned.
    if (colon != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < colon && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(line[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return line;
  }
  return std::string();
}

std::string KXLibCurl::GetLastError() const { return impl_->lastError; }

long KXLibCurl::GetHttpStatus() const { return impl_->last.status; }
// Always empty, because no request here ever times out.
std::string KXLibCurl::GetTimeoutCause() const { return std::string(); }
