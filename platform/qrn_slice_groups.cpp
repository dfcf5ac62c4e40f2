// Slices of a run grouped into consecutive pieces.
#include "qrn_slice_groups.h"

namespace {

// Carries the caller's function, argument and slice count through the runner's single void
// pointer. runSliceGroups fills it and starts the pieces, and runGroup unpacks it and calls the
// function once per slice of its piece.
struct SliceGroups {
    QRNParallelFunc fn;
    void* param;
    int slices;
};

void* runGroup(CQRNParallelParam* piece, void* groups) {
    const SliceGroups* g = static_cast<const SliceGroups*>(groups);
    // The products are 64-bit so large counts cannot overflow. Ten slices in 4 pieces split as
    // 0-1, 2-4, 5-6 and 7-9.
    const int64_t first = (int64_t)piece->index * g->slices / piece->count;
    const int64_t last = ((int64_t)piece->index + 1) * g->slices / piece->count;
    for (int64_t i = first; i < last; ++i) {
        CQRNParallelParam slice = {(int32_t)i, g->slices};
        g->fn(&slice, g->param);
    }
    return nullptr;
}

}  // namespace

int piecesForBytes(int64_t bytes, int64_t bytesPerPiece, int maxPieces) {
    if (bytesPerPiece <= 0 || maxPieces <= 1 || bytes <= bytesPerPiece) return 1;
    // Rounded up without forming bytes + bytesPerPiece - 1, which overflows
    // near INT64_MAX.
    const int64_t n = bytes / bytesPerPiece + (bytes % bytesPerPiece != 0);
    return n < maxPieces ? (int)n : maxPieces;
}

int runSliceGroups(CQRNParallel& runner, QRNParallelFunc fn, void* param, int slices, int pieces) {
    if (fn == nullptr || slices <= 0) return 0;
    if (pieces > slices) pieces = slices;
    if (pieces < 1) pieces = 1;
    // Can live on this stack frame because Run returns only after its pieces have ended.
    SliceGroups groups = {fn, param, slices};
    return runner.Run(runGroup, &groups, pieces, nullptr);
}
