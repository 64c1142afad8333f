/*
 * Turns a step report into either a human-readable table or one JSON line, using names for the
 * KXSO status and error codes. statusName and errorName serve both forms, and printCause splits a
 * record's cause text into lines for the table.
 */
#include "Report.h"

#include <nlohmann/json.hpp>

#include "JobState.h"
#include "KXSOCodes.h"

namespace kxsnap {

// Status 0 reads "-", and a status with no name reads as its number.
std::string statusName(int status) {
  switch (status) {
    case KXSO::STATUS_METADATA_UNREADABLE: return "METADATA_UNREADABLE";
    case 0: return "-";
    case KXSO::DEVICE_PREPARED: return "DEVICE_PREPARED";
    case KXSO::PREPARE_FAILED: return "PREPARE_FAILED";
    case KXSO::SNAP_CREATED: return "SNAP_CREATED";
    case KXSO::SNAP_FAILED: return "SNAP_FAILED";
    case KXSO::SNAP_MAPPED_ON_ARRAY: return "SNAP_MAPPED_ON_ARRAY";
    case KXSO::MAP_FAILED: return "MAP_FAILED";
    case KXSO::DEVICE_FOUND: return "DEVICE_FOUND";
    case KXSO::UNMAPPED: return "UNMAPPED";
    case KXSO::DEVICE_ERROR: return "DEVICE_ERROR";
    case KXSO::SNAP_DELETED: return "SNAP_DELETED";
    case KXSO::DELETE_FAILED: return "DELETE_FAILED";
    case KXSO::VOLUME_REVERTED: return "VOLUME_REVERTED";
    case KXSO::REVERT_FAILED: return "REVERT_FAILED";
    case KXSO::SNAP_EXTERNALLY_DELETED: return "SNAP_EXTERNALLY_DELETED";
    default: return std::to_string(status);
  }
}

// Code 0 gives an empty name; a code not listed gives "unknown code".
std::string errorName(int code) {
  switch (code) {
    case 0: return "";
    case KXSO::ERR_SNAP: return "ERR_SNAP";
    case KXSO::ERR_MOUNT: return "ERR_MOUNT";
    case KXSO::ERR_UNMOUNT: return "ERR_UNMOUNT";
    case KXSO::ERR_DELETE: return "ERR_DELETE";
    case KXSO::ERR_REVERT: return "ERR_REVERT";
    case KXSO::ERR_SOURCE_DEVICE_NAME: return "ERR_SOURCE_DEVICE_NAME";
    case KXSO::ERR_HOST_IDENTIFIER: return "ERR_HOST_IDENTIFIER";
    case KXSO::ERR_HBA_DETECTION: return "ERR_HBA_DETECTION";
    case KXSO::ERR_IDENTIFICATION: return "ERR_IDENTIFICATION";
    case KXSO::ERR_MAP_PREPARATION: return "ERR_MAP_PREPARATION";
    case KXSO::ERR_UNMAP_REQUEST: return "ERR_UNMAP_REQUEST";
    case KXSO::ERR_IDENTIFY_MOUNTED: return "ERR_IDENTIFY_MOUNTED";
    default: return "unknown code";
  }
}

namespace {

// One "cause:" line per array the plug-in tried; a record the failed call
// left says why it was not processed.
void printCause(FILE* out, const kxhost::RecordState& s) {
  if (s.cause.empty()) return;
  // When there is no error code, the cause is printed once, indented and unsplit.
  if (s.errorCode == 0) {
    std::fprintf(out, "      %s\n", s.cause.c_str());
    return;
  }
  // Splits at each newline; when no newline is left, end is the size, so start passes the size and
  // the loop ends. For example, "a\nb\n" prints "cause: a" and then "cause: b", with no empty line
  // after them.
  for (size_t start = 0, end; start < s.cause.size(); start = end + 1) {
    end = s.cause.find('\n', start);
    if (end == std::string::npos) end = s.cause.size();
    std::fprintf(out, "      cause: %s\n", s.cause.substr(start, end - start).c_str());
  }
}

}  // namespace

// Prints a header line and, when present, the recorded sleeps and the identified devices. Then,
// for each record, it prints one row and the detail lines that apply to it.
void printTable(FILE* out, const StepReport& r) {
  std::fprintf(out, "step %s (%s): result %d%s%s\n", r.step.c_str(), r.entryPoint.c_str(),
               r.result, r.note.empty() ? "" : " - ", r.note.c_str());
  if (!r.sleeps.empty()) {
    std::fprintf(out, "  sleeps recorded (ms):");
    for (unsigned int ms : r.sleeps) std::fprintf(out, " %u", ms);
    std::fprintf(out, "\n");
  }
  // Mode 3 lists the identified devices once for the step. Any nonzero mode prints each record's
  // identify result.
  if (r.identifyMode == 3) {
    std::fprintf(out, "  identified devices:");
    for (const std::string& d : r.identified) std::fprintf(out, " %s", d.c_str());
    std::fprintf(out, "\n");
  }
  if (r.records.empty()) return;
  std::fprintf(out, "  %-3s %-22s %-24s %-7s %s\n", "#", "device", "status", "error", "snapshot");
  for (size_t i = 0; i < r.records.size(); ++i) {
    const kxhost::RecordState& s = r.records[i];
    // The status column joins the name and the number, for example "-(0)".
    std::fprintf(out, "  %-3zu %-22s %-24s %-7d %s\n", i, s.sourceDeviceName.c_str(),
                 (statusName(s.status) + "(" + std::to_string(s.status) + ")").c_str(),
                 s.errorCode, s.snapUUID.c_str());
    if (s.errorCode != 0 || !s.errorMessage.empty())
      std::fprintf(out, "      error %d %s: %s\n", s.errorCode, errorName(s.errorCode).c_str(),
                   s.errorMessage.c_str());
    printCause(out, s);
    if (!s.snapDeviceName.empty())
      std::fprintf(out, "      snapshot device: %s\n", s.snapDeviceName.c_str());
    if (r.identifyMode != 0) std::fprintf(out, "      identify result: %d\n", s.identifyResult);
    for (const auto& [type, text] : s.metadata)
      std::fprintf(out, "      metadata %d: %s\n", type, text.c_str());
    // A negative arrayId means no array is shown for the record.
    if (s.arrayId >= 0) std::fprintf(out, "      array: %d (%s)\n", s.arrayId, s.arrayIdentity.c_str());
    for (const auto& [page, bytes] : s.inquiry)
      std::fprintf(out, "      inquiry page 0x%02x: %zu bytes held\n", page, bytes.size());
  }
}

std::string reportJson(const StepReport& r) {
  nlohmann::json records = nlohmann::json::array();
  for (const auto& s : r.records) {
    nlohmann::json j = recordToJson(s);
    // status_name is always added; error_name is added only for a nonzero code.
    j["status_name"] = statusName(s.status);
    if (s.errorCode != 0) j["error_name"] = errorName(s.errorCode);
    records.push_back(std::move(j));
  }
  nlohmann::json j{{"step", r.step}, {"entry_point", r.entryPoint}, {"result", r.result},
                   {"note", r.note}, {"records", records}, {"sleeps", r.sleeps}};
  // identified appears only in mode 3, as in the table.
  if (r.identifyMode == 3) j["identified"] = r.identified;
  return j.dump();
}

}  // namespace kxsnap
