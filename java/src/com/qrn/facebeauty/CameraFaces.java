package com.qrn.facebeauty;

/**
 * Faces a camera reports, in the engine's face-list form.
 *
 * <p>Camera2 reports faces ({@code CaptureResult.STATISTICS_FACES},
 * {@code Face.getBounds()}) in the coordinates of the sensor's active pixel
 * array, and the frame shows the active array's crop region
 * ({@code CaptureResult.SCALER_CROP_REGION}) scaled to the frame's size. Both
 * are in the sensor's orientation, as the frame is before it is rotated
 * upright, so a front camera needs no mirroring here.
 */
public final class CameraFaces {
    private CameraFaces() {}

    /**
     * Maps a face rectangle from active-array pixels to the face-list form of
     * a frame: its corners are scaled from the crop region to the frame
     * ({@code (x - crop.x) * frameWidth / crop.width}, likewise for y, each
     * rounded to the nearest pixel, halves away from zero) and the corner
     * that is the upright face's upper left becomes x, y (see
     * {@link FaceRect}). A face reaching outside the crop region gives
     * coordinates outside the frame; they are not clipped.
     *
     * @param activeRect the face in active-array pixels, top-left form
     *     (an Android {@code Rect} r: {@code new FaceRect(r.left, r.top, r.width(), r.height())})
     * @param cropRegion the part of the active array the frame shows, active-array pixels, top-left form
     * @param frameWidth the frame's width in pixels, as it is handed to the engine
     * @param frameHeight the frame's height in pixels
     * @param rotation the rotation the frame is handed to the engine with (0, 90, 180, 270)
     * @return the face as {@link FaceBeautyEngine#processWithFaces} takes it
     * @throws FaceBeautyException code 1 for a null rectangle, a crop region
     *     or frame without area, or another rotation
     */
    public static FaceRect fromActiveArray(FaceRect activeRect, FaceRect cropRegion, int frameWidth,
                                           int frameHeight, int rotation) {
        if (activeRect == null || cropRegion == null)
            throw new FaceBeautyException(FaceBeautyException.INVALID_ARGUMENT, "face or crop region is null");
        if (cropRegion.width <= 0 || cropRegion.height <= 0 || frameWidth <= 0 || frameHeight <= 0)
            throw new FaceBeautyException(FaceBeautyException.INVALID_ARGUMENT, "crop region or frame without area");
        if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
            throw new FaceBeautyException(FaceBeautyException.INVALID_ARGUMENT, "rotation is not 0, 90, 180 or 270");
        int x0 = scaled((long) activeRect.x - cropRegion.x, frameWidth, cropRegion.width);
        int x1 = scaled((long) activeRect.x + activeRect.width - cropRegion.x, frameWidth, cropRegion.width);
        int y0 = scaled((long) activeRect.y - cropRegion.y, frameHeight, cropRegion.height);
        int y1 = scaled((long) activeRect.y + activeRect.height - cropRegion.y, frameHeight, cropRegion.height);
        int left = Math.min(x0, x1), right = Math.max(x0, x1), top = Math.min(y0, y1), bottom = Math.max(y0, y1);
        int w = right - left, h = bottom - top;
        switch (rotation) {
            case 90:
                return new FaceRect(left, bottom, w, h);
            case 180:
                return new FaceRect(right, bottom, w, h);
            case 270:
                return new FaceRect(right, top, w, h);
            default:
                return new FaceRect(left, top, w, h);
        }
    }

    /** offset * frameSize / cropSize rounded to the nearest integer, halves away from zero. */
    private static int scaled(long offset, int frameSize, int cropSize) {
        double v = (double) offset * frameSize / cropSize;
        double r = v < 0 ? -Math.floor(-v + 0.5) : Math.floor(v + 0.5);
        return (int) r;
    }
}
