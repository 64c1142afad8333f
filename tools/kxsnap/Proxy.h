// Remote snapshot proxies. executeOnRemote(proxy) runs the job's records on
// the named proxy host: kxsnap starts itself as a child in proxy mode,
// hands it the records as JSON on a pipe, the child calls
// kxso_execSnapEngineOp with the proxy's own registrations, and the parent
// merges back what the child changed.
//
// Wire form (one JSON document each way, then end of file):
//   request  {"job": PATH, "proxy": NAME, "step": STEP, "indexes": [N...],
//             "records": [RECORD...]}
//   response {"result": RC, "records": [RECORD...]}
// RECORD is the state-file form of a record (JobState.h); indexes are the
// records' job indexes, step the requester's step: the proxy's host plays
// the job's host faults named for it.
#ifndef KXSNAP_PROXY_H
#define KXSNAP_PROXY_H

#include <string>

#include "Host.h"
#include "PluginLoader.h"

namespace kxsnap {

// Runs the host's records on the proxy; true when the child answered. The
// host's records are changed only then.
// recordSleeps hands --record-sleeps on to the proxy. Records the proxy
// added (copies it made) join the host's job.
bool runOnProxy(Host& host, const std::string& proxy, const std::string& self,
                const std::string& pluginPath, const std::string& logFile, bool recordSleeps,
                std::string* error);

// The child's side: reads the request from standard input, runs it and
// writes the response to standard output. Returns the process exit code.
int serveProxyRequest(const PluginApi& api);

}  // namespace kxsnap

#endif  // KXSNAP_PROXY_H
