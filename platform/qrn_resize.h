// Bilinear NV21 resizer of the QRN utilities library.
#ifndef QRN_RESIZE_H
#define QRN_RESIZE_H

#include <stdint.h>

#include <vector>

class QRNResize {
public:
    QRNResize();
    ~QRNResize();

    // Prepares the sampling tables for a resize of srcWidth x srcHeight to
    // dstWidth x dstHeight (even sizes). Tables are kept while the sizes stay
    // the same. Returns 0, -1 for a size below 2 or above 32768, or -2 when
    // the tables could not be allocated; after either failure no geometry
    // is kept, and YUVResizeNV21 refuses until a call succeeds.
    int initMapping(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

    // Resizes a tightly packed NV21 image (luma plane srcY, interleaved V,U
    // plane srcVU) into dstY / dstVU with bilinear filtering. Returns 0, or -1
    // when initMapping has not succeeded.
    int YUVResizeNV21(const uint8_t* srcY, const uint8_t* srcVU, uint8_t* dstY, uint8_t* dstVU);
    // The same with source rows srcYStride and srcVUStride bytes apart; the
    // destination stays tightly packed.
    int YUVResizeNV21(const uint8_t* srcY, int srcYStride, const uint8_t* srcVU, int srcVUStride, uint8_t* dstY,
                      uint8_t* dstVU);

private:
    struct Axis {
        std::vector<int32_t> index;   // first source sample
        std::vector<int32_t> weight;  // weight of the second sample, 0..256
    };
    static void buildAxis(Axis& axis, int src, int dst);
    // Horizontal pass of one source row: dstW * channels sums scaled by 256.
    static void filterRow(const uint8_t* srcRow, int srcW, uint16_t* out, int dstW, int channels,
                          const Axis& ax);
    // Widths are in samples of channels interleaved bytes; strides in bytes.
    void resizePlane(const uint8_t* src, int srcW, int srcH, int srcStride, uint8_t* dst,
                     int dstW, int dstH, int dstStride, int channels, const Axis& ax,
                     const Axis& ay);

    int m_srcW, m_srcH, m_dstW, m_dstH;
    Axis m_lumaX, m_lumaY, m_chromaX, m_chromaY;
    std::vector<uint16_t> m_rowBuf;  // one horizontally filtered row pair
};

#endif
