// Views over image planes the caller owns: the one way a kernel is handed
// pixels.  A kernel takes its source views first, then its destination
// views, then its parameters, then its scratch memory.
//
// A plane view is width x height elements, row y starting at
// data + y * stride (stride in elements, at least width).  The bytes between
// width and stride are padding: no kernel reads them as image or writes them.
#ifndef QRN_IMAGE_PLANE_VIEW_H
#define QRN_IMAGE_PLANE_VIEW_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

template <typename T>
struct BasicPlaneView {
    T* data;
    int32_t stride;  // elements from one row to the next
    int32_t width;   // elements of image per row
    int32_t height;  // rows

    T* row(int64_t y) const { return data + y * (int64_t)stride; }
    T& at(int64_t x, int64_t y) const { return data[y * (int64_t)stride + x]; }
    bool empty() const { return data == nullptr || width < 1 || height < 1; }
    // The same pixels, read-only.
    operator BasicPlaneView<const T>() const { return BasicPlaneView<const T>{data, stride, width, height}; }
};

using PlaneView = BasicPlaneView<uint8_t>;
using ConstPlaneView = BasicPlaneView<const uint8_t>;

// A view over width x height elements of rows that follow each other
// without padding.
template <typename T>
BasicPlaneView<T> packedView(T* data, int32_t width, int32_t height) {
    return BasicPlaneView<T>{data, width, width, height};
}

// The part of view whose top-left element is (x, y), width x height elements
// in size; the caller keeps it inside the view.
template <typename T>
BasicPlaneView<T> subView(const BasicPlaneView<T>& view, int32_t x, int32_t y, int32_t width, int32_t height) {
    return BasicPlaneView<T>{view.row(y) + x, view.stride, width, height};
}

// Copies the image of src into dst, row by row; both have src's size.
inline void copyPlane(const ConstPlaneView& src, const PlaneView& dst) {
    for (int32_t y = 0; y < src.height; ++y) memcpy(dst.row(y), src.row(y), (size_t)src.width);
}

// A semi-planar (NV21 / NV12) frame: the luma plane, width x height bytes,
// and the interleaved chroma plane, width bytes (width / 2 pairs) x
// height / 2 rows, each with its own stride.
template <typename T>
struct BasicFrameView {
    BasicPlaneView<T> luma;
    BasicPlaneView<T> chroma;

    int32_t width() const { return luma.width; }
    int32_t height() const { return luma.height; }
    operator BasicFrameView<const T>() const { return BasicFrameView<const T>{luma, chroma}; }
};

using FrameView = BasicFrameView<uint8_t>;
using ConstFrameView = BasicFrameView<const uint8_t>;

// The frame view of planes luma and chroma of a width x height frame.
template <typename T>
BasicFrameView<T> semiPlanarView(T* luma, int32_t lumaStride, T* chroma, int32_t chromaStride, int32_t width,
                                 int32_t height) {
    return BasicFrameView<T>{BasicPlaneView<T>{luma, lumaStride, width, height},
                             BasicPlaneView<T>{chroma, chromaStride, width, height / 2}};
}

#endif
