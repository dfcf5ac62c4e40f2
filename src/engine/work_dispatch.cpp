/*
 * Each slice works out its own row band from piece->count and piece->index, so slices share one
 * read-only work item and need no lock. The item's type chooses the job: colour classification
 * uses a single band for both views, while scaling needs a source band and its matching
 * destination band.
 */
#include "engine/work_dispatch.h"

#include <opencv2/imgproc.hpp>

#include "engine/engine_log.h"
#include "mask/skin_classify.h"
#include "retouch/mask_expand.h"

namespace {

const int kRowAlign = 2;

void resizeStripe(const CQRNParallelParam* piece, const ConstPlaneView& src, const PlaneView& dst) {
    if (src.empty() || dst.empty()) return;
    int s0, s1, d0, d1;
    stripeResizeRows(piece->count, piece->index, src.height, dst.height, s0, s1, d0, d1);
    // Empty stripes (more slices than rows): nothing to read or to write;
    // the neighbouring slices cover those destination rows.
    if (s1 <= s0 || d1 <= d0) return;
    const cv::Mat srcStripe(s1 - s0, src.width, CV_8UC1, (void*)src.row(s0), (size_t)src.stride);
    // This header already has the size and type cv::resize is asked for, so the result lands
    // directly in the destination plane instead of a newly allocated buffer.
    cv::Mat dstStripe(d1 - d0, dst.width, CV_8UC1, dst.row(d0), (size_t)dst.stride);
    // Interpolation sees only this stripe's source rows and cannot blend across its border, so
    // output rows near a border can depend on the slice count.
    cv::resize(srcStripe, dstStripe, cv::Size(dst.width, d1 - d0), 0, 0, cv::INTER_LINEAR);
}

}  // namespace

void stripeResizeRows(int count, int index, int srcRows, int dstRows, int& s0, int& s1, int& d0, int& d1) {
    maskStripeRows(count, index, srcRows, dstRows, s0, s1, d0, d1);
}

void* multithreadEngineFB(CQRNParallelParam* piece, void* param) {
    const FbWorkItem* item = (const FbWorkItem*)param;
    if (piece == nullptr || item == nullptr) return nullptr;
    switch (item->type) {
        case FB_WORK_SKIN_ROWS: {
            int start = 0, end = 0;
            getThreadStartAndEndLine(piece->count, piece->index, item->dst.height, start, end, kRowAlign);
            // An empty band must not turn into the (0, 0) "all rows" request.
            if (end > start) classifySkinRows(item->src, item->dst, start, end);
            break;
        }
        case FB_WORK_STRIPE_RESIZE:
            resizeStripe(piece, item->src, item->dst);
            break;
        default:
            QRN_LOGE("%s %d unknow type =%d %s", "multithreadEngineFB", 150, (int)item->type, "src/FBMethed");
            break;
    }
    return nullptr;
}
