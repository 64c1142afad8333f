// The progress line of a waiting step: written on a terminal only, counts
// the plug-in's sleeps as waits, and is wiped when the step ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "HostSleep.h"
#include "Progress.h"

namespace {

using kxsnap::ProgressWriter;
using kxsnap::StepProgress;

// A file the writer appends to, read apart (the progress thread may still
// be writing while a test reads).
class Capture {
 public:
  Capture() {
    char name[] = "/tmp/kxsnap-progress-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    file_ = fdopen(fd, "a");
  }
  ~Capture() {
    std::fclose(file_);
    std::remove(path_.c_str());
  }
  FILE* file() { return file_; }
  std::string text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
  FILE* file_ = nullptr;
};

TEST(Progress, TheLineIsRewrittenInPlaceAndWipedOnATerminalOnly) {
  struct Case {
    bool terminal;
    std::string expected;
  };
  const Case cases[] = {
      {true, "\rkxsnap: snap: 1 s\033[K\rkxsnap: snap: 2 s, 1 wait\033[K"
             "\rkxsnap: snap: 12 s, 3 waits\033[K\r\033[K"},
      {false, ""},
  };
  for (const Case& c : cases) {
    Capture out;
    ProgressWriter w(out.file(), c.terminal);
    w.show("snap", 1, 0);
    w.show("snap", 2, 1);
    w.show("snap", 12, 3);
    w.clear();
    w.clear();  // nothing shown since: nothing to wipe
    EXPECT_EQ(out.text(), c.expected) << "terminal " << c.terminal;
  }
}

TEST(Progress, AStepThatWaitsShowsItsWaitsUntilItEnds) {
  Capture out;
  {
    StepProgress progress(ProgressWriter(out.file(), true), "postsnap",
                          std::chrono::milliseconds(5));
    for (int i = 0; i < 4; ++i) HostSleep(1, __FILE__, __LINE__);  // the plug-in retrying
    // Until the line has shown them (bounded: the line comes every 5 ms).
    for (int i = 0; i < 2000 && out.text().find(", 4 waits") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string text = out.text();
  EXPECT_EQ(text.rfind("\rkxsnap: postsnap: 0 s", 0), 0u) << text;
  EXPECT_NE(text.find(", 4 waits\033[K"), std::string::npos) << text;
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K") << "the line is wiped at the end";
}

TEST(Progress, AStepDoneWithinThePeriodShowsNothing) {
  Capture out;
  { StepProgress progress(ProgressWriter(out.file(), true), "prepare", std::chrono::hours(1)); }
  EXPECT_EQ(out.text(), "");
}

}  // namespace
