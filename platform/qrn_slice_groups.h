// Slices of a parallel run grouped into fewer pieces: the slices keep their
// index and count (so the rows a slice covers stay the same), while the
// number of threads woken follows the amount of work.
#ifndef QRN_SLICE_GROUPS_H
#define QRN_SLICE_GROUPS_H

#include <stdint.h>

#include "qrn_parallel.h"

// Pieces worth running for bytes of work: one per bytesPerPiece started
// (at least 1), at most maxPieces.  Non-positive bytesPerPiece or maxPieces
// give 1.
int piecesForBytes(int64_t bytes, int64_t bytesPerPiece, int maxPieces);

// Runs fn for slices 0..slices-1, each called with {i, slices} as a run of
// slices pieces would be, as pieces consecutive groups on runner: piece p
// takes slices [p * slices / pieces, (p + 1) * slices / pieces) in order.
// pieces is clamped to 1..slices; slices <= 0 does nothing.  Returns when
// every slice has returned or been skipped: 0, or -1 when a slice ended in
// an exception (its group's later slices and the groups not yet started are
// then skipped, as CQRNParallel::Run skips pieces).
int runSliceGroups(CQRNParallel& runner, QRNParallelFunc fn, void* param, int slices, int pieces);

#endif
