// The array simulator as a child process on loopback for one test fixture
// or benchmark: started in a fresh state folder, stopped with SIGTERM (and
// the folder removed) by stop() or on destruction. The child also gets
// SIGTERM when the thread that started it ends, so a crashed or killed
// owner leaves no simulator behind: start it from a thread that lives as
// long as the object (the main thread).
#ifndef KXTEST_SIMPROCESS_H
#define KXTEST_SIMPROCESS_H

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kxtest {

class SimProcess {
 public:
  // The built-in scenario.
  SimProcess();
  // The given scenario, written to the state folder first.
  explicit SimProcess(const nlohmann::json& scenario);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Stops the child, waits for it and removes the state folder. Idempotent;
  // safe to call from another thread (a signal watcher) while the object
  // lives. Afterwards ok() is false.
  void stop();

  bool ok() const { return ok_; }
  const std::string& caFile() const { return ca_; }
  // The state folder; removed by stop().
  const std::string& dir() const { return dir_; }
  // The array of that name from arrays.json ({name, kind, address, users}).
  nlohmann::json array(const std::string& name) const;
  // "127.0.0.1:PORT" of the array.
  std::string address(const std::string& name) const;
  std::string token(const std::string& name) const;
  // GET of an admin path ("stats", "requests") on the array, parsed; a
  // null value when it fails. Uses a fresh HTTP client each time.
  nlohmann::json admin(const std::string& name, const std::string& what) const;

 private:
  void start(const nlohmann::json* scenario);
  bool spawn(const std::vector<std::string>& args);

  bool ok_ = false;
  pid_t pid_ = -1;
  std::string dir_, ca_;
  nlohmann::json arrays_;
  std::mutex stop_mu_;
};

}  // namespace kxtest

#endif  // KXTEST_SIMPROCESS_H
