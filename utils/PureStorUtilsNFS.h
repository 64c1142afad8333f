// Mounting and unmounting FlashBlade file-system snapshots. No clone and no
// SCSI discovery: the file system's NFS export shows each snapshot under
// its ".snapshot" directory, so a mount checks on the FlashBlade that the
// file system and the snapshot exist and hands the host a device name
// whose "lunuuid" item points into ".snapshot"; an unmount forgets it.
#ifndef PURESTOR_UTILS_NFS_H
#define PURESTOR_UTILS_NFS_H

#include <string>

#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"
#include "PureStorUtilsRemote.h"

// Mounts every NFS record (others are skipped): status 12 and the mounted
// path as snapshot device name, or status 11 with the error when the array
// check fails. nfsCount / mountedCount: NFS records seen and mounted.
// Returns 0 when every record given was mounted, 1 when none, 2 otherwise.
// sent, when given, are the records a proxy would receive (records being
// part of them): a forwarded check names the record by its index there.
int mapNFSSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, int& nfsCount,
                int& mountedCount, const SentRecords* sent = nullptr);

// Marks every record unmapped (status 14, snapshot device name cleared);
// the FlashBlade is not asked. 1 only when the records are invalid or the
// first record's source-device name cannot be read (nothing changed then).
int unmapNFSSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);

// Checks that the file system and the snapshot of records[index] (record)
// exist on its FlashBlade: status 9 and 0, or status 11, the error and 1.
// A local call with a remote snapshot proxy configured runs the check there
// (message 12, the index as request) and returns its result.
int ArrayMapOPForNFS(KXSO::SnapInfo** records, short count, short index, KXSO::SnapInfo* record,
                     KXSO::KXOSUtil* util, bool localCall);

// The proxy's side of message 12: the request (type 91 of the first
// record) is the index of the record to check. An unreadable request, or
// an index that is not a number or names no record, fails with 1 and
// changes no record.
int HandleRemoteNFSMap(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);

// The mounted path of an NFS source: source with "/.snapshot/" + snapUUID
// inserted where its "lunuuid" item ends (at the comma after it). false
// when there is no "lunuuid" item or no comma after it.
bool nfsSnapshotPath(const std::string& source, const std::string& snapUUID, std::string& path);

#endif  // PURESTOR_UTILS_NFS_H
