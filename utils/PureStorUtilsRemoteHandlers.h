// The proxy's handlers of the two requests that carry a text: they unpack
// the request (type 91 of the first record), run the operation with the
// local-call flag false, and pack the response where there is one.
#ifndef PURESTOR_UTILS_REMOTE_HANDLERS_H
#define PURESTOR_UTILS_REMOTE_HANDLERS_H

#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"

// Map request: runs arrayMapOp on the block records (a mount carries its
// NFS records along; they are not this request's) with the requester's
// initiators and writes the result lists (with empty initiator lists) back
// as type 91, also when the map failed. Returns arrayMapOp's result (0
// without block records), or 1 without a request.
int HandleArrayMapOperationReq(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);

// Unmap request: runs arrayUnMapOp on the block records. Returns 0.
int HandleArrayUnmapOperationReq(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);

// Match-array request: runs matchArrayOp for the record it names; the
// result is the record's binding and the return value. An incomplete
// request, or one naming no record of the call, returns 1 and touches no
// record.
int HandleMatchArrayReq(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util);

#endif  // PURESTOR_UTILS_REMOTE_HANDLERS_H
