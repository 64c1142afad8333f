// kxsnap check-array: what a support engineer runs on a backup host to
// learn whether the plug-in can work with an array, and if not, why. It
// goes the plug-in's own way (the platform's HTTP client, the array
// clients): first contact and certificate, the REST versions served
// against those the plug-in needs, login, the array's identity, its ports
// (FlashArray) or NFS interfaces (FlashBlade), logout.
//
// The API token is read from a file, never from the command line, and
// never appears in a line, a JSON member or the log.
#ifndef KXSNAP_CHECKARRAY_H
#define KXSNAP_CHECKARRAY_H

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kxsnap {

struct CheckArrayOptions {
  std::string address;     // "HOST" or "HOST:PORT", as the host registers the array
  std::string tokenFile;   // its first line is the API token
  std::string caFile;      // "": KX_HTTP_CAFILE, or else the system's CA bundle
  std::string user = "pureuser";  // the user the token must belong to
  long timeoutSec = 10;    // bound of every request, connecting included
  // This host's initiators (FC WWNs, iSCSI IQNs): --initiator, and those of
  // the host of --job FILE, as prepare takes them. None: not checked.
  std::vector<std::string> initiators;
  std::string volume;      // --volume: a FlashArray volume that must exist
  std::string fileSystem;  // --file-system: a FlashBlade file system served over NFS
  bool pods = false;       // --pods: the site uses pods; without it a missing pod API is a warning
};

// One check: its name ("connect", "tls", "versions", "rest 1.4", "login",
// "role", "array", "ports", "hosts", "nfs", "volume", "filesystem",
// "logout", ...), its outcome, the reason or the facts in
// words, the same facts as JSON members, and a stable cause code ("ok"
// when it passed; the codes are listed in docs/configuration.md). A
// warning passes: it names something missing that the site may not need.
struct CheckLine {
  std::string check;
  bool ok = false;
  bool warning = false;
  std::string cause = "ok";
  std::string detail;
  nlohmann::json facts = nlohmann::json::object();
};

struct CheckArrayOutcome {
  std::vector<CheckLine> lines;
  // true when there is at least one line and every line is ok.
  bool passed() const;
};

// Reads the words that follow "check-array". false with *error set when
// they do not make a valid command (an option --token is refused with the
// reason).
bool parseCheckArrayArgs(const std::vector<std::string>& words, CheckArrayOptions* options,
                         std::string* error);

// Runs the checks in order; a failed connect or login ends them, a later
// failure does not (the session is always closed). Sets the platform's
// CA file and time-outs from the options. Never throws.
CheckArrayOutcome checkArray(const CheckArrayOptions& options);

// "CHECK     ok|WARN|FAILED  DETAIL" per line, or one JSON object per line:
// {"check", "ok", "level" (ok, warning, failed), "cause", "detail", facts...}.
void printCheckArray(FILE* out, const CheckArrayOutcome& outcome, bool json);

// The command: parse, check, print. 0 only when every check passed, 1
// when one failed, 2 for a bad command line (reason on standard error).
int runCheckArray(const std::vector<std::string>& words, bool json);

}  // namespace kxsnap

#endif  // KXSNAP_CHECKARRAY_H
