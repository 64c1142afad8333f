// The plug-in's one log, declared in PureStorUtilsErrors.h. Defined at the
// lowest layer that writes to it, so every layer above links against it.
#include "PureStorUtilsErrors.h"

HostLog g_HostLog;
