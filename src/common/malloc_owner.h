// Ownership of a block from malloc: freed when its owner goes, also when an
// exception passes through the scope that holds it.
#ifndef QRN_COMMON_MALLOC_OWNER_H
#define QRN_COMMON_MALLOC_OWNER_H

#include <stdlib.h>

#include <memory>

struct FreeWithFree {
    void operator()(void* p) const noexcept { free(p); }
};

template <typename T>
using MallocOwner = std::unique_ptr<T, FreeWithFree>;

// n bytes from malloc as Ts, owned; null when malloc fails.
template <typename T>
MallocOwner<T> mallocOwned(size_t bytes) {
    return MallocOwner<T>(static_cast<T*>(malloc(bytes)));
}

#endif
