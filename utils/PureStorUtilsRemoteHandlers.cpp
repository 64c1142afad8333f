/*
 * Runs on the proxy the requests that arrive with a text in the first record. It reads the
 * request, runs the map, unmap or match-array operation with the local flag false, and for maps
 * writes the result back into the same slot. Map and unmap see only records whose source is not an
 * NFS device.
 */
#include "PureStorUtilsRemoteHandlers.h"

#include <string>
#include <vector>

#include "KXSOCodes.h"
#include "PureStorUtilsIdentify.h"
#include "PureStorUtilsMount.h"
#include "PureStorUtilsRemote.h"
#include "PureStorUtilsStrings.h"
#include "PureStorUtilsUnmount.h"

namespace {

// The records that are not NFS snapshots, null-terminated; one whose
// source cannot be read stays, so that the array work reports it.
std::vector<KXSO::SnapInfo*> blockRecordsOf(KXSO::SnapInfo** records, short count) {
  // A record is dropped only when its source name reads and its attributes say NFS. The trailing
  // nullptr lets block.data() serve as a null-terminated array.
  std::vector<KXSO::SnapInfo*> block;
  for (short i = 0; i < count; ++i) {
    std::string source;
    if (GetSourceDeviceName(records[i], source) && SourceDeviceAttribs(source).isSrcNFSDevice())
      continue;
    block.push_back(records[i]);
  }
  block.push_back(nullptr);
  return block;
}

// Excludes the trailing nullptr: 3 block records give 4 entries and a count of 3.
short blockCount(const std::vector<KXSO::SnapInfo*>& block) {
  return static_cast<short>(block.size() - 1);
}

// The request text of the exchange, or false after logging under context.
bool readRequest(KXSO::SnapInfo* first, const char* context, std::string& request) {
  // readRemoteMessage returns 1 only on failure; any other answer is a read request, possibly
  // empty.
  if (readRemoteMessage(first, request) != 1) return true;
  first->logWithContext(2, context, "Failed to get the request metadata of type [%d]",
                        KXSO::SM_MDT_REMOTE_JSON);
  return false;
}

}  // namespace

int HandleArrayMapOperationReq(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  const char* context = "HandleArrayMapOperationReq";
  std::string request;
  if (!readRequest(records[0], context, request)) return 1;
  PS_HBAs hbas;
  // The result is not checked. An empty or unparsable text leaves every list empty, and the map
  // still runs.
  getDetailsForArrayMapRequest(request, hbas);
  std::vector<KXSO::SnapInfo*> block = blockRecordsOf(records, count);
  const int result =
      blockCount(block) == 0 ? 0 : arrayMapOp(block.data(), blockCount(block), util, hbas, false);
  // The requester's initiator lists are emptied so that the response carries only LocalHBA_R and
  // ESXHBA_R.
  hbas.LocalWwpn.clear();
  hbas.LocalIqn.clear();
  hbas.ESXWwpn.clear();
  hbas.ESXIqn.clear();
  std::string response;
  populateJsonForArrayMapRequest(hbas, response);
  records[0]->setMetadataLarge(KXSO::SM_MDT_REMOTE_JSON, response.c_str());
  return result;
}

int HandleArrayUnmapOperationReq(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  std::vector<KXSO::SnapInfo*> block = blockRecordsOf(records, count);
  if (blockCount(block) == 0) return 0;
  return arrayUnMapOp(block.data(), blockCount(block), util, false);
}

int HandleMatchArrayReq(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  const char* context = "HandleMatchArrayReq";
  std::string request;
  if (!readRequest(records[0], context, request)) return 1;
  short index = -1, mode = -1;
  std::string array, alias;
  // The index >= count check keeps the index inside records. matchArrayOp gets all records of the
  // call, so the index follows the requester's numbering.
  if (!getDetailsForMatchArrayRequest(request, index, array, alias, mode) || index >= count) {
    records[0]->logWithContext(2, context,
                               "Match-array request is incomplete or names no device of the "
                               "call [%d of %d]; no array matched",
                               index, count);
    return 1;
  }
  return matchArrayOp(records, count, util, index, array, alias, mode, false);
}
