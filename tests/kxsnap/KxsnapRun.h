// Running the kxsnap binary from tests, and temporary folders for jobs.
#ifndef TESTS_KXSNAP_KXSNAPRUN_H_
#define TESTS_KXSNAP_KXSNAPRUN_H_

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace kxsnaptest {

struct Result {
  int code = -1;
  std::string output;  // standard output and standard error
};

inline Result run(const std::string& command) {
  Result r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string kxsnap(const std::string& args) { return std::string(KXSNAP_BIN) + " " + args; }

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kxsnap-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string write(const std::string& name, const nlohmann::json& j) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file) << j.dump(2);
    return file;
  }
  std::string writeText(const std::string& name, const std::string& text) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file) << text;
    return file;
  }

 private:
  std::string path_;
};

}  // namespace kxsnaptest

#endif  // TESTS_KXSNAP_KXSNAPRUN_H_
