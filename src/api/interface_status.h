// The exported functions' answers from the engine's internal status.
#ifndef QRN_API_INTERFACE_STATUS_H
#define QRN_API_INTERFACE_STATUS_H

#include "common/status.h"

// 0 success; 1 an argument or frame refused, or a frame whose effects
// failed part way; 2 a resource (memory, the cascade, the model, the
// worker) that could not be had.
inline int interfaceCode(Status s) {
    switch (s) {
        case Status::kOk:
            return 0;
        case Status::kBadArgument:
        case Status::kRefused:
        case Status::kRunFailed:
            return 1;
        case Status::kNoMemory:
        case Status::kLoadFailed:
            return 2;
    }
    return 1;
}

#endif
