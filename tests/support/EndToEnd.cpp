/*
 * Test-side helpers for end-to-end runs. TempFolder owns a mkdtemp folder that the other helpers
 * write into. runCommand captures a shell command's merged output and exit code, and the kxsnap
 * helpers go through it. The report and job readers parse what kxsnap printed or left beside the
 * job file, and a missing or broken file reads as a discarded value rather than an exception.
 */
#include "EndToEnd.h"

#include <httplib.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "RestFamily.h"

namespace kxtest {

TempFolder::TempFolder(const std::string& prefix) {
  // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so pattern holds the created
  // folder's name afterwards, e.g. /tmp/kx-test-a1B2c3.
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& name, const json& content) const {
  const std::string file = path_ + "/" + name;
  writeJson(file, content);
  return file;
}

std::string TempFolder::writeText(const std::string& name, const std::string& text) const {
  const std::string file = path_ + "/" + name;
  std::ofstream(file) << text;
  return file;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A missing file leaves the stream empty, so the result is "" and readJson then yields a
  // discarded value.
  text << in.rdbuf();
  return text.str();
}

json readJson(const std::string& path) { return json::parse(readText(path), nullptr, false); }

void writeJson(const std::string& path, const json& content) {
  std::ofstream(path) << content.dump(2);
}

Outcome runCommand(const std::string& command) {
  Outcome r;
  // Appending 2>&1 lets the shell merge standard error into the captured output.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  // If the pipe cannot be opened, the Outcome keeps code -1 and empty output.
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  // A child ended by a signal does not count as exited, so it reports -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string kxsnapProgram() {
  const char* command = getenv("KX_TEST_KXSNAP");
  // An empty KX_TEST_KXSNAP counts as unset.
  return command != nullptr && *command != '\0' ? command : KXSNAP_BIN;
}

std::string kxsnapCommand(const std::string& args) { return kxsnapProgram() + " " + args; }

Outcome runKxsnap(const std::string& args) { return runCommand(kxsnapCommand(args)); }

json lastReport(const std::string& output) {
  json report;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '{') report = json::parse(line, nullptr, false);
  return report;
}

std::vector<unsigned> reportedSleeps(const std::string& output) {
  std::vector<unsigned> out;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Every line is parsed; non-JSON lines come back discarded, fail is_object and are skipped.
    const json report = json::parse(line, nullptr, false);
    if (report.is_object() && report.contains("sleeps"))
      for (const json& s : report["sleeps"]) out.push_back(s.get<unsigned>());
  }
  return out;
}

json jobState(const std::string& job) { return readJson(job + ".state.json"); }

json jobRecords(const std::string& job) {
  const json state = jobState(job);
  // A missing or broken state file is not an object and yields [].
  return state.is_object() ? state.value("records", json::array()) : json::array();
}

void writeJobState(const std::string& job, const json& state) {
  writeJson(job + ".state.json", state);
}

std::string jobLog(const std::string& job) { return readText(job + ".log"); }

}  // namespace kxtest
