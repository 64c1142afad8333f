// The worker pool behind one array's HTTPS server, and how TLS connections
// are counted.
//
// cpp-httplib hands every accepted socket to its task queue as one task that
// performs the TLS handshake and then serves every kept-alive request of the
// connection on the same thread. So one task is one TLS connection: the
// queue gives each task a context, reachable through a thread-local pointer
// while the task runs, and request handlers read the connection number from
// it. The socket of the connection is learnt from the TLS handshake (an
// SSL_CTX info callback); at shutdown it is shut down so that idle
// kept-alive connections end at once instead of at their idle time-out.
//
// A kept-alive connection holds its worker while it waits for its next
// request. When connections wait for a worker and every worker is taken,
// the connection idle for longest (none of a request read or unanswered,
// nothing waiting on its socket, idle for at least kMinIdleMs) is shut down
// so that its worker serves a newcomer; its client reconnects for its next
// request. Idleness is learnt from the TLS layer (a message callback marks
// a connection busy when a record arrives) and from the server's logger,
// which runs once an answer is written.
#ifndef ARRAYSIM_CONN_QUEUE_H_
#define ARRAYSIM_CONN_QUEUE_H_

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace arraysim {

struct ConnContext {
  uint64_t task = 0;      // per queue, in accept order
  int fd = -1;            // known once the handshake started
  bool rejected = false;  // over the bound: closed at the handshake
  bool reclaimed = false; // shut down for a waiting connection
  uint64_t number = 0;    // REST connection number, 0 until the first REST request
  // Steady-clock milliseconds since the connection has been waiting for a
  // request; 0 while a handshake or a request is under way.
  std::atomic<int64_t> idle_since_ms{0};
};

class ConnQueue : public httplib::TaskQueue {
 public:
  // An idle connection younger than this is never reclaimed: it may be a
  // client between two requests.
  static constexpr int64_t kMinIdleMs = 250;
  // How often waiting connections look for a worker to reclaim.
  static constexpr int64_t kReclaimPollMs = 100;

  // `workers` connections are served at once; up to `max_waiting` more wait
  // for a worker; beyond that a connection is closed at its TLS handshake
  // by one extra thread.
  ConnQueue(size_t workers, size_t max_waiting);
  ~ConnQueue() override;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

  // The context of the connection served by the calling thread, or null.
  static ConnContext* current();

  // Install on the server's SSL_CTX to learn each connection's socket and
  // when records arrive.
  static void watchHandshakes(SSL_CTX* ctx);

  // Call once an answer is written (the server's logger): the connection of
  // the calling thread waits for its next request from now on.
  static void answered();

 private:
  struct Job {
    std::function<void()> fn;
    bool rejected;
  };
  void work(std::deque<Job>* jobs);
  void reclaimLoop();
  // Shuts down idle connections for the connections that wait. REQUIRES: mu_.
  void reclaimIdle();
  static void onInfo(const SSL* ssl, int where, int ret);
  static void onMessage(int write_p, int version, int content_type, const void* buf, size_t len,
                        SSL* ssl, void* arg);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::deque<Job> rejects_;
  std::map<uint64_t, ConnContext*> active_;
  std::vector<std::thread> threads_;
  size_t workers_;
  size_t max_waiting_;
  uint64_t next_task_ = 0;
  bool stopping_ = false;
};

}  // namespace arraysim

#endif  // ARRAYSIM_CONN_QUEUE_H_
