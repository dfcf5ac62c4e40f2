package com.qrn.facebeauty;

import java.nio.ByteBuffer;

/**
 * The QRN face-beauty engine for Java and Kotlin callers.
 *
 * <p>An engine beautifies NV21 or NV12 frames in place: it finds the faces,
 * fits landmarks and applies four effects whose levels (0..100) are set with
 * {@link #setLevels}. Create one with {@link #create}, close it when done
 * (try-with-resources). The methods of one engine are serialised on the
 * engine, so calls from several threads never overlap; use one engine per
 * stream for parallel work.
 *
 * <p>Every failure is a {@link FaceBeautyException} carrying the engine's
 * code: a closed engine, a null or too short frame or plane, a row stride
 * below the width, a frame the engine refuses (format other than 0..2, rotation other
 * than 0, 90, 180, 270, odd width or height, a side outside 16..32767), and a
 * cascade that does not load.
 */
public final class FaceBeautyEngine implements AutoCloseable {
    /** Camera stream: faces are searched on a worker thread and tracked. */
    public static final int MODE_PREVIEW = 0;
    /** Stills: every frame is searched completely. */
    public static final int MODE_CAPTURE = 1;

    /** Semi-planar 4:2:0, chroma order unspecified (treated as NV21). */
    public static final int FORMAT_YUV420SP = 0;
    /** Luma plane, then interleaved V,U (Android's camera default). */
    public static final int FORMAT_NV21 = 1;
    /** Luma plane, then interleaved U,V. */
    public static final int FORMAT_NV12 = 2;

    static {
        System.loadLibrary("qrnfacebeauty_jni");
    }

    private long handle;

    private FaceBeautyEngine(long handle) {
        this.handle = handle;
    }

    /**
     * Creates an engine.
     *
     * @param mode {@link #MODE_PREVIEW} or {@link #MODE_CAPTURE}
     * @param cascadePath an OpenCV cascade classifier file, for example
     *     haarcascade_frontalface_alt2.xml
     * @throws FaceBeautyException code 2 when the cascade does not load, 1
     *     for a null path or a mode other than the two
     */
    public static FaceBeautyEngine create(int mode, String cascadePath) {
        return new FaceBeautyEngine(nativeCreate(mode, cascadePath));
    }

    /** Sets the four effect levels, each clamped to 0..100; they apply from the next frame. */
    public synchronized void setLevels(int smooth, int lighten, int slim, int eyes) {
        nativeSetLevels(handle, smooth, lighten, slim, eyes);
    }

    /**
     * Beautifies a tightly packed frame in place: width x height luma bytes,
     * then height / 2 rows of width interleaved chroma bytes.
     *
     * @param rotation clockwise degrees (0, 90, 180, 270) that turn the frame upright
     * @return 0 (also when no face was found or a preview engine is not ready
     *     yet; the frame is then unchanged)
     */
    public synchronized int process(byte[] frame, int format, int width, int height, int rotation) {
        return nativeProcess(handle, frame, format, width, height, rotation);
    }

    /**
     * Beautifies a YUV 4:2:0 frame held in direct buffers as Camera2 and
     * ImageReader deliver it ({@code ImageFormat.YUV_420_888}): pass each
     * {@code Image.Plane}'s buffer with its row stride and the chroma planes'
     * pixel stride. Luma rows lie {@code yRowStride} bytes apart; the U and V
     * samples of 2 x 2 block (i, j) at {@code i * uvRowStride + j * uvPixelStride}
     * in their planes. With a pixel stride of 2 where V lies one byte before U
     * (NV21) or U one byte before V (NV12), and rows no longer than the width,
     * the frame is processed where it lies; any other layout (padded rows,
     * planar chroma with a pixel stride of 1, separate chroma buffers) is
     * packed into the engine's own buffer, processed and written back.
     *
     * @return 0, as {@link #process(byte[], int, int, int, int)}
     */
    public synchronized int process(ByteBuffer y, int yRowStride, ByteBuffer u, ByteBuffer v, int uvRowStride,
                                    int uvPixelStride, int width, int height, int rotation) {
        return nativeProcessPlanes(handle, y, yRowStride, u, v, uvRowStride, uvPixelStride, width, height, rotation);
    }

    /**
     * Finds the faces of a tightly packed frame without changing it.
     *
     * @return x, y, width, height in frame pixels for each face (at most two
     *     faces); x, y is where the upright face's upper-left corner lies in the frame
     */
    public synchronized int[] faceList(byte[] frame, int format, int width, int height, int rotation) {
        return nativeFaceList(handle, frame, format, width, height, rotation);
    }

    /**
     * The face/skin mask of a tightly packed frame, stretched to
     * maskWidth x maskHeight bytes (row-major, 0 = not skin .. 255 = skin).
     *
     * @return the mask, or null when the frame has no face
     */
    public synchronized byte[] faceMask(byte[] frame, int format, int width, int height, int rotation,
                                        int maskWidth, int maskHeight) {
        return nativeFaceMask(handle, frame, format, width, height, rotation, maskWidth, maskHeight);
    }

    /** Stops the engine's worker and frees everything; later calls throw. Closing twice is harmless. */
    @Override
    public synchronized void close() {
        if (handle != 0) {
            long h = handle;
            handle = 0;
            nativeDestroy(h);
        }
    }

    private static native long nativeCreate(int mode, String cascadePath);

    private static native void nativeDestroy(long handle);

    private static native void nativeSetLevels(long handle, int smooth, int lighten, int slim, int eyes);

    private static native int nativeProcess(long handle, byte[] frame, int format, int width, int height,
                                            int rotation);

    private static native int nativeProcessPlanes(long handle, ByteBuffer y, int yRowStride, ByteBuffer u,
                                                  ByteBuffer v, int uvRowStride, int uvPixelStride, int width,
                                                  int height, int rotation);

    private static native int[] nativeFaceList(long handle, byte[] frame, int format, int width, int height,
                                               int rotation);

    private static native byte[] nativeFaceMask(long handle, byte[] frame, int format, int width, int height,
                                                int rotation, int maskWidth, int maskHeight);
}
