// Preparation of devices after identification: the volume names as the
// arrays report them, and the copies of the records that a stretched pod
// needs, one per further member array, bound to that array.
//
// A pod volume's name is "POD::VOLUME" (it contains ":"). Device flags set
// here: DEV_FLAG_POD_GROUPED (pod device), DEV_FLAG_POD_PRIMARY (primary
// side) and DEV_FLAG_SECONDARY_ARRAY_BOUND (secondary side; also on every
// bound copy). Each operation holds its client cache for one call only;
// every client is logged out before it returns.
#ifndef PURESTOR_UTILS_PODS_H
#define PURESTOR_UTILS_PODS_H

#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"

class ArraySessions;

// Connects to every record's array, looks the volume up by its serial (the
// snapshot metadata's, or in WWN mode the source-device name without its
// NAA prefix) and rewrites the metadata as "volume|serial" with the name
// the array reports; each such record gets DEVICE_PREPARED. A local call
// is sent to the first record's proxy when one is configured (message 10).
// A session the call's identification kept in sessions (when given) is
// taken over for its array. 0 when every record was done, else 1 with the
// error on a record.
int arrayConnectOpForPreparePhase(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                                  bool localCall, ArraySessions* sessions = nullptr);

// The number of records whose volume (snapshot metadata) is a pod volume.
// -1 when a record's metadata cannot be read; *unreadable (when given) is
// then that record's index.
int GetNumberOfDevicesInPod(KXSO::SnapInfo** records, short count, short* unreadable = nullptr);

// Makes one copy of the record list per further member array of the
// records' pod, binds each copy to its member array and marks the primary
// and secondary sides (GroupDevicesByArray). Copies start as
// PREPARE_FAILED and become DEVICE_PREPARED once bound. Returns 0 at once,
// making no copy, when a record's array options disable pod processing.
// A local call is sent to the first record's proxy when one is configured
// (message 11). 0 on success, else 1 with the error on a record; copies
// already made stay with the host.
int ProcessForPOD(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localCall);

// Marks records and copies[i] (i < count) by their array id: the ids of
// the lower id (or of the higher one when it has strictly more records)
// as pod primary, those of the higher id as pod secondary. false when more
// than two array ids are involved.
bool GroupDevicesByArray(KXSO::SnapInfo** records, KXSO::SnapInfo** copies, short count);

#endif  // PURESTOR_UTILS_PODS_H
