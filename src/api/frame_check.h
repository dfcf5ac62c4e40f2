// The frames the interface accepts, as far as their format, size and
// rotation go: one check for the interface functions and for the Java glue,
// which checks a frame before it computes any buffer size from it.  Plain
// C++ with no engine header, so that the glue can include it.
#ifndef QRN_API_FRAME_CHECK_H
#define QRN_API_FRAME_CHECK_H

constexpr int kMinFrameSide = 16;
constexpr int kMaxFrameSide = 32767;

// Null when a frame of this interface format code (0..2), rotation and
// size can be processed, else the reason, for the log or an exception.
// Without both planes (planesPresent false) the frame is refused too, that
// reason standing after the format's and the rotation's.
inline const char* frameShapeRejection(int format, int rotation, bool planesPresent, int width, int height) {
    if (format < 0 || format > 2) return "unsupported pixel format";
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
        return "rotation is not 0, 90, 180 or 270";
    if (!planesPresent) return "luma or chroma plane is NULL";
    if (width < kMinFrameSide || height < kMinFrameSide || width > kMaxFrameSide || height > kMaxFrameSide)
        return "width or height outside 16..32767";
    if ((width & 1) || (height & 1)) return "odd width or height";
    return nullptr;
}

#endif
