// The proxy's dispatcher: runs the request a requester's host carried here
// and hands the result back as the exchange's return code.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KXSOCodes.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsNFS.h"
#include "PureStorUtilsPods.h"
#include "PureStorUtilsRemote.h"
#include "PureStorUtilsRemoteHandlers.h"
#include "PureStorUtilsUnmount.h"

namespace {

// Every handler runs with the local-call flag false, so nothing travels on.
int runHandler(short id, KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  // Maps a request id to its handler and returns that handler's status unchanged; an id with no
  // case here yields -1. The handlers given the trailing flag get false, so nothing travels on;
  // the match, map, unmap and NFS-map handlers take no such flag.
  switch (id) {
    case KXSO::REMOTE_OP_RECON: return reconcileSnaps(records, count, util, false);
    case KXSO::REMOTE_OP_PREPARE_REMOTE: return prepareRemoteSnaps(records, count, util, false);
    case KXSO::REMOTE_OP_SNAP: return snapDevices(records, count, util, false);
    case KXSO::REMOTE_OP_POST_SNAP: return postSnapDevices(records, count, util, false);
    case KXSO::REMOTE_OP_DELETE: return deleteSnaps(records, count, util, false);
    case KXSO::REMOTE_OP_REVERT: return revertSnaps(records, count, util, false);
    case KXSO::REMOTE_OP_MATCH_ARRAY: return HandleMatchArrayReq(records, count, util);
    case KXSO::REMOTE_OP_MAP: return HandleArrayMapOperationReq(records, count, util);
    case KXSO::REMOTE_OP_UNMAP: return HandleArrayUnmapOperationReq(records, count, util);
    case KXSO::REMOTE_OP_CONNECT_ARRAY_PREPARE_PHASE:
      return arrayConnectOpForPreparePhase(records, count, util, false);
    case KXSO::REMOTE_OP_PROCESS_POD: return ProcessForPOD(records, count, util, false);
    case KXSO::REMOTE_OP_NFS_MAP: return HandleRemoteNFSMap(records, count, util);
    default: return -1;
  }
}

// Accepts any id from REMOTE_OP_RECON through REMOTE_OP_NFS_MAP inclusive, so it relies on those
// codes being numbered in one contiguous run.
bool knownId(short id) {
  return id >= KXSO::REMOTE_OP_RECON && id <= KXSO::REMOTE_OP_NFS_MAP;
}

}  // namespace

int execSnapEngineOp(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  // Rejected input ends the call with 1 before any metadata is read or written.
  if (!checkPassedInDevices(records, count, util)) return 1;
  kxso::DriverCall call(kxso::kOpExecOp, records, count, util, false);
  char text[KXSO::HOST_BUFFER_SIZE] = {0};
  short len = KXSO::HOST_BUFFER_LEN;
  // The request id comes from the first record's metadata as decimal text; a return of 1 from
  // getMetadata is treated as failure.
  if (call.first()->getMetadata(KXSO::SM_MDT_REMOTE_MSG_ID, text, &len) == 1) {
    call.log(2, "Failed to get Remote Request Message Id");
    return 1;
  }
  // atoi gives 0 for text without leading digits, and that 0 still has to pass the range check
  // below.
  const short id = static_cast<short>(std::atoi(text));
  // The name is looked up before the id is validated, so the log shows whatever name is mapped
  // even for an id that is then refused.
  const std::string name = getRemoteOpNameUsingId(id);
  call.log(1, "Remote PX Msg-Id [%d][%s]", id, name.c_str());
  if (!knownId(id)) {
    call.log(2, "Unknown Remote PX Msg-Id [%d]", id);
    return 1;
  }
  // Handlers receive the whole record set, not only the first record that carried the id.
  const int result = runHandler(id, records, count, util);
  call.log(result == 0 ? 1 : 2, "Remote PX Msg-Id [%d][%s] completed with status [%u]", id,
           name.c_str(), static_cast<unsigned int>(result));
  // The status goes back to the requester as unsigned decimal text; 32 bytes hold every digit of
  // an unsigned int. Failing to store it is only logged, and the handler's result is still
  // returned.
  char code[32] = {0};
  std::snprintf(code, sizeof code, "%u", static_cast<unsigned int>(result));
  if (call.first()->setMetadataLarge(KXSO::SM_MDT_REMOTE_EXEC_MSG, code) == 1)
    call.log(2, "Error setting Metadata SM_MDT_REMOTE_EXEC_MSG containing return code.");
  return result;
}
