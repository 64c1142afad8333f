// The requester's side of the remote-execution exchange with a snapshot
// proxy, and the request texts it carries.
//
// The first record is the mailbox: the requester writes the message id
// (type 61) and an optional request (type 91), the host runs the records on
// the proxy (executeOnRemote) and brings back the return code (type 60),
// the response (type 91) and every change the proxy made to the records.
// No exchange leaves its metadata behind, and none is retried.
#ifndef PURESTOR_UTILS_REMOTE_H
#define PURESTOR_UTILS_REMOTE_H

#include <string>
#include <vector>

#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"

// The initiators of a map request and the initiators it matched.
struct PS_HBAs {
  std::vector<std::string> LocalWwpn;   // mount host FC ports, lower case, no colons
  std::vector<std::string> LocalIqn;    // mount host iSCSI names, lower case
  std::vector<std::string> ESXWwpn;     // ESX server FC ports (VMware mounts)
  std::vector<std::string> ESXIqn;      // ESX server iSCSI names
  std::vector<std::string> LocalHBA_R;  // result: matched initiators of the mount host
  std::vector<std::string> ESXHBA_R;    // result: matched initiators of the ESX server

  // Empties all six lists.
  void reset();
};

// The records a host carries to a proxy: all those the entry point was
// called with. A driver working on part of them (a mount's block or NFS
// records) forwards through these, so that the mailbox (their first record)
// and a request's record index are those the proxy receives.
struct SentRecords {
  KXSO::SnapInfo** records = nullptr;
  short count = 0;

  // The index of record among them; -1 when it is not one of them.
  short indexOf(const KXSO::SnapInfo* record) const;
};

// The log name of a message id: "Recon" … "Process-Pod" for 1-11,
// "Unknown" for any other id (12 included).
std::string getRemoteOpNameUsingId(short id);

// Runs message msgId (with request, when not empty) on proxy through the
// first record and fills response from type 91 afterwards, also after a
// failure. Types 61, 60 and 91 are cleared before returning. Returns 0
// when the proxy ran the request and reported 0, else 1.
int executeOnRemotePX(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                      const std::string& proxy, unsigned int msgId, const std::string& request,
                      std::string& response);

// Asks the host to run the records on proxy and reads the proxy's return
// code from type 60: 0 only for "0"; 1 for everything else.
int ExecuteRemote(KXSO::SnapInfo** records, KXSO::KXOSUtil* util, const std::string& proxy);

// Replaces text with the JSON form of all six lists. Returns 1.
int populateJsonForArrayMapRequest(PS_HBAs hbas, std::string& text);
// Appends the lists of text's members to hbas (lists are not emptied
// first). 0 when text is not a non-empty object ("{}" included).
int getDetailsForArrayMapRequest(const std::string& text, PS_HBAs& hbas);

// Replaces text with the match-array request. 0 (text untouched) for a
// negative index or an empty array name or alias.
int populateJsonForMatchArrayRequest(short index, const std::string& array,
                                     const std::string& alias, short mode, std::string& text);
// Reads a match-array request. 1 only when index >= 0, mode >= 0 and array
// and alias are not empty; an empty text returns 0 with the outputs
// untouched, anything else sets what it could read (-1 / "" otherwise).
int getDetailsForMatchArrayRequest(const std::string& text, short& index, std::string& array,
                                   std::string& alias, short& mode);

// Reads the exchange's request or response text (type 91) of record into
// text (at most 65535 characters). Returns the host's answer: 0 read, 1
// failure (text then empty).
int readRemoteMessage(KXSO::SnapInfo* record, std::string& text);

// The proxy named by the first record's snap configuration, or "" — always
// "" for a call that is not local, so a request never travels twice. A
// failed read is logged under context and counts as "".
std::string remoteProxyFor(KXSO::SnapInfo* first, const char* context, bool localMode);

// The forwarding every requester shares: logs "Sending request to Remote
// Snap PX:[%s]" under context (with "Req:[%s]" and the request when
// logRequest) and runs executeOnRemotePX. Returns its result.
int sendToRemotePX(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                   const char* context, const std::string& proxy, unsigned int msgId,
                   const std::string& request, std::string& response, bool logRequest = false);

#endif  // PURESTOR_UTILS_REMOTE_H
