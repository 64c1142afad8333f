// The PureStorUtils unit: device and array identification, metadata strings,
// client caches and options, and the mount / unmount / remote-execution
// helpers. One header per concern; this one brings them all in.
#ifndef PURESTOR_UTILS_H
#define PURESTOR_UTILS_H

#include "PureStorUtilsConfig.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsIdentify.h"
#include "PureStorUtilsPods.h"
#include "PureStorUtilsMount.h"
#include "PureStorUtilsNFS.h"
#include "PureStorUtilsRemote.h"
#include "PureStorUtilsRemoteHandlers.h"
#include "PureStorUtilsScsi.h"
#include "PureStorUtilsStrings.h"
#include "PureStorUtilsUnmount.h"

#endif  // PURESTOR_UTILS_H
