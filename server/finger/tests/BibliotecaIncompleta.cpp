// A shared library that exports only one of the algorithm library's functions: the loader must refuse it.
#include "finger/sdk/FtrApi.h"

extern "C" __attribute__((visibility("default"))) int32_t MTInitialize(FTRHANDLE* pHandle) {
    *pHandle = 1;
    return 0;
}
