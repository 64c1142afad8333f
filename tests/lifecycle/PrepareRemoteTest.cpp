#include "LifecycleFixture.h"
