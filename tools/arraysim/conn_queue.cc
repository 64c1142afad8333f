/*
 * Implements the ConnQueue task queue. enqueue sends each task either to jobs_ for the worker
 * threads or, once max_waiting jobs wait, to rejects_ for the single reject thread. Each running
 * task registers a stack ConnContext in active_ and in a thread-local pointer. OpenSSL callbacks
 * and answered() fill in that context's socket and idle time. reclaimIdle, run under mu_ from
 * enqueue and from a polling thread, shuts down the longest-idle sockets when waiting jobs
 * outnumber free workers, and shutdown closes active sockets before joining every thread.
 */
#include "conn_queue.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace arraysim {

namespace {

// tl_queue lets the static SSL callbacks reach the queue's mutex and stopping_ flag.
thread_local ConnContext* tl_conn = nullptr;
thread_local ConnQueue* tl_queue = nullptr;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bytes (or the end of the stream) wait on the socket: a request is coming.
bool hasInput(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  // The zero time-out never blocks; a poll error also counts as input, so that socket is left
  // alone.
  return ::poll(&pfd, 1, 0) != 0;
}

}  // namespace

ConnQueue::ConnQueue(size_t workers, size_t max_waiting)
    : workers_(workers), max_waiting_(max_waiting) {
  for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(&jobs_); });
  threads_.emplace_back([this] { work(&rejects_); });
  threads_.emplace_back([this] { reclaimLoop(); });
}

ConnQueue::~ConnQueue() { shutdown(); }

void ConnQueue::enqueue(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    bool over = jobs_.size() >= max_waiting_;
    (over ? rejects_ : jobs_).push_back({std::move(fn), over});
    if (!over) reclaimIdle();
  }
  cv_.notify_all();
}

void ConnQueue::shutdown() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Once stopped and joined, a second call, such as the destructor's, returns at once.
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    for (auto& [task, ctx] : active_) {
      if (ctx->fd >= 0) ::shutdown(ctx->fd, SHUT_RDWR);
    }
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void ConnQueue::work(std::deque<Job>* jobs) {
  tl_queue = this;
  for (;;) {
    Job job;
    // ctx lives on this worker's stack; its pointer stays in active_ only while job.fn runs and is
    // erased before ctx goes out of scope.
    ConnContext ctx;
    {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait(lk, [&] { return stopping_ || !jobs->empty(); });
      // A worker drains its deque before returning, so jobs still queued at shutdown run; rejected
      // ones are closed at their handshake.
      if (jobs->empty()) return;  // stopping, nothing left
      job = std::move(jobs->front());
      jobs->pop_front();
      ctx.task = ++next_task_;
      ctx.rejected = job.rejected;
      active_[ctx.task] = &ctx;
    }
    tl_conn = &ctx;
    job.fn();
    tl_conn = nullptr;
    std::lock_guard<std::mutex> lk(mu_);
    active_.erase(ctx.task);
  }
}

void ConnQueue::reclaimLoop() {
  std::unique_lock<std::mutex> lk(mu_);
  while (!stopping_) {
    if (!jobs_.empty()) reclaimIdle();
    cv_.wait_for(lk, std::chrono::milliseconds(kReclaimPollMs), [&] { return stopping_; });
  }
}

void ConnQueue::reclaimIdle() {
  size_t serving = 0, closing = 0;
  std::vector<ConnContext*> idle;
  const int64_t now = nowMs();
  for (auto& [task, ctx] : active_) {
    if (ctx->rejected) continue;
    ++serving;
    if (ctx->reclaimed) {
      ++closing;
      continue;
    }
    int64_t since = ctx->idle_since_ms.load();
    if (ctx->fd >= 0 && since != 0 && now - since >= kMinIdleMs) idle.push_back(ctx);
  }
  // Example: 4 workers, 4 serving, 1 closing, 3 jobs waiting: free is 0, so wanted = 3 - 0 - 1 = 2
  // idle sockets to shut down.
  size_t free_workers = workers_ > serving ? workers_ - serving : 0;
  if (jobs_.size() <= free_workers + closing) return;
  size_t wanted = jobs_.size() - free_workers - closing;
  std::sort(idle.begin(), idle.end(), [](const ConnContext* a, const ConnContext* b) {
    return a->idle_since_ms.load() < b->idle_since_ms.load();
  });
  for (ConnContext* ctx : idle) {
    if (wanted == 0) break;
    // A socket with bytes waiting has a request arriving; it is skipped and the next idle one is
    // tried.
    if (hasInput(ctx->fd)) continue;
    // Marked as closing, so later passes count it instead of shutting it down again.
    ctx->reclaimed = true;
    ::shutdown(ctx->fd, SHUT_RDWR);
    --wanted;
  }
}

ConnContext* ConnQueue::current() { return tl_conn; }

void ConnQueue::watchHandshakes(SSL_CTX* ctx) {
  SSL_CTX_set_info_callback(ctx, &ConnQueue::onInfo);
  SSL_CTX_set_msg_callback(ctx, &ConnQueue::onMessage);
}

void ConnQueue::answered() {
  if (tl_conn) tl_conn->idle_since_ms = nowMs();
}

void ConnQueue::onInfo(const SSL* ssl, int where, int) {
  if (!tl_conn || !tl_queue) return;
  if (where & SSL_CB_HANDSHAKE_DONE) tl_conn->idle_since_ms = nowMs();
  if (!(where & SSL_CB_HANDSHAKE_START)) return;
  std::lock_guard<std::mutex> lk(tl_queue->mu_);
  tl_conn->fd = SSL_get_fd(ssl);
  // Over the bound, or stopping: the connection ends before its handshake.
  if ((tl_queue->stopping_ || tl_conn->rejected) && tl_conn->fd >= 0) {
    ::shutdown(tl_conn->fd, SHUT_RDWR);
  }
}

void ConnQueue::onMessage(int write_p, int, int, const void*, size_t, SSL*, void*) {
  // Only incoming records (write_p 0) mark the connection busy; the records of its own answers
  // leave the idle time unchanged.
  if (!write_p && tl_conn) tl_conn->idle_since_ms = 0;
}

}  // namespace arraysim
