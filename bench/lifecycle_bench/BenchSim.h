// The simulator a lifecycle measurement runs against: an arraysim child on
// a scenario of the benchmark's own, kept whole in its request log, its
// admin API, and what an administrator sets up before a job (volumes
// connected to the backup host). Stopped, and its folder removed, by the
// destructor or by stop().
#ifndef KXBENCH_BENCHSIM_H
#define KXBENCH_BENCHSIM_H

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Simulator.h"

namespace kxbench {

// The backup client every scenario knows: an iSCSI host on each array.
inline const char kBackupHost[] = "backup01";
inline const char kBackupInitiator[] = "iqn.1994-05.com.redhat:backup01";
// The default protection group of the benchmark's jobs (subclient 17,
// deployment 42).
inline const char kJobGroup[] = "KX-2A-17";

// A FlashArray named name with the given volumes, the backup host and one
// iSCSI port; with a group, the job's default protection group holds
// groupVolumes. id must be unique among the scenario's arrays.
nlohmann::json flashArray(const std::string& name, int id, const std::vector<std::string>& volumes,
                          const std::vector<std::string>& groupVolumes);

class BenchSim {
 public:
  BenchSim() = default;
  ~BenchSim() { stop(); }
  BenchSim(const BenchSim&) = delete;
  BenchSim& operator=(const BenchSim&) = delete;

  // Starts arraysim on {"arrays": arrays} in a new temporary folder; false
  // with *error on failure.
  bool start(const std::string& program, const std::vector<nlohmann::json>& arrays,
             std::string* error);
  // Stops the simulator and removes its folder; safe to call twice.
  void stop();

  // The temporary folder (removed by stop()): jobs may live there too.
  const std::string& folder() const { return dir_; }
  const std::string& arraysFile() const { return arraysFile_; }
  const std::string& caFile() const { return arrays_.caFile; }
  const std::vector<kxsnap::SimArray>& arrays() const { return arrays_.arrays; }

  // Admin API of array i (/sim/v1/PATH): the parsed answer, null on failure.
  nlohmann::json admin(size_t i, const std::string& method, const std::string& path) const;
  // Logs in once and connects every volume to host (POST host/H/volume/V).
  bool connectVolumes(size_t i, const std::string& host, const std::vector<std::string>& volumes,
                      std::string* error) const;

 private:
  std::string dir_;
  std::string arraysFile_;
  std::unique_ptr<kxsnap::SimulatorProcess> process_;
  kxsnap::SimArrays arrays_;
};

}  // namespace kxbench

#endif  // KXBENCH_BENCHSIM_H
