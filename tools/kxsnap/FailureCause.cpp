#include "FailureCause.h"

#include <algorithm>

#include "KXSOCodes.h"
#include "RecordLog.h"

namespace kxsnap {
namespace {

// The plug-in tries the registered arrays in turn and logs this line after
// each one that did not do: every attempt has a cause of its own.
const char kNextArray[] = "Continuing with next array...";

struct Candidate {
  long long unixMillis = 0;
  std::string line;  // "[CONTEXT] TEXT"; "" ends an attempt
};

// A record's errors count, its warnings ("Warn:...") and the line that
// repeats its own error text do not; of the host log, errors and an array's
// error answer as the transport logs it.
bool recordFailure(const kxhost::LogLine& l, const std::string& errorMessage) {
  return l.level >= 2 && l.text.compare(0, 4, "Warn") != 0 && l.text != errorMessage;
}

bool hostFailure(const kxplatform::HostLogCapture::Line& l) {
  if (l.context.compare(0, kRecordContext.size(), kRecordContext) == 0) return false;
  return l.level < 0 || l.text.find(" answered HTTP status ") != std::string::npos;
}

void addRecordLines(const StepRecord& r, const std::string& errorMessage,
                    std::vector<Candidate>* out) {
  if (r.logged == nullptr) return;
  for (const kxhost::LogLine& l : *r.logged) {
    if (l.text == kNextArray) out->push_back({l.unixMillis, ""});
    else if (recordFailure(l, errorMessage))
      out->push_back({l.unixMillis, "[" + l.context + "] " + l.text});
  }
}

// The first failure of each attempt, in time order, one a line.
std::string firstOfEachAttempt(std::vector<Candidate> lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const Candidate& a, const Candidate& b) {
    return a.unixMillis < b.unixMillis;
  });
  std::string out;
  bool taken = false;
  for (const Candidate& c : lines) {
    if (c.line.empty()) taken = false;
    if (c.line.empty() || taken) continue;
    taken = true;
    if (out.find(c.line) == std::string::npos) out += (out.empty() ? "" : "\n") + c.line;
  }
  return out;
}

bool hasFailure(const std::vector<Candidate>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const Candidate& c) { return !c.line.empty(); });
}

// The host log's failures of the step, read once for all its records.
std::vector<Candidate> hostCandidates(const std::vector<kxplatform::HostLogCapture::Line>& hostLines) {
  std::vector<Candidate> lines;
  for (const auto& l : hostLines)
    if (hostFailure(l)) lines.push_back({l.unixMillis, "[" + l.context + "] " + l.text});
  return lines;
}

std::string causeOf(const StepRecord& r, const std::vector<StepRecord>& all,
                    std::vector<Candidate> lines) {
  std::vector<Candidate> own;
  addRecordLines(r, r.state->errorMessage, &own);
  if (hasFailure(own)) {
    own.insert(own.begin(), lines.begin(), lines.end());
    return firstOfEachAttempt(std::move(own));
  }
  for (const StepRecord& other : all) addRecordLines(other, r.state->errorMessage, &lines);
  return firstOfEachAttempt(std::move(lines));
}

}  // namespace

bool isFailureStatus(int status) {
  switch (status) {
    case KXSO::PREPARE_FAILED:
    case KXSO::SNAP_FAILED:
    case KXSO::MAP_FAILED:
    case KXSO::DEVICE_ERROR:
    case KXSO::DELETE_FAILED:
    case KXSO::REVERT_FAILED:
      return true;
    default:
      return false;
  }
}

void noteFailures(const std::vector<StepRecord>& records,
                  const std::vector<kxplatform::HostLogCapture::Line>& hostLines) {
  const std::vector<Candidate> host = hostCandidates(hostLines);
  const StepRecord* first = nullptr;
  for (const StepRecord& r : records) {
    if (r.state->errorCode == 0) continue;
    if (first == nullptr) first = &r;
    r.state->cause = causeOf(r, records, host);
  }
  for (const StepRecord& r : records) {
    if (r.state->errorCode != 0 || !isFailureStatus(r.state->status)) continue;
    r.state->cause = "not processed: the call failed";
    if (first != nullptr) r.state->cause += " at record " + std::to_string(first->jobIndex);
  }
}

}  // namespace kxsnap
