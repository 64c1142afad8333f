// The array half of a block-device unmount: take each record's clone off
// every host and host group, then destroy and eradicate it.
#ifndef PURESTOR_UTILS_UNMOUNT_H
#define PURESTOR_UTILS_UNMOUNT_H

#include <string>

#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"
#include "PureStorUtilsRemote.h"

class PureStorageAPI;

// For every record in order: status 15, then the clone (named by its
// prefix, made from the record's source volume) is disconnected and
// destroyed and eradicated, or only disconnected with job flag 0x1000
// (HyperV); status 14 when that is done or the clone is not there. A
// record that fails keeps status 15 and the call goes on with the next.
// An array that refuses eradication (SafeMode) still counts as done. The
// records go through each step together: an array of many records has its
// connections and serials read once, and over REST 2.x gets one
// disconnect, destroy and eradicate request per host and kind; a record
// whose shared request fails goes through that step on its own. A
// local call with a remote snapshot proxy configured runs the whole
// operation there (message 9) through sent, when given (the records the
// host carries there, records being part of them). Returns 0 in every case:
// the outcome is in the statuses. Every array session is closed before
// returning.
int arrayUnMapOp(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localCall,
                 const SentRecords* sent = nullptr);

// Eradicates the destroyed clone name (serial when known, else empty). A
// failure is only logged, through record under context: the array
// eradicates the clone in time.
void eradicateClone(PureStorageAPI* api, const std::string& name, const std::string& serial,
                    KXSO::SnapInfo* record, const char* context);

// Destroys the clone name, which the caller has just seen or made, and
// eradicates it. A failed eradication is only logged, through record under
// context: the array eradicates the clone in time. false when the destroy
// fails (the client's error text tells why).
bool destroyAndEradicateClone(PureStorageAPI* api, const std::string& name,
                              KXSO::SnapInfo* record, const char* context);

#endif  // PURESTOR_UTILS_UNMOUNT_H
