package com.qrn.facebeauty;

/**
 * A face rectangle in frame pixels, as the engine's face lists hold it: x, y
 * is where the upright face's upper-left corner lies in the frame, width and
 * height are its extents along the frame's axes. For rotation 0 that is the
 * ordinary top-left form; for 90, 180 and 270 the corner x, y is another
 * corner of the rectangle in the frame (rotation 90: its lower left, 180: its
 * lower right, 270: its upper right; the rectangle then spans x .. x + width
 * or x - width .. x, and likewise for y). A face list returned by
 * {@link FaceBeautyEngine#faceList} can be handed back unchanged to
 * {@link FaceBeautyEngine#processWithFaces}.
 */
public final class FaceRect {
    public final int x;
    public final int y;
    public final int width;
    public final int height;

    public FaceRect(int x, int y, int width, int height) {
        this.x = x;
        this.y = y;
        this.width = width;
        this.height = height;
    }

    @Override
    public boolean equals(Object other) {
        if (!(other instanceof FaceRect)) return false;
        FaceRect r = (FaceRect) other;
        return x == r.x && y == r.y && width == r.width && height == r.height;
    }

    @Override
    public int hashCode() {
        return ((x * 31 + y) * 31 + width) * 31 + height;
    }

    @Override
    public String toString() {
        return "FaceRect(x=" + x + " y=" + y + " w=" + width + " h=" + height + ")";
    }
}
