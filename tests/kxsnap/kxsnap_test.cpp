// End-to-end tests of the reference host: the real kxsnap binary, the real
// plug-in (or a small test plug-in) and, where needed, the simulator.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "KxsnapRun.h"
#include "SimClient.h"
#include "Simulator.h"

namespace {

using nlohmann::json;

using kxsnaptest::kxsnap;
using kxsnaptest::Result;
using kxsnaptest::run;
using kxsnaptest::TempDir;

// Parses the state file kxsnap keeps beside the job, named the job path plus ".state.json".
// json::parse throws when the file is missing or malformed, and gtest reports that as a failure.
json readState(const std::string& job) {
  std::ifstream in(job + ".state.json");
  return json::parse(in);
}

TEST(KxsnapLoading, ResolvesEveryEntryPointOfThePlugin) {
  Result r = run(kxsnap("version"));
  EXPECT_EQ(r.code, 0) << r.output;
  // Without --plugin the default plug-in is loaded, and all 18 of its entry points must resolve.
  EXPECT_NE(r.output.find("version 1.0.1, 18 entry points resolved"), std::string::npos) << r.output;
}

TEST(KxsnapLoading, NamesAMissingEntryPoint) {
  Result r = run(kxsnap(std::string("--plugin ") + MISSING_PLUGIN + " version"));
  EXPECT_EQ(r.code, 1);
  // MISSING_PLUGIN lacks kxso_identifyDevices, and kxsnap must name that symbol and exit with 1.
  EXPECT_NE(r.output.find("no entry point kxso_identifyDevices"), std::string::npos) << r.output;
}

TEST(KxsnapLoading, ReportsAPluginThatCannotBeLoaded) {
  Result r = run(kxsnap("--plugin /nonexistent/libnothing.so version"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("cannot load plug-in /nonexistent/libnothing.so"), std::string::npos);
}

TEST(KxsnapSteps, AJobWithoutDevicesFailsValidationAndKeepsNoRecords) {
  TempDir dir;
  // An empty devices array is a valid JSON member but gives no records to work on.
  std::string job = dir.write("job.json", {{"devices", json::array()}});
  for (const char* step : {"prepare", "snap", "postsnap", "map", "unmap", "delete"}) {
    Result r = run(kxsnap("--json run " + job + " " + step));
    EXPECT_EQ(r.code, 1) << step << ": " << r.output;
    // readState would throw if no state file existed, so this also checks that each failed step
    // still leaves a state file, with an empty record list.
    EXPECT_TRUE(readState(job)["records"].empty()) << step;
  }
}

TEST(KxsnapSteps, IsSupportedNamesADeviceThatDoesNotExist) {
  TempDir dir;
  std::string job = dir.write("job.json", json::object());
  // The device path given after issupported does not exist, and the plug-in's own failure text
  // must reach the output.
  Result r = run(kxsnap("run " + job + " issupported /dev/kx-no-such-device"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("Failed to get KxDevice for device[/dev/kx-no-such-device]"),
            std::string::npos)
      << r.output;
}

TEST(KxsnapSteps, UnknownStepIsAnError) {
  TempDir dir;
  std::string job = dir.write("job.json", json::object());
  Result r = run(kxsnap("run " + job + " explode"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("unknown step explode"), std::string::npos);
}

// The test plug-in's prepare logs "test detail line" (record level 0),
// "test progress line" (1) and, 300 ms later, "test error line" (2).
std::string readText(const std::string& path) {
  std::ifstream in(path);
  // Reads the whole file into a string. A file that cannot be opened yields an empty string, so
  // the later finds simply fail.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Under KX_HOSTLOG_LEVEL -1 and 0 only the error line stays. Levels 1 and 2 add the progress line,
// and 4 adds the detail line as well. The error line appears, tagged L-1, at every level.
TEST(KxsnapLog, RecordLinesKeepErrorsAtEveryThresholdAndDropDetailFirst) {
  struct Case {
    const char* level;
    bool detail, progress;
  } cases[] = {{"-1", false, false}, {"0", false, false}, {"1", false, true},
               {"2", false, true},   {"4", true, true}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string job = dir.write("job.json", {{"devices", {{{"source", "/dev/sdb"}}}}});
    Result r = run(std::string("KX_HOSTLOG_LEVEL=") + c.level + " " +
                   kxsnap(std::string("--plugin ") + TEST_PLUGIN + " run " + job + " prepare"));
    // The test plug-in's prepare fails its record, so every run exits with 1.
    EXPECT_EQ(r.code, 1) << r.output;
    const std::string log = readText(job + ".log");
    EXPECT_NE(log.find("L-1 [record 0] test error line"), std::string::npos) << c.level << "\n" << log;
    EXPECT_EQ(log.find("test detail line") != std::string::npos, c.detail) << c.level << "\n" << log;
    EXPECT_EQ(log.find("test progress line") != std::string::npos, c.progress) << c.level << "\n" << log;
  }
}

TEST(KxsnapLog, RecordLinesCarryTheTimeTheyWereLogged) {
  TempDir dir;
  std::string job = dir.write("job.json", {{"devices", {{{"source", "/dev/sdb"}}}}});
  Result r = run(kxsnap(std::string("--plugin ") + TEST_PLUGIN + " run " + job + " prepare"));
  EXPECT_EQ(r.code, 1) << r.output;
  const std::string log = readText(job + ".log");
  // Matches "HH:MM:SS.mmmZ <word> [record 0] <text>" and turns the stamp into milliseconds since
  // midnight, or returns -1 with no match. For example, 12:00:01.250 gives
  // ((12*60+0)*60+1)*1000+250 = 43201250. The text goes into the regex unescaped, and the texts
  // passed here hold no regex metacharacters.
  auto stampOf = [&](const std::string& text) {
    std::smatch m;
    std::regex line(R"((\d\d):(\d\d):(\d\d)\.(\d{3})Z \S+ \[record 0\] )" + text);
    if (!std::regex_search(log, m, line)) return -1L;
    return ((std::stol(m[1]) * 60 + std::stol(m[2])) * 60 + std::stol(m[3])) * 1000 + std::stol(m[4]);
  };
  const long progress = stampOf("test progress line");
  const long error = stampOf("test error line");
  ASSERT_GE(progress, 0) << log;
  ASSERT_GE(error, 0) << log;
  // 300 ms apart in the plug-in; a day's wrap between them is not expected.
  EXPECT_GE(error - progress, 250) << log;
}

TEST(KxsnapReport, AFailedRecordShowsItsErrorCodesName) {
  TempDir dir;
  std::string job = dir.write("job.json", {{"devices", {{{"source", "/dev/sdb"}}}}});
  const std::string run1 = kxsnap(std::string("--plugin ") + TEST_PLUGIN + " run " + job + " prepare");
  Result table = run(run1);
  // In the table, the failed record's error line is indented six spaces and carries the code's
  // number, its name and the plug-in's text.
  EXPECT_NE(table.output.find("      error 62008 ERR_IDENTIFICATION: test error text"), std::string::npos)
      << table.output;
  Result j = run(kxsnap(std::string("--plugin ") + TEST_PLUGIN + " --json run " + job + " prepare"));
  // The report is parsed from the first '{' on, skipping whatever was printed before it.
  json report = json::parse(j.output.substr(j.output.find('{')));
  EXPECT_EQ(report["records"][0]["error_name"], "ERR_IDENTIFICATION") << j.output;
  // show reads the saved state, so the error name must survive in the state file, not only in the
  // live report.
  Result shown = run(kxsnap("show " + job));
  EXPECT_NE(shown.output.find("error 62008 ERR_IDENTIFICATION"), std::string::npos) << shown.output;
}

class KxsnapProxy : public ::testing::Test {
 protected:
  // Each call rewrites job.json in the test's directory, with one device and proxy px1, and
  // returns its path.
  std::string job() const {
    return dir_.write("job.json", {{"devices", {{{"source", "/dev/sdb"}}}},
                                   {"proxies", {{{"name", "px1"}}}}});
  }
  TempDir dir_;
};

TEST_F(KxsnapProxy, MergesBackWhatTheProxyChanged) {
  std::string file = job();
  Result r = run(kxsnap(std::string("--plugin ") + TEST_PLUGIN + " run " + file + " snap"));
  ASSERT_EQ(r.code, 0) << r.output;
  json record = readState(file)["records"][0];
  EXPECT_EQ(record["status"], 5);
  // Status 5 and metadata 6 come from the proxy's exec-op and were merged into the requester's
  // record after the proxy returned.
  EXPECT_EQ(record["metadata"]["6"], "vol1|SERIAL-FROM-PROXY");
  EXPECT_EQ(record["metadata"]["60"], "0");
  EXPECT_EQ(record["metadata"]["61"], "3");  // set before the call, untouched by the proxy
}

TEST_F(KxsnapProxy, AProxyThatDiesChangesNothing) {
  std::string file = job();
  // KXTEST_PROXY_DIES is read by the test plug-in. The snap then fails with 1 and none of the
  // proxy's changes reach the record.
  Result r = run("KXTEST_PROXY_DIES=1 " +
                 kxsnap(std::string("--plugin ") + TEST_PLUGIN + " run " + file + " snap"));
  EXPECT_EQ(r.code, 1) << r.output;
  json record = readState(file)["records"][0];
  EXPECT_EQ(record["status"], 0);
  EXPECT_FALSE(record["metadata"].contains("6"));
  EXPECT_FALSE(record["metadata"].contains("60"));
}

TEST_F(KxsnapProxy, RecordsTheProxyCreatedJoinTheJob) {
  std::string file = job();
  Result r = run("KXTEST_PROXY_CLONES=1 " +
                 kxsnap(std::string("--plugin ") + TEST_PLUGIN + " run " + file + " snap"));
  ASSERT_EQ(r.code, 0) << r.output;
  json records = readState(file)["records"];
  ASSERT_EQ(records.size(), 2u) << records.dump();
  EXPECT_EQ(records[0]["status"], 5);
  EXPECT_EQ(records[1]["status"], 1);
  EXPECT_EQ(records[1]["source"], "/dev/sdb");
}

TEST(KxsnapSleeps, RecordedSleepsReturnAtOnceAndAreReportedAndLogged) {
  TempDir dir;
  std::string file = dir.write("job.json", {{"devices", {{{"source", "/dev/sdb"}}}}});
  // --record-sleeps makes each host sleep return at once, while the report lists the requested
  // durations in milliseconds.
  Result r = run(kxsnap(std::string("--plugin ") + TEST_PLUGIN + " --record-sleeps --json run " +
                        file + " postsnap"));
  ASSERT_EQ(r.code, 0) << r.output;
  json report = json::parse(r.output.substr(r.output.find('{')));
  EXPECT_EQ(report["sleeps"], json::array({3000, 20000}));
  std::ifstream log(file + ".log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // The log names where the sleep was requested by its path inside the source tree; SOURCE_DIR,
  // the absolute prefix, must not appear.
  EXPECT_NE(text.find("HostSleep [20000] ms from [tests/kxsnap/test_plugin.cpp:"), std::string::npos)
      << text;
  EXPECT_NE(text.find("recorded, not slept"), std::string::npos);
  EXPECT_EQ(text.find(SOURCE_DIR), std::string::npos) << text;
}

// One simulator for the SAN tests.
class KxsnapSan : public ::testing::Test {
 protected:
  // One simulator serves the whole suite. It is started here with the "--default" scenario, keeps
  // its state under state_'s folder, and its arrays file is read once into arrays_.
  static void SetUpTestSuite() {
    state_ = new TempDir();
    sim_ = new kxsnap::SimulatorProcess();
    std::string error;
    ASSERT_TRUE(sim_->start(ARRAYSIM_BIN, {"--default"}, state_->path(), &error)) << error;
    ASSERT_TRUE(kxsnap::readArraysFile(sim_->arraysFile(), &arrays_, &error)) << error;
  }
  static void TearDownTestSuite() {
    delete sim_;
    delete state_;
  }
  // Linear search by array name. An unknown name throws std::runtime_error, which gtest reports as
  // a failure of the calling test.
  const kxsnap::SimArray& array(const std::string& name) const {
    for (const auto& a : arrays_.arrays)
      if (a.name == name) return a;
    throw std::runtime_error("no array " + name);
  }
  // A job with fa-east's db02, connected to the job's host; "" with *error
  // set when it cannot be connected.
  std::string db02Job(std::string* error) const {
    // Both callers disconnect db02 again at their end, so the next test finds it unconnected.
    if (!kxsnap::connectVolumeToHost(array("fa-east"), arrays_.caFile, "mount01", "db02", error))
      return "";
    return dir_.write(
        "job.json", {{"simulator", sim_->arraysFile()},
                     {"host", {{"name", "mount01"}, {"iscsi", {"iqn.1994-05.com.redhat:mount01"}}}},
                     {"devices", {{{"volume", {{"array", "fa-east"}, {"name", "db02"}}}}}}});
  }
  // An HTTPS client for the array's simulator port, trusting only the simulator's CA file. Tests
  // use it for the /sim/v1/faults control path.
  std::unique_ptr<httplib::SSLClient> adminOf(const std::string& name) const {
    const std::string& address = array(name).address;
    auto admin = std::make_unique<httplib::SSLClient>(
        "127.0.0.1", std::stoi(address.substr(address.rfind(':') + 1)));
    admin->set_ca_cert_path(arrays_.caFile.c_str());
    return admin;
  }
  // A job with a host and no devices, enough for the devices command, which lists what the host
  // reaches.
  std::string job() const {
    return dir_.write("job.json", {{"simulator", sim_->arraysFile()},
                                   {"host", {{"name", "mount01"},
                                             {"iscsi", {"iqn.1994-05.com.redhat:mount01"}}}}});
  }

  static TempDir* state_;
  static kxsnap::SimulatorProcess* sim_;
  static kxsnap::SimArrays arrays_;
  TempDir dir_;
};
TempDir* KxsnapSan::state_ = nullptr;
kxsnap::SimulatorProcess* KxsnapSan::sim_ = nullptr;
kxsnap::SimArrays KxsnapSan::arrays_;

// A connected volume must show up in the listing, be accepted by issupported, keep a renamed
// device name, and vanish once disconnected.
TEST_F(KxsnapSan, AConnectedVolumeAppearsAsADeviceAndGoesAwayAfterRemoval) {
  std::string file = job();
  Result before = run(kxsnap("devices " + file));
  ASSERT_EQ(before.code, 0) << before.output;
  EXPECT_EQ(before.output.find("logs01"), std::string::npos) << before.output;

  std::string error;
  ASSERT_TRUE(kxsnap::connectVolumeToHost(array("fa-east"), arrays_.caFile, "mount01", "logs01",
                                          &error))
      << error;
  Result during = run(kxsnap("devices " + file));
  ASSERT_EQ(during.code, 0) << during.output;
  // The first device gets /dev/kxsd1, and the state file records exactly one device name.
  EXPECT_NE(during.output.find("/dev/kxsd1     fa-east    logs01"), std::string::npos)
      << during.output;
  EXPECT_NE(during.output.find("via iqn.2010-06.com.purestorage:flasharray.fa-east"),
            std::string::npos)
      << during.output;
  EXPECT_EQ(readState(file)["device_names"].size(), 1u);

  // The plug-in inquires the virtual LUN for real.
  Result supported = run(kxsnap("run " + file + " issupported /dev/kxsd1"));
  EXPECT_EQ(supported.code, 0) << supported.output;
  EXPECT_NE(supported.output.find("/dev/kxsd1 is supported"), std::string::npos);

  // The name stays the same from step to step, and a renumbered device keeps its new name.
  ASSERT_EQ(run(kxsnap("renumber " + file + " /dev/kxsd1 /dev/kxsd9")).code, 0);
  // After renumber the listing must show the new name /dev/kxsd9, read back from the state file.
  EXPECT_NE(run(kxsnap("devices " + file)).output.find("/dev/kxsd9"), std::string::npos);

  ASSERT_TRUE(kxsnap::disconnectVolumeFromHost(array("fa-east"), arrays_.caFile, "mount01",
                                               "logs01", &error))
      << error;
  Result after = run(kxsnap("devices " + file));
  ASSERT_EQ(after.code, 0) << after.output;
  EXPECT_EQ(after.output.find("logs01"), std::string::npos) << after.output;
}

// A request that runs past KX_HTTP_TIMEOUT: the system's "Empty response
// received" line stays, and the lines before it say what ran out.
// A step that waits shows that it is at work, on a terminal (here a pty
// made by script(1)) only; a file or pipe gets nothing of it.
TEST_F(KxsnapSan, ASlowStepShowsProgressOnATerminalOnly) {
  std::string error;
  const std::string file = db02Job(&error);
  ASSERT_FALSE(file.empty()) << error;
  std::unique_ptr<httplib::SSLClient> admin = adminOf("fa-east");
  // The fault delays the first POST whose path ends in /volume by 2200 ms and applies once, per
  // "count".
  const json slowSnap = {{"method", "POST"}, {"path", "/volume$"}, {"action", "delay"},
                         {"delay_ms", 2200}, {"count", 1}};
  struct Case {
    bool terminal;
    std::string command;
  };
  const std::string snap = kxsnap("run " + file + " snap");
  // script -qec runs the snap inside a pseudo-terminal and writes its typescript to /dev/null, so
  // only the terminal case may show progress.
  const Case cases[] = {{true, "script -qec '" + snap + "' /dev/null"}, {false, snap}};
  for (const Case& c : cases) {
    // Each case prepares, arms the fault, snaps, clears the fault and deletes the snapshot, so the
    // next case starts from the same state.
    ASSERT_EQ(run(kxsnap("run " + file + " prepare")).code, 0);
    ASSERT_TRUE(admin->Post("/sim/v1/faults", slowSnap.dump(), "application/json"));
    Result r = run(c.command);
    admin->Delete("/sim/v1/faults");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(run(kxsnap("run " + file + " delete")).code, 0);
    // A carriage return, the step and the elapsed "1 s", then an erase-to-end-of-line code. The
    // 2200 ms delay lets at least one second go by.
    const size_t line = r.output.find("\rkxsnap: snap: 1 s\033[K");
    EXPECT_EQ(line != std::string::npos, c.terminal) << r.output;
    if (c.terminal) {
      // After the progress line, a carriage return with an erase code must clear it again.
      EXPECT_NE(r.output.find("\r\033[K", line + 1), std::string::npos) << "wiped at the end";
    }
  }
  EXPECT_TRUE(kxsnap::disconnectVolumeFromHost(array("fa-east"), arrays_.caFile, "mount01", "db02",
                                               &error))
      << error;
}

TEST_F(KxsnapSan, ATimedOutRequestSaysSoAfterHowLongAndWhichSettingRaisesIt) {
  std::string error;
  const std::string file = db02Job(&error);
  ASSERT_FALSE(file.empty()) << error;
  // KX_HTTP_TIMEOUT=1 sets the request limit to 1 s, so the 2500 ms delay below is sure to run
  // past it.
  Result prepared = run("KX_HTTP_TIMEOUT=1 " + kxsnap("run " + file + " prepare"));
  ASSERT_EQ(prepared.code, 0) << prepared.output;
  const std::string& address = array("fa-east").address;
  std::unique_ptr<httplib::SSLClient> admin = adminOf("fa-east");
  const json rule = {{"method", "POST"}, {"path", "/volume$"}, {"action", "delay"},
                     {"delay_ms", 2500}, {"count", 1}};
  auto res = admin->Post("/sim/v1/faults", rule.dump(), "application/json");
  // res is checked before status because a failed request returns an empty result.
  ASSERT_TRUE(res && res->status == 200);
  Result r = run("KX_HTTP_TIMEOUT=1 " + kxsnap("run " + file + " snap"));
  admin->Delete("/sim/v1/faults");
  EXPECT_TRUE(kxsnap::disconnectVolumeFromHost(array("fa-east"), arrays_.caFile, "mount01", "db02",
                                               &error))
      << error;
  EXPECT_EQ(r.code, 1) << r.output;
  // The user reads it under the failed record, not only in the log.
  EXPECT_NE(r.output.find("      cause: [KXLibCurl] POST https://" + array("fa-east").address +
                          "/api/1.4/volume timed out after 1."),
            std::string::npos)
      << r.output;
  const std::string log = readText(file + ".log");
  // The log must hold the transport's timeout line, the request layer's timeout line with the
  // setting's name and its current value, and still the "Empty response received" line that
  // follows.
  for (const std::string& line :
       {std::string("[KXLibCurl] POST https://") + address + "/api/1.4/volume timed out after 1.",
        std::string("[record 0 KXSnapRESTAPI::sendReq] Request timed out after 1."),
        std::string(" s waiting for the answer; KX_HTTP_TIMEOUT (now 1 s) raises the limit"),
        std::string("[record 0 KXSnapRESTAPI::sendReq] Empty response received for request.")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// A proxy host that fails, dies or answers garbage: the forwarded step
// fails and no record changes.
TEST_F(KxsnapSan, ABrokenProxyFailsTheStepAndChangesNoRecord) {
  std::string error;
  ASSERT_TRUE(kxsnap::connectVolumeToHost(array("fa-west"), arrays_.caFile, "dr-mount01",
                                          "web01", &error))
      << error;
  // Options route the snap to proxy px1, which reaches the same simulator, while the volume is
  // web01 on fa-west.
  std::string file = dir_.write(
      "job.json", {{"simulator", sim_->arraysFile()},
                   {"host", {{"name", "dr-mount01"}, {"iscsi", {"iqn.1994-05.com.redhat:dr-mount01"}}}},
                   {"options", {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}}},
                   {"proxies", {{{"name", "px1"}, {"simulator", sim_->arraysFile()}}}},
                   {"devices", {{{"volume", {{"array", "fa-west"}, {"name", "web01"}}}}}}});
  Result prepared = run(kxsnap("run " + file + " prepare"));
  ASSERT_EQ(prepared.code, 0) << prepared.output;
  json before = readState(file)["records"];
  ASSERT_EQ(before[0]["status"], 1);
  // Each KXSNAP_PROXY_FAULT value breaks the proxy a different way. Each must fail with 1 and
  // leave the records exactly as prepare left them.
  for (const char* fault : {"exit", "abort", "garbage"}) {
    Result r = run(std::string("KXSNAP_PROXY_FAULT=") + fault + " " + kxsnap("run " + file + " snap"));
    EXPECT_EQ(r.code, 1) << fault << ": " << r.output;
    EXPECT_EQ(readState(file)["records"], before) << fault;
  }
  // A snap without a fault must then succeed from that same state, reaching status 5.
  Result snapped = run(kxsnap("run " + file + " snap"));
  EXPECT_EQ(snapped.code, 0) << snapped.output;
  EXPECT_EQ(readState(file)["records"][0]["status"], 5);
  ASSERT_TRUE(kxsnap::disconnectVolumeFromHost(array("fa-west"), arrays_.caFile, "dr-mount01",
                                               "web01", &error))
      << error;
}

// The demo's paths, run locally and through a proxy host that alone
// reaches the arrays: every step green, the same records and the same
// array requests either way.
class KxsnapDemo : public ::testing::Test {
 protected:
  // "path/step" -> its report, with the time in snapshot names and the
  // simulator's ports (each run has its own) blanked.
  std::map<std::string, json> demo(const std::string& flags, const std::string& log) {
    // With --json, the demo prints one JSON report per step, each on its own line.
    Result r = run(kxsnap("--json --record-sleeps --log " + log + " demo " + flags));
    EXPECT_EQ(r.code, 0) << r.output;
    std::map<std::string, json> steps;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] != '{') continue;
      // Snapshot names carry a time and each run gets its own ports. Blanking both lets the local
      // and proxied reports compare equal.
      line = std::regex_replace(line, std::regex("SP-2-7-[0-9]+"), "SP-2-7-T");
      line = std::regex_replace(line, std::regex("127\\.0\\.0\\.1:[0-9]+"), "127.0.0.1:P");
      json report = json::parse(line);
      // Keys look like "volumes/snap". A repeated path and step keeps only the last report.
      steps[report["path"].get<std::string>() + "/" + report["step"].get<std::string>()] = report;
    }
    return steps;
  }
  TempDir dir_;
};

TEST_F(KxsnapDemo, EveryPathIsGreenAndAProxyChangesNothing) {
  std::map<std::string, json> local = demo("", dir_.path() + "/local.log");
  std::map<std::string, json> proxied = demo("--proxy", dir_.path() + "/proxied.log");
  // The device test, then volumes 8 steps, the group 9, NFS 7, the pod 8,
  // the volume of the 2.x-only array 8, the share of the 2.x-only blade 7.
  ASSERT_EQ(local.size(), 48u);
  for (const auto& [step, report] : local) {
    SCOPED_TRACE(step);
    EXPECT_EQ(report["result"], 0);
    ASSERT_EQ(proxied.count(step), 1u);
    EXPECT_EQ(proxied[step]["result"], report["result"]);
    // Preparation on this host identifies every device in one session per
    // array and connects in that session; through a proxy each match and
    // the connect phase are messages of their own, each with its own
    // session, so only there may it send more.
    const bool prepare = step.size() > 8 && step.compare(step.size() - 8, 8, "/prepare") == 0;
    // Compares the key's last eight characters with "/prepare".
    if (prepare) {
      EXPECT_GE(proxied[step]["requests"].get<int>(), report["requests"].get<int>());
    } else {
      EXPECT_EQ(proxied[step]["requests"], report["requests"]);
    }
    ASSERT_EQ(proxied[step]["records"].size(), report["records"].size());
    for (size_t i = 0; i < report["records"].size(); ++i) {
      // Copies are taken so that erasing metadata 61 from b leaves the proxied map intact.
      json a = report["records"][i], b = proxied[step]["records"][i];
      // A copy the proxy made keeps the exchange's message id (type 61),
      // scratch space that every forwarding writes afresh.
      b["metadata"].erase("61");
      for (const char* member : {"status", "error_code", "error", "snap_uuid", "metadata",
                                 "snap_device", "array_id", "device_flags", "identify_result"})
        EXPECT_EQ(a.value(member, json()), b.value(member, json())) << member;
    }
  }
  // The group's copies carry the replica on fa-west; the pod device got a
  // second record there; each path ends with every snapshot deleted.
  const json group = local["group/postsnap"]["records"];
  // The group path's postsnap holds four records. The third one's snap_uuid is the first one's
  // prefixed with "fa-east:".
  ASSERT_EQ(group.size(), 4u);
  EXPECT_EQ(group[2]["snap_uuid"], "fa-east:" + group[0]["snap_uuid"].get<std::string>());
  EXPECT_EQ(local["pod/prepare"]["records"].size(), 2u);
  for (const char* path : {"volumes", "group", "nfs", "pod", "rest2", "nfs2"}) {
    SCOPED_TRACE(path);
    // Every record of every path's delete step must end with status 20, and each snap must have
    // sent at least one array request.
    for (const json& r : local[std::string(path) + "/delete"]["records"]) EXPECT_EQ(r["status"], 20);
    EXPECT_GT(local[std::string(path) + "/snap"]["requests"].get<int>(), 0);
  }
  for (const json& r : local["group/identify"]["records"]) EXPECT_EQ(r["identify_result"], 1);
  std::ifstream in(dir_.path() + "/proxied.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each listed message id and name must appear in the proxied log as completed with status 0.
  for (const char* served : {"[10][Connect-Array-PreparePhase]", "[7][Match-Array]", "[3][Snap]",
                             "[4][Post-Snap]", "[8][Map]", "[9][Unmap]", "[1][Recon]",
                             "[5][Delete]", "[2][Prepare-Remote]"})
    EXPECT_NE(log.find(std::string("Remote PX Msg-Id ") + served + " completed with status [0]"),
              std::string::npos)
        << served;
  // The proxy host read its own registry values.
  EXPECT_EQ(log.find("Registry key not found [~Ferrowin/nPureStorPostSnapRetry"), std::string::npos);
}

TEST_F(KxsnapDemo, ItsOutputFitsAnEightyColumnTerminal) {
  // 2>/dev/null drops stderr, so only the lines on stdout are measured against 80 columns.
  Result r = run(kxsnap("--record-sleeps --log " + dir_.path() + "/demo.log demo 2>/dev/null"));
  ASSERT_EQ(r.code, 0) << r.output;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  // Each path's summary line starts on a new line, indented two spaces, with the path name, spaces
  // and "ok ".
  for (const char* path : {"volumes", "group", "nfs", "pod", "rest2", "nfs2"})
    EXPECT_TRUE(std::regex_search(r.output, std::regex(std::string("\n  ") + path + " +ok ")))
        << path << "\n" << r.output;
  // The records in full are in the log.
  std::ifstream in(dir_.path() + "/demo.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The full records go to the log, and the log must hold the pod path's map step with result 0.
  EXPECT_NE(log.find("kxsnap demo, pod: step map (kxso_mapSnaps): result 0"), std::string::npos);
  // fb-next is served over 2.x, fb-main over 1.x.
  EXPECT_NE(log.find("is served over FlashBlade REST 2.x, API version [2.26]."), std::string::npos);
  EXPECT_NE(log.find("is served over FlashBlade REST 1.x, API version [1.5]."), std::string::npos);
}

}  // namespace
