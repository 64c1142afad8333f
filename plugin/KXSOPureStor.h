// The lifecycle drivers behind the exported entry points (their operation
// names are in PureStorUtilsCall.h).
#ifndef KXSO_PURESTOR_H
#define KXSO_PURESTOR_H

#include <string>

#include "KXSOEntryPoints.h"
#include "PureStorUtilsCall.h"

// Drivers. Each validates its arguments first and returns 0 / 1 / 2.
// localMode is true when the host called on its own behalf (only then may
// the work be forwarded to a remote proxy).
int prepareDevices(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);
int processVPDInfo(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);
int prepareRemoteSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                       bool localMode);
int snapDevices(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localMode);
int postSnapDevices(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                    bool localMode);
int deleteSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localMode);
int revertSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localMode);
int reconcileSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                   bool localMode);
int mapSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);
int unmapSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);
int execSnapEngineOp(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);
int identifyDevices(KXSO::SnapInfo** records, short count, KxsoDeviceMap* devices, int mode,
                    short* mismatches, KXSO::KXOSUtil* util);
// The device test behind kxso_isSupported.
int isDeviceSupported(const char* device, char* error, short errorLen);

#endif  // KXSO_PURESTOR_H
