// What an internal operation of the engine reports: one type for stages,
// kernels and modules.  Only the interface layer turns it into the numbers
// the exported functions answer (api/interface_status.h).
#ifndef QRN_COMMON_STATUS_H
#define QRN_COMMON_STATUS_H

enum class Status {
    kOk,           // done
    kBadArgument,  // a missing or malformed argument: nothing was done
    kRefused,      // valid arguments the operation declines (a size beyond its limits): nothing was done
    kNoMemory,     // memory ran out; what the operation writes was not written (or only in part, as it says)
    kLoadFailed,   // a cascade, a model or a thread the engine needs could not be had
    kRunFailed,    // a piece of a parallel run ended in an exception; its output is unused
};

inline bool ok(Status s) { return s == Status::kOk; }

#endif
