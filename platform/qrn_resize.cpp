// Bilinear NV21 resizer.  The luma plane is resized as 1-channel data and the
// interleaved V,U plane as 2-channel data of (width / 2) x (height / 2)
// samples; both use pixel-centre aligned sampling with 8-bit weights.
#include "qrn_resize.h"

#include <math.h>
#include <stddef.h>

#include <new>
#include <utility>

#include "qrn_pixel_rows.h"

namespace {

// Bilinear resampling is split into table building and filtering. initMapping turns a pair of
// sizes into an index and a weight for each output column and row, and must succeed before
// YUVResizeNV21, which reads those tables for luma and then chroma. Each plane is filtered
// horizontally into 16-bit rows, then pairs of rows are blended vertically into bytes. Both planes
// use the one m_rowBuf, so calls on the same object must not overlap.
const int kMaxSize = 1 << 15;
const int kWeightOne = 256;  // weights are fractions of 256

bool sizeOk(int v) { return v >= 2 && v <= kMaxSize; }

}  // namespace

QRNResize::QRNResize() : m_srcW(0), m_srcH(0), m_dstW(0), m_dstH(0) {}

QRNResize::~QRNResize() {}

// Maps each output centre back to a source position and splits it into a sample index and a weight
// for its right or lower neighbour. For src 2 and dst 4 the positions are -0.25, 0.25, 0.75 and
// 1.25, giving index 0 throughout and weights 0, 64, 192 and 256.
void QRNResize::buildAxis(Axis& axis, int src, int dst) {
    axis.index.resize(static_cast<size_t>(dst));
    axis.weight.resize(static_cast<size_t>(dst));
    const double scale = static_cast<double>(src) / dst;
    for (int d = 0; d < dst; ++d) {
        double f = (d + 0.5) * scale - 0.5;
        if (f < 0.0) {
            f = 0.0;
        }
        int i = static_cast<int>(f);
        int w = static_cast<int>(lround((f - i) * kWeightOne));
        // A source side of 2 or 3 leaves one chroma sample, which has no neighbour to blend with.
        if (src == 1) {
            i = 0;
            w = 0;
        } else if (i >= src - 1) {
            // Past the last sample centre: take the last sample in full, so the
            // pair (i, i + 1) stays inside the plane.
            i = src - 2;
            w = kWeightOne;
        }
        axis.index[static_cast<size_t>(d)] = i;
        axis.weight[static_cast<size_t>(d)] = w;
    }
}

int QRNResize::initMapping(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
    if (!sizeOk(srcWidth) || !sizeOk(srcHeight) || !sizeOk(dstWidth) || !sizeOk(dstHeight)) {
        m_srcW = m_srcH = m_dstW = m_dstH = 0;
        return -1;
    }
    if (srcWidth == m_srcW && srcHeight == m_srcH && dstWidth == m_dstW && dstHeight == m_dstH) {
        return 0;
    }
    // The new tables are built aside and take the place of the old ones only
    // when all of them are complete: tables of two geometries never meet.
    Axis lumaX, lumaY, chromaX, chromaY;
    std::vector<uint16_t> rowBuf;
    try {
        buildAxis(lumaX, srcWidth, dstWidth);
        buildAxis(lumaY, srcHeight, dstHeight);
        buildAxis(chromaX, srcWidth / 2, dstWidth / 2);
        buildAxis(chromaY, srcHeight / 2, dstHeight / 2);
        // A chroma row holds 2 * (dstWidth / 2) <= dstWidth values.
        rowBuf.resize(2 * static_cast<size_t>(dstWidth));
    } catch (const std::bad_alloc&) {
        // The old tables stay, but no geometry is kept: the next call builds
        // again, and a resize before it is refused.
        m_srcW = m_srcH = m_dstW = m_dstH = 0;
        return -2;
    }
    m_lumaX.index.swap(lumaX.index);
    m_lumaX.weight.swap(lumaX.weight);
    m_lumaY.index.swap(lumaY.index);
    m_lumaY.weight.swap(lumaY.weight);
    m_chromaX.index.swap(chromaX.index);
    m_chromaX.weight.swap(chromaX.weight);
    m_chromaY.index.swap(chromaY.index);
    m_chromaY.weight.swap(chromaY.weight);
    m_rowBuf.swap(rowBuf);
    m_srcW = srcWidth;
    m_srcH = srcHeight;
    m_dstW = dstWidth;
    m_dstH = dstHeight;
    return 0;
}

void QRNResize::filterRow(const uint8_t* srcRow, int srcW, uint16_t* out, int dstW, int channels,
                          const Axis& ax) {
    ResizeRowH horizontal = resizeRowHPortable;
    takeVectorForm(&horizontal, resizeRowHVector, kPixelRowVectorIsa);
    horizontal(srcRow, srcW, out, dstW, channels, ax.index.data(), ax.weight.data());
}

void QRNResize::resizePlane(const uint8_t* src, int srcW, int srcH, int srcStride, uint8_t* dst,
                            int dstW, int dstH, int dstStride, int channels, const Axis& ax,
                            const Axis& ay) {
    const int rowLen = dstW * channels;
    const int stepY = srcH > 1 ? 1 : 0;
    uint16_t* rows[2] = {m_rowBuf.data(), m_rowBuf.data() + rowLen};
    int cached[2] = {-1, -1};  // source row held by each buffer
    ResizeRowV vertical = resizeRowVPortable;
    takeVectorForm(&vertical, resizeRowVVector, kPixelRowVectorIsa);

    for (int dy = 0; dy < dstH; ++dy) {
        const int y0 = ay.index[static_cast<size_t>(dy)];
        const int y1 = y0 + stepY;
        const uint32_t wy = static_cast<uint32_t>(ay.weight[static_cast<size_t>(dy)]);

        // Consecutive output rows mostly share source rows: reuse them.
        if (cached[0] != y0 && cached[1] == y0) {
            std::swap(rows[0], rows[1]);
            std::swap(cached[0], cached[1]);
        }
        if (cached[0] != y0) {
            filterRow(src + static_cast<ptrdiff_t>(y0) * srcStride, srcW, rows[0], dstW, channels,
                      ax);
            cached[0] = y0;
        }
        if (cached[1] != y1) {
            filterRow(src + static_cast<ptrdiff_t>(y1) * srcStride, srcW, rows[1], dstW, channels,
                      ax);
            cached[1] = y1;
        }

        vertical(rows[0], rows[1], wy, dst + static_cast<ptrdiff_t>(dy) * dstStride, rowLen);
    }
}

int QRNResize::YUVResizeNV21(const uint8_t* srcY, const uint8_t* srcVU, uint8_t* dstY,
                             uint8_t* dstVU) {
    return YUVResizeNV21(srcY, m_srcW, srcVU, m_srcW, dstY, dstVU);
}

int QRNResize::YUVResizeNV21(const uint8_t* srcY, int srcYStride, const uint8_t* srcVU, int srcVUStride,
                             uint8_t* dstY, uint8_t* dstVU) {
    if (m_srcW == 0 || srcY == nullptr || srcVU == nullptr || dstY == nullptr ||
        dstVU == nullptr) {
        return -1;
    }
    resizePlane(srcY, m_srcW, m_srcH, srcYStride, dstY, m_dstW, m_dstH, m_dstW, 1, m_lumaX, m_lumaY);
    resizePlane(srcVU, m_srcW / 2, m_srcH / 2, srcVUStride, dstVU, m_dstW / 2, m_dstH / 2, m_dstW, 2,
                m_chromaX, m_chromaY);
    return 0;
}
