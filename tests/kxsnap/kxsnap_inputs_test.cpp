// What kxsnap makes of what it is given: errors in job and state files that
// name the file and the member, fabric rows without an array port, and the
// demo folder (it holds tokens and keys) gone on every way out.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "KxsnapRun.h"
#include "SimClient.h"
#include "Simulator.h"

namespace {

using kxsnaptest::kxsnap;
using kxsnaptest::Result;
using kxsnaptest::run;
using kxsnaptest::TempDir;
using nlohmann::json;

// Each case writes its own job file, and optionally a state file, then runs prepare with the test
// plug-in. Every case must exit with 1, and its output must hold the full path of the file
// followed by the dotted and indexed path of the faulty member, such as "devices[1].volume.array".
TEST(KxsnapInputs, ErrorsNameTheFileAndTheMember) {
  struct Case {
    const char* job;
    // A null here means no state file is written into the case's directory.
    const char* state;  // state file text, or null
    // The message is looked for right after the temporary directory's path and a slash, so it must
    // start with the file's name, "job.json" or "job.json.state.json".
    const char* message;
  } cases[] = {
      {R"({"arrays": [{"name": "fa-east", "arrayId": "127.0.0.1:1"}],
           "devices": [{"source": "/dev/sdb"}, {"volume": {"array": "fa-x", "name": "db01"}}]})",
       nullptr, "job.json: devices[1].volume.array: unknown array fa-x"},
      {R"({"devices": [{"source": "/dev/sdb", "device_flags": "0xZZ"}]})", nullptr,
       "job.json: devices[0].device_flags: not a number: \"0xZZ\""},
      {R"({"values": {"abc": 1}})", nullptr, "job.json: values.abc: not a number: \"abc\""},
      {R"({"job_flags": [1]})", nullptr, "job.json: job_flags: must be a non-negative integer"},
      {R"({"arrays": [{"arrayId": "127.0.0.1:1"}]})", nullptr, "job.json: arrays[0].name: missing"},
      {R"({"devices": [{"source": "/dev/sdb", "inquiry": {"0x8z": "00"}}]})", nullptr,
       "job.json: devices[0].inquiry.0x8z: not a number: \"0x8z\""},
      {R"({"host": {"fc": "10:00"}})", nullptr, "job.json: host.fc: must be a list, not a text"},
      {R"({"options": {"SMCONFIG_NAME_REMOTE_SNAP_PX": [1]}})", nullptr,
       "job.json: options.SMCONFIG_NAME_REMOTE_SNAP_PX: must be an integer"},
      {R"({"devcies": [{"source": "/dev/sdb"}]})", nullptr,
       "job.json: devcies: unknown member (nearest known: \"devices\")"},
      {R"({"host": {"name": "b1", "isci": ["iqn.1994-05.com.redhat:b1"]}})", nullptr,
       "job.json: host.isci: unknown member (nearest known: \"iscsi\")"},
      {R"({"devices": [{"volume": {"array": "fa", "nmae": "db01"}}]})", nullptr,
       "job.json: devices[0].volume.nmae: unknown member (nearest known: \"name\")"},
      {R"({"options": {"SMCONFIG_NAME_MOUNT_RETRY_CONUT": 2}})", nullptr,
       "job.json: options.SMCONFIG_NAME_MOUNT_RETRY_CONUT: unknown member (nearest known: "
       "\"SMCONFIG_NAME_MOUNT_RETRY_COUNT\")"},
      {R"({"options": {"SMCONFIG_NAME_MOUNT_RETRY_COUNT": "two"}})", nullptr,
       "job.json: options.SMCONFIG_NAME_MOUNT_RETRY_COUNT: must be an integer (or true or false), "
       "not \"two\""},
      {R"({"arrays": [{"name": "fa-east", "hostPasword": "x"}]})", nullptr,
       "job.json: arrays[0].hostPasword: unknown member (nearest known: \"hostPassword\")"},
      {R"({"devices": [{"source": "/dev/sdb", "client_type": 1.5}]})", nullptr,
       "job.json: devices[0].client_type: must be an integer, not a number"},
      {"{\"devices\": [", nullptr, "job.json: not valid JSON: parse error at line 1, column 14"},
      {R"({"host_faults": [{"call": "setMetdata"}]})", nullptr,
       "job.json: host_faults[0].call: unknown host call \"setMetdata\""},
      {R"({"host_faults": [{"call": "getSnapUUID", "type": 6}]})", nullptr,
       "job.json: host_faults[0].type: \"getSnapUUID\" takes no type"},
      {R"({"host_faults": [{"call": "getDeviceNames", "records": [0]}]})", nullptr,
       "job.json: host_faults[0].records: \"getDeviceNames\" is a call of the host, not of a record"},
      {R"({"host_faults": [{"call": ["getMetadata", "getDeviceNames"]}]})", nullptr,
       "job.json: host_faults[0].call: \"getDeviceNames\" cannot share a fault with \"getMetadata\""},
      {R"({"host_faults": [{"call": "setMetadata", "step": ["snap", "snapp"]}]})", nullptr,
       "job.json: host_faults[0].step: unknown step \"snapp\""},
      {R"({"host_faults": [{"call": "setMetadata", "host": "px9"}]})", nullptr,
       "job.json: host_faults[0].host: the job has no proxy \"px9\""},
      {R"({"host_faults": [{"call": "setMetadata", "record": [1]}]})", nullptr,
       "job.json: host_faults[0].record: not a member of a host fault"},
      {R"({"host_faults": [{"call": "setMetadata", "records": [-1]}]})", nullptr,
       "job.json: host_faults[0].records[0]: must be a record index (0 or more)"},
      {R"({"devices": [{"source": "/dev/sdb"}]})",
       R"({"records": [{"source": "/dev/sdb", "inquiry": {"131": "0g"}}]})",
       "job.json.state.json: records[0].inquiry.131: not hex digits: \"0g\""},
      {R"({"devices": [{"source": "/dev/sdb"}]})", R"({"records": [{"metadata": {"x": "1"}}]})",
       "job.json.state.json: records[0].metadata.x: not a number: \"x\""},
      {R"({"devices": [{"source": "/dev/sdb"}]})", R"({"records": [{"status": null, "array_id": "7"}]})",
       "job.json.state.json: records[0].array_id: must be an integer, not a text"},
  };
  // A fresh TempDir per case keeps a state file written by one case from being read by the next.
  for (const auto& c : cases) {
    TempDir dir;
    std::string job = dir.writeText("job.json", c.job);
    // The state file's name is the job file's name plus ".state.json", the same name readState in
    // the end-to-end tests opens.
    if (c.state != nullptr) dir.writeText("job.json.state.json", c.state);
    Result r = run(kxsnap(std::string("--plugin ") + TEST_PLUGIN + " run " + job + " prepare"));
    EXPECT_EQ(r.code, 1) << c.job;
    // Prefixing dir.path() and "/" makes the check demand the file's full path, not only its base
    // name.
    EXPECT_NE(r.output.find(dir.path() + "/" + c.message), std::string::npos)
        << c.message << "\n" << r.output;
    // These fragments come from the messages of std::stoull, std::stoi and nlohmann::json
    // exceptions. Their absence shows each library error was turned into a message of kxsnap's own
    // rather than printed raw.
    for (const char* bare : {"stoull", "stoi", "type must be", "json.exception"}) {
      EXPECT_EQ(r.output.find(bare), std::string::npos) << r.output;
    }
  }
}

// An array without Fibre Channel ports: the fabric view has no port for the
// host's FC initiator; the volume is reached over iSCSI only.
TEST(KxsnapInputs, AFabricRowWithoutAPortIsAccepted) {
  // The only array port has an iqn and no wwn, while host h1 is registered on the array with both
  // a WWN and an IQN.
  TempDir dir;
  json scenario = {{"arrays",
                    {{{"name", "fa-iscsi"},
                      {"kind", "flasharray"},
                      {"id", "0123456789abcdef-1"},
                      {"users", {{{"name", "pureuser"}, {"api_token", "tok-iscsi"}}}},
                      {"ports", {{{"name", "CT0.ETH0"}, {"iqn", "iqn.2010-06.com.purestorage:fa-iscsi"}}}},
                      {"volumes", {{{"name", "v1"}}}},
                      {"hosts",
                       {{{"name", "h1"},
                         {"wwn", {"10:00:00:00:c9:00:00:07"}},
                         {"iqn", {"iqn.1994-05.com.redhat:h1"}}}}}}}}};
  std::string scenarioFile = dir.write("scenario.json", scenario);
  // The simulator keeps its state under dir/sim, and arraysFile names the arrays.json it writes
  // there, which both readArraysFile and the job's "simulator" member use.
  kxsnap::SimulatorProcess sim;
  std::string error;
  ASSERT_TRUE(sim.start(ARRAYSIM_BIN, {"--scenario", scenarioFile}, dir.path() + "/sim", &error)) << error;
  kxsnap::SimArrays arrays;
  ASSERT_TRUE(kxsnap::readArraysFile(sim.arraysFile(), &arrays, &error)) << error;
  // v1 is connected to h1 on the array side, so whether kxsnap lists it depends only on which
  // initiators the job's host names.
  ASSERT_TRUE(kxsnap::connectVolumeToHost(arrays.arrays[0], arrays.caFile, "h1", "v1", &error)) << error;
  struct Case {
    json host;
    bool sees_v1;
  } cases[] = {
      {{{"name", "h1"}, {"fc", {"10:00:00:00:c9:00:00:07"}}}, false},
      {{{"name", "h1"}, {"fc", {"10:00:00:00:c9:00:00:07"}}, {"iscsi", {"iqn.1994-05.com.redhat:h1"}}}, true},
  };
  // With the FC WWN alone there is no path to the array, yet listing must still succeed with code
  // 0 and simply leave v1 out. Adding the IQN makes v1 show up through the array's iSCSI port.
  for (const auto& c : cases) {
    TempDir jobDir;
    std::string job = jobDir.write("job.json", {{"simulator", sim.arraysFile()}, {"host", c.host}});
    Result r = run(kxsnap("devices " + job));
    EXPECT_EQ(r.code, 0) << r.output;
    // The trailing space limits the match to "v1" standing as a name of its own in the listing.
    EXPECT_EQ(r.output.find("v1 ") != std::string::npos, c.sees_v1) << r.output;
    if (c.sees_v1) {
      EXPECT_NE(r.output.find("via iqn.2010-06.com.purestorage:fa-iscsi"), std::string::npos);
    }
  }
}

// The demo's folders under a private TMPDIR.
std::vector<std::string> demoFolders(const std::string& tmp) {
  // Every entry counts, files included, so the caller's TMPDIR must hold nothing but what the demo
  // creates.
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(tmp)) out.push_back(e.path().string());
  return out;
}

TEST(KxsnapDemoFolder, RemovedAfterARunUnlessKept) {
  for (bool keep : {false, true}) {
    TempDir tmp;
    // Pointing TMPDIR at the test's own directory confines the demo's folder there, so the folders
    // left over can be listed without seeing anything else.
    Result r = run("TMPDIR=" + tmp.path() + " " +
                   kxsnap(std::string("--plugin ") + TEST_PLUGIN + " --record-sleeps" +
                          (keep ? " --keep" : "") + " demo"));
    EXPECT_NE(r.output.find("summary"), std::string::npos) << r.output;
    std::vector<std::string> left = demoFolders(tmp.path());
    if (!keep) {
      // gtest evaluates the streamed message only when the expectation fails, so front() is read
      // only when left is not empty.
      EXPECT_TRUE(left.empty()) << left.front();
      continue;
    }
    // With --keep exactly one folder must remain, the output must name it, and it must still hold
    // the simulator's arrays.json.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(r.output.find("the demo folder stays at " + left[0]), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(left[0] + "/sim/arrays.json"));
  }
}

// Returns whether a TCP connection to the given loopback port is established. It tells whether the
// simulator still listens after kxsnap has gone.
bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Starts `kxsnap demo` with the test plug-in (its post-snap sleeps keep the
// demo running), waits until the simulator is up, then signals it.
TEST(KxsnapDemoFolder, RemovedOnSigintAndSigterm) {
  // SIGINT and SIGTERM are each sent without --keep, where the folder must vanish. SIGTERM is also
  // sent with --keep, where the one folder must survive the signal.
  struct Case {
    int sig;
    bool keep;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGTERM, true}};
  for (const auto& c : cases) {
    TempDir tmp;
    const std::string out = tmp.path() + "/out.txt";
    const std::string tmpdir = tmp.path() + "/tmp";
    std::filesystem::create_directory(tmpdir);
    // Forking gives the test the pid it signals below. The child becomes kxsnap through execl.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // TMPDIR is set in the child only, so the test process's own environment stays unchanged.
      setenv("TMPDIR", tmpdir.c_str(), 1);
      // stderr goes to out.txt and stdout is duplicated onto it. Exit codes 126 (redirect failed)
      // and 127 (exec failed) differ from the 128 + signal values expected below.
      if (freopen(out.c_str(), "w", stderr) == nullptr || dup2(fileno(stderr), 1) < 0) _exit(126);
      execl(KXSNAP_BIN, KXSNAP_BIN, "--plugin", TEST_PLUGIN, c.keep ? "--keep" : "--json", "demo",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string arrays;
    // Polls every 50 ms, at most 200 times (about 10 s), until some demo folder holds
    // sim/arrays.json, which marks a started simulator.
    for (int i = 0; i < 200 && arrays.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (const std::string& f : demoFolders(tmpdir))
        if (std::filesystem::exists(f + "/sim/arrays.json")) arrays = f + "/sim/arrays.json";
    }
    ASSERT_FALSE(arrays.empty()) << "the demo did not start its simulator";
    kxsnap::SimArrays sim;
    std::string error;
    // The arrays file is read while the simulator still runs, to learn the port checked after the
    // signal.
    ASSERT_TRUE(kxsnap::readArraysFile(arrays, &sim, &error)) << error;
    // A further 300 ms passes before the signal, so it lands while the demo is at work rather than
    // while it starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(pid, c.sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // kxsnap must handle the signal and exit normally with 128 plus the signal number, 130 for
    // SIGINT and 143 for SIGTERM on Linux, instead of being killed by it.
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << c.sig;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);
    EXPECT_EQ(demoFolders(tmpdir).size(), c.keep ? 1u : 0u) << "signal " << c.sig;
    // The simulator went with kxsnap: its port takes no connection.
    const std::string& address = sim.arrays[0].address;
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    bool gone = false;
    // Tries up to 50 times, 100 ms apart (about 5 s), because the simulator may close its listener
    // shortly after kxsnap has exited.
    for (int i = 0; i < 50 && !gone; ++i) {
      gone = !accepts(port);
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone);
  }
}

// Command-line mistakes are named, with what would have been right.
TEST(KxsnapCommandLine, MistakesAreNamedAndEachCommandHasItsHelp) {
  TempDir dir;
  // A one-device job whose path the cases that need a job file share.
  const std::string job = dir.write("job.json", {{"devices", {{{"source", "/dev/sdb"}}}}});
  const std::string plugin = std::string("--plugin ") + TEST_PLUGIN + " ";
  // Exit code 2 marks a malformed command line (unknown command, bad --mode, a command without its
  // argument). Code 1 marks a failure found while running, such as an unknown step or a log that
  // cannot be opened.
  struct Case {
    std::string args;
    int code;
    std::vector<std::string> texts;    // in the output
    std::vector<std::string> absent;   // not in the output
  } cases[] = {
      {"bogus", 2, {"kxsnap: unknown command 'bogus'", "usage: kxsnap"}, {}},
      {plugin + "run " + job + " explode", 1,
       {"unknown step explode (one of: prepare snap postsnap map identify unmap recon delete "
        "processvpd prepare-remote revert issupported)"}, {}},
      {plugin + "lifecycle " + job + " --steps prepare,snp", 1,
       {"--steps: unknown step snp (one of: prepare snap"}, {"issupported"}},
      {plugin + "--mode 5 run " + job + " identify", 2, {"kxsnap: --mode takes 1, 2 or 3, not '5'"}, {}},
      {plugin + "--mode x run " + job + " identify", 2, {"--mode takes 1, 2 or 3, not 'x'"}, {}},
      {plugin + "--log /nonexistent-dir/kx.log run " + job + " prepare", 1,
       {"kxsnap: cannot write the log /nonexistent-dir/kx.log: No such file or directory"}, {}},
      {"check-array --help", 0, {"  check-array ADDRESS --token-file FILE", "[--timeout SECONDS]"},
       {"lifecycle", "renumber"}},
      {"lifecycle --help", 0, {"  lifecycle JOB [--steps a,b,...]", "stops at the first failed step"},
       {"check-array", "demo ["}},
      {"show", 2, {"  show JOB"}, {"unknown command", "lifecycle"}},
  };
  for (const Case& c : cases) {
    Result r = run(kxsnap(c.args));
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
    // Each expected text must appear somewhere in the combined output, and each absent text must
    // appear nowhere. This is how a command's help is shown to leave out other commands.
    for (const std::string& t : c.texts) EXPECT_NE(r.output.find(t), std::string::npos) << t << "\n" << r.output;
    for (const std::string& t : c.absent) EXPECT_EQ(r.output.find(t), std::string::npos) << t << "\n" << r.output;
  }
}

// A simulator that has stopped leaves its arrays.json behind; a job that
// points at it is told so, not sent to a port where nothing listens.
TEST(KxsnapInputs, AStaleArraysFileOfAStoppedSimulatorIsNamed) {
  TempDir dir;
  std::string error;
  const std::string arrays = dir.path() + "/sim/arrays.json";
  {
    // The simulator exists only inside this block. stop ends its process, but its arrays.json with
    // the writer's pid stays on disk.
    kxsnap::SimulatorProcess sim;
    ASSERT_TRUE(sim.start(ARRAYSIM_BIN, {"--default"}, dir.path() + "/sim", &error)) << error;
    ASSERT_TRUE(sim.stop());
  }
  // The file must still be there, otherwise the job would hit a missing file rather than a stale
  // one.
  ASSERT_TRUE(std::filesystem::exists(arrays));
  const std::string job = dir.write("job.json", {{"simulator", arrays}});
  Result r = run(kxsnap("devices " + job));
  EXPECT_EQ(r.code, 1) << r.output;
  // The message names the file, then the pid of the simulator that wrote it, then tells the user
  // to start arraysim again.
  EXPECT_NE(r.output.find(arrays + ": the simulator that wrote it (pid "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(") is no longer running: start arraysim again"), std::string::npos) << r.output;
}

}  // namespace
