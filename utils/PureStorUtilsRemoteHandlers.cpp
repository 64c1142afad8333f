#include "PureStorUtilsRemoteHandlers.h"

#include <string>

#include "KXSOCodes.h"
#include "PureStorUtilsIdentify.h"
#include "PureStorUtilsMount.h"
#include "PureStorUtilsRemote.h"

namespace {

// The request text of the exchange, or false after logging under context.
bool readRequest(KXSO::SnapInfo* first, const char* context, std::string& request) {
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
  getDetailsForArrayMapRequest(request, hbas);
  const int result = arrayMapOp(records, count, util, hbas, false);
  hbas.LocalWwpn.clear();
  hbas.LocalIqn.clear();
  hbas.ESXWwpn.clear();
  hbas.ESXIqn.clear();
  std::string response;
  populateJsonForArrayMapRequest(hbas, response);
  records[0]->setMetadataLarge(KXSO::SM_MDT_REMOTE_JSON, response.c_str());
  return result;
}

int HandleMatchArrayReq(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  const char* context = "HandleMatchArrayReq";
  std::string request;
  if (!readRequest(records[0], context, request)) return 1;
  short index = -1, mode = -1;
  std::string array, alias;
  if (!getDetailsForMatchArrayRequest(request, index, array, alias, mode) || index >= count) {
    records[0]->logWithContext(2, context,
                               "Match-array request is incomplete or names no device of the "
                               "call [%d of %d]; no array matched",
                               index, count);
    return 1;
  }
  return matchArrayOp(records, count, util, index, array, alias, mode, false);
}
