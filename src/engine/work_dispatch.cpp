/*
 * Does one slice of a work item for the parallel runner: the item's type picks the kernel, the
 * slice's index and count its rows.
 */
#include "engine/work_dispatch.h"

#include "engine/engine_log.h"
#include "mask/skin_classify.h"

namespace {

const int kRowAlign = 2;

}  // namespace

void* multithreadEngineFB(CQRNParallelParam* piece, void* param) {
    const FbWorkItem* item = (const FbWorkItem*)param;
    if (piece == nullptr || item == nullptr) return nullptr;
    switch (item->type) {
        case FB_WORK_SKIN_ROWS: {
            int start = 0, end = 0;
            getThreadStartAndEndLine(piece->count, piece->index, item->dst.height, start, end, kRowAlign);
            // An empty slice must not turn into the (0, 0) "all rows" request.
            if (end > start) classifySkinRows(item->src, item->dst, start, end);
            break;
        }
        default:
            QRN_LOGE("%s %d unknow type =%d %s", "multithreadEngineFB", 150, (int)item->type, "src/FBMethed");
            break;
    }
    // Null comes back for finished, empty and unknown work alike, so the return value tells the
    // runner nothing.
    return nullptr;
}
