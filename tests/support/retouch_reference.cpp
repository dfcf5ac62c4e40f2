/*
 * Computes the mask stretch and the smoothing with plain loops and OpenCV calls. The smoothing
 * samples the luma once per block, derives a gain and an offset from the window around each
 * sample, averages both over windows and hands the padded averages to referenceExpandBlocks. Luma
 * is written only in that last step, so the coefficients all come from the unsmoothed picture.
 */
#include "support/retouch_reference.h"

#include <math.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "retouch/mask_expand.h"

void referenceMaskStretch(const ConstPlaneView& mask, const PlaneView& full, int stripes) {
    for (int k = 0; k < stripes; ++k) {
        int s0, s1, d0, d1;
        maskStripeRows(stripes, k, mask.height, full.height, s0, s1, d0, d1);
        // Empty stripes (more stripes than rows): the neighbours cover them.
        if (s1 <= s0 || d1 <= d0) continue;
        const cv::Mat src(s1 - s0, mask.width, CV_8UC1, (void*)mask.row(s0), (size_t)mask.stride);
        // This header already has the size and type resize asks for, so the result lands in full's
        // rows and not in a new buffer.
        cv::Mat dst(d1 - d0, full.width, CV_8UC1, full.row(d0), (size_t)full.stride);
        cv::resize(src, dst, cv::Size(full.width, d1 - d0), 0, 0, cv::INTER_LINEAR);
    }
}

void referenceSmooth(const ConstPlaneView& mask, const PlaneView& luma, int level, int s) {
    const int W = luma.width, H = luma.height;
    if (s < 1 || s > 3 || level == 0) return;
    const int R = (W <= 1280 && H <= 1280) ? 8 : 24;
    const float eps = (W <= 960 && H <= 960) ? 400.0f : 225.0f;
    const int r = R >> s, D = 2 * r + 1, N = D * D, g = 1 << s;
    // Cut to even: 1080 rows at s = 3 give 135, then 134 block rows, so the last 8 rows stay as
    // they are.
    const int hs = (H >> s) & ~1, ws = (W >> s) & ~1;
    if (hs < D || ws < D) return;
    std::vector<int32_t> A((size_t)hs * ws), B(A.size());
    for (int y = 0; y < hs; ++y)
        for (int x = 0; x < ws; ++x) {
            const int y0 = std::max(y - r, 0), y1 = std::min(y + r, hs - 1);
            const int x0 = std::max(x - r, 0), x1 = std::min(x + r, ws - 1);
            int64_t sum = 0, sq = 0;
            for (int yy = y0; yy <= y1; ++yy)
                for (int xx = x0; xx <= x1; ++xx) {
                    const int v = luma.row((int64_t)yy * g)[(int64_t)xx * g];
                    sum += v;
                    sq += v * v;
                }
            // A window cut by the edge is scaled up to N samples: with r = 1 a corner has 4 of 9,
            // scale 2.25.
            const float scale = (float)N / (float)((y1 - y0 + 1) * (x1 - x0 + 1));
            const int32_t si = (int32_t)((float)sum * scale), sii = (int32_t)((float)sq * scale);
            const int32_t var = N * sii - si * si;
            // var and eps both carry the factor N * N. A variance of 400 at eps 400 gives a = 0.5,
            // stored as 128; with mean 100 the offset is 256 * 0.5 * 100 = 12800.
            const float a = (float)var / ((float)(N * N) * eps + (float)var);
            A[(size_t)y * ws + x] = (int32_t)(a * 256.0f);
            B[(size_t)y * ws + x] = (int32_t)(fmaf(-(a * 256.0f), (float)si, (float)(si * 256)) * (1.0f / (float)N));
        }
    // The box means of the coefficients, windows shifted inside at the
    // edges, padded by one row and column repeating the first.
    const int stride = ws + 1;
    auto padded = [&](const std::vector<int32_t>& c) {
        std::vector<int32_t> out((size_t)(hs + 1) * stride);
        for (int y = 0; y <= hs; ++y)
            for (int x = 0; x <= ws; ++x) {
                // Entry y stands for coefficient row y - 1, moved so that the full window fits:
                // with r = 1 entries 0, 1 and 2 all centre on row 1.
                const int cy = std::min(std::max(std::max(y - 1, 0), r), hs - r - 1);
                const int cx = std::min(std::max(std::max(x - 1, 0), r), ws - r - 1);
                int64_t sum = 0;
                for (int yy = cy - r; yy <= cy + r; ++yy)
                    for (int xx = cx - r; xx <= cx + r; ++xx) sum += c[(size_t)yy * ws + xx];
                out[(size_t)y * stride + x] = (int32_t)((float)sum * (1.0f / (float)(D * D)));
            }
        return out;
    };
    const std::vector<int32_t> pa = padded(A), pb = padded(B);
    referenceExpandBlocks(SmoothBlocks{mask, luma, pa.data(), pb.data(), ws, 0, hs, level, s});
}
