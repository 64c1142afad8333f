// The backup host kxsnap plays for one job: the in-memory host model set up
// from the job file and its state file, with the registered arrays, the
// job's records, the simulated SAN and the remote proxies.
#ifndef KXSNAP_HOST_H
#define KXSNAP_HOST_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FailureCause.h"
#include "JobFile.h"
#include "JobState.h"
#include "ModelOSUtil.h"

namespace kxsnap {

class EsxServer;
class San;

class Host : public kxhost::ModelOSUtil {
 public:
  Host();
  ~Host() override;

  // Registers the job's arrays (and those of its simulator), makes the
  // records from the state (or, the first time, from the job's devices) and
  // applies the job's options to every record. proxyName selects the
  // registrations of that proxy instead of the job's own.
  bool setUp(const Job& job, const JobState& state, const std::string& proxyName,
             std::string* error);

  // The CA file of the job's simulator ("" when none).
  const std::string& caFile() const { return caFile_; }
  const Job& job() const { return job_; }
  San* san() { return san_.get(); }
  // The job's ESX server, null when it has none.
  EsxServer* esx() { return esx_.get(); }
  // Lists the ESX server's devices, initiators and VPD pages under its
  // name and under every record's host identifier that names it.
  void publishEsx();
  // A rescan of the ESX server asks its fabric again; false when call is
  // not about the ESX server.
  bool rescanEsx(const kxhost::RescanCall& call);

  // The records' state and the SAN names, for the state file.
  JobState snapshotState() const;
  // A record with that state joins the job, with the job's options.
  kxhost::ModelSnapInfo& addJobRecord(kxhost::RecordState state);

  // Writes every record's log lines to the host log (or the record log)
  // and forgets them.
  void flushRecordLogs();
  // Before a step's call: its records lose the error code, message and
  // cause of the step before (an outcome belongs to one step); all else
  // the plug-in wrote stays. Forgets the lines kept for stepOutcome.
  void beginStep();
  // After the call (and flushRecordLogs): the step's records with the
  // lines logged on them since beginStep.
  std::vector<StepRecord> stepOutcome();
  // Where flushRecordLogs writes: "" the host log, else this file, appended
  // (a job's own log while other jobs share the process and its host log).
  void setRecordLog(const std::string& path) { recordLog_ = path; }
  // The SAN names new devices PREFIX1, PREFIX2, ... ("" /dev/kxsd); jobs
  // sharing the process need prefixes of their own, the device tree being
  // one per process. Takes effect at setUp.
  void setDevicePrefix(const std::string& prefix) { devicePrefix_ = prefix; }

  // As a host does after prepare: every prepared record (status 1) whose
  // device asks for a replication-target copy and has none yet gets one, a
  // new record with the source's binding and snapshot metadata (as types 6
  // and 82) and device flag 0x1000000.
  void makeReplicationCopies();

  // Chooses the records a step works on: "all", "sources" (records without
  // device flag 0x1000000), "copies" (with it) or 0-based indexes "i,j".
  // An empty choice takes the step's default: the sources for prepare and
  // processvpd, the copies for prepare-remote when the job has any, else
  // all. false with *error on a bad choice or an empty selection.
  bool selectRecords(const std::string& which, const std::string& step, std::string* error);
  // The step selectRecords chose the records for ("" before).
  const std::string& step() const { return step_; }
  // The chosen records (all of them until selectRecords), and the same as
  // the plug-in receives them, null-terminated (valid until the next call).
  const std::vector<kxhost::ModelSnapInfo*>& stepRecords() const;
  KXSO::SnapInfo** stepRecordArray();

 protected:
  std::unique_ptr<kxhost::ModelSnapInfo> newRecord() override;

 private:
  // reachable: the address is also an alias (not so for a dead address).
  bool registerArrays(const std::vector<JobArray>& arrays, bool reachable);
  void applyJobOptions(kxhost::RecordState* record) const;
  int bind(const std::string& identity);
  bool applyDeviceExtras(std::string* error);

  Job job_;
  std::string caFile_;
  std::string recordLog_;
  std::string devicePrefix_;
  std::unique_ptr<San> san_;
  std::unique_ptr<EsxServer> esx_;
  bool selected_ = false;
  std::string step_;
  std::vector<kxhost::ModelSnapInfo*> stepRecords_;
  std::vector<KXSO::SnapInfo*> stepArray_;
  std::map<const kxhost::ModelSnapInfo*, std::vector<kxhost::LogLine>> loggedThisStep_;
};

}  // namespace kxsnap

#endif  // KXSNAP_HOST_H
