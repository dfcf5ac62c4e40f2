package com.qrn.facebeauty;

/**
 * Faces a camera reports, in the engine's face-list form.
 *
 * <p>Camera2 reports faces ({@code CaptureResult.STATISTICS_FACES},
 * {@code Face.getBounds()}) in pixels of the sensor's active array
 * ({@code SENSOR_INFO_ACTIVE_ARRAY_SIZE}), and the frame shows the crop
 * region of that array ({@code CaptureResult.SCALER_CROP_REGION}), scaled to
 * the stream's size and, where the stream's aspect ratio differs from the
 * crop region's, cut further to the stream's aspect ratio about the crop
 * region's centre. Both rectangles are in the sensor's orientation, as the
 * frame is before the rotation turns it upright; a front camera's frames and
 * faces are not mirrored (only its on-screen preview is).
 */
public final class CameraFaces {
    private CameraFaces() {}

    // Coordinates and sizes beyond this magnitude describe no camera frame.
    private static final long LIMIT = 1L << 20;

    private static final FaceRect NONE = new FaceRect(0, 0, 0, 0);

    /**
     * Maps a face rectangle from active-array pixels to the face-list entry of
     * a frame, as the C++ {@code qrnFaceRectFromActiveArray} of
     * {@code qrn_camera_faces.h} does (the same arithmetic, so the two agree
     * to the pixel).
     *
     * <p>The frame shows the part of the crop region of its own aspect ratio
     * about the crop region's centre, at scale {@code s = max(W / cw, H / ch)}
     * (W x H the frame, cw x ch the crop region); where the two aspect ratios
     * agree that is the whole crop region. Each corner (a, b) of the face goes
     * to {@code x' = (a - cx - cw / 2) * s + W / 2}, {@code y' = (b - cy - ch / 2) * s + H / 2},
     * computed exactly (64-bit) and rounded to the nearest pixel, halves away
     * from zero, then clipped to the frame: a face reaching out of the frame
     * gives the part inside it. The corner that is the upright face's upper
     * left becomes x, y (rotation 0: left, top; 90: left, bottom; 180: right,
     * bottom; 270: right, top; see {@link FaceRect}), width and height are
     * the extents along the frame's axes.
     *
     * @param activeRect the face in active-array pixels, top-left form
     *     (an Android {@code Rect} r: {@code new FaceRect(r.left, r.top, r.width(), r.height())})
     * @param cropRegion {@code SCALER_CROP_REGION} of the same capture result, active-array pixels
     *     (the whole active array when the app sets none)
     * @param frameWidth the frame's width as it is handed to the engine (the image width, not the row stride)
     * @param frameHeight the frame's height
     * @param rotation the rotation handed to the engine with the frame (0, 90, 180, 270)
     * @return the face as {@link FaceBeautyEngine#processWithFaces} takes it; (0, 0, 0, 0), which the
     *     engine drops, for a face with nothing inside the frame (a digital zoom can put a reported
     *     face far outside it), a face, crop region or frame without area, another rotation, or a
     *     value beyond 2^20
     * @throws FaceBeautyException code 1 for a null rectangle
     */
    public static FaceRect fromActiveArray(FaceRect activeRect, FaceRect cropRegion, int frameWidth,
                                           int frameHeight, int rotation) {
        if (activeRect == null || cropRegion == null)
            throw new FaceBeautyException(FaceBeautyException.INVALID_ARGUMENT, "face or crop region is null");
        final long ax = activeRect.x, ay = activeRect.y, aw = activeRect.width, ah = activeRect.height;
        final long cx = cropRegion.x, cy = cropRegion.y, cw = cropRegion.width, ch = cropRegion.height;
        final long w = frameWidth, h = frameHeight;
        if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return NONE;
        if (aw <= 0 || ah <= 0 || cw <= 0 || ch <= 0 || w <= 0 || h <= 0) return NONE;
        if (!inRange(ax) || !inRange(ay) || !inRange(ax + aw) || !inRange(ay + ah) || !inRange(cx) || !inRange(cy)
            || !inRange(cw) || !inRange(ch) || !inRange(w) || !inRange(h))
            return NONE;
        // s = num / den: the frame's width fills the crop region's when the
        // frame is relatively wider (W / cw >= H / ch), else its height does.
        final boolean widthFills = w * ch >= h * cw;
        final long num = widthFills ? w : h;
        final long den = widthFills ? cw : ch;
        // x' = ((2 (a - cx) - cw) num + W den) / (2 den), likewise y'; with every
        // value within 2^20 the products stay below 2^45. A tiny crop region
        // scales by up to 2^20, so a corner may lie far beyond 32 bits:
        // clipped to the frame before it is narrowed.
        final long left = clamped(divideRounded((2 * (ax - cx) - cw) * num + w * den, 2 * den), 0, w);
        final long right = clamped(divideRounded((2 * (ax + aw - cx) - cw) * num + w * den, 2 * den), 0, w);
        final long top = clamped(divideRounded((2 * (ay - cy) - ch) * num + h * den, 2 * den), 0, h);
        final long bottom = clamped(divideRounded((2 * (ay + ah - cy) - ch) * num + h * den, 2 * den), 0, h);
        if (right <= left || bottom <= top) return NONE;
        return new FaceRect((int) (rotation == 180 || rotation == 270 ? right : left),
                            (int) (rotation == 90 || rotation == 180 ? bottom : top), (int) (right - left),
                            (int) (bottom - top));
    }

    private static boolean inRange(long v) {
        return v >= -LIMIT && v <= LIMIT;
    }

    /** num / den rounded to the nearest integer, halves away from zero; den > 0. */
    private static long divideRounded(long num, long den) {
        return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
    }

    private static long clamped(long v, long low, long high) {
        return v < low ? low : (v > high ? high : v);
    }
}
