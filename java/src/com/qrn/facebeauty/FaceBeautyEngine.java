package com.qrn.facebeauty;

import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.nio.ByteBuffer;
import java.util.Collections;
import java.util.HashSet;
import java.util.Set;

/**
 * The QRN face-beauty engine for Java and Kotlin callers.
 *
 * <p>An engine beautifies NV21 or NV12 frames in place: it finds the faces,
 * fits landmarks and applies four effects whose levels (0..100) are set with
 * {@link #setLevels}. Create one with {@link #create}, close it when done
 * (try-with-resources). The methods of one engine are serialised on the
 * engine, so calls from several threads never overlap; use one engine per
 * stream for parallel work. An engine that becomes unreachable without
 * {@link #close} is released by the garbage collector's reference queue on
 * a daemon thread of the binding ("qrn-engine-reaper"), which logs one
 * warning line per engine (tag "QRNfacebeauty"): close engines, as the
 * collector may come late, and an engine holds threads and memory.
 *
 * <p>Frames in {@code byte[]} arrays are copied into the engine's own buffer
 * for each call and the result copied back (some 0.4 ms more per 1080p
 * frame than a direct buffer processed where it lies); no array is pinned
 * while the engine runs, so the garbage collector is never held up by a
 * frame call. Frames in direct buffers are processed where they lie when
 * their layout allows it.
 *
 * <p>Every failure is a {@link FaceBeautyException} carrying the engine's
 * code: a closed engine, a null or too short frame or plane, a row stride
 * below the width, a read-only buffer handed to a call that writes, a frame
 * the engine refuses (format other than 0..2, rotation other than 0, 90,
 * 180, 270, odd width or height, a side outside 16..32767), and a cascade
 * that does not load.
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

    /**
     * The native engine of an open Java engine. It is referenced from
     * {@link #OPEN} until the engine is closed; when the Java engine becomes
     * unreachable first, the collector queues it and the reaper releases it.
     */
    private static final class NativeEngine extends PhantomReference<FaceBeautyEngine> {
        final long handle;

        NativeEngine(FaceBeautyEngine owner, long handle) {
            super(owner, UNREACHABLE);
            this.handle = handle;
        }
    }

    private static final ReferenceQueue<FaceBeautyEngine> UNREACHABLE = new ReferenceQueue<FaceBeautyEngine>();
    private static final Set<NativeEngine> OPEN = Collections.synchronizedSet(new HashSet<NativeEngine>());
    private static Thread reaper;

    private static synchronized void startReaper() {
        if (reaper != null) return;
        reaper = new Thread(new Runnable() {
            @Override
            public void run() {
                while (true) {
                    try {
                        NativeEngine e = (NativeEngine) UNREACHABLE.remove();
                        if (OPEN.remove(e)) nativeDestroyForgotten(e.handle);
                    } catch (InterruptedException ignored) {
                        // keeps reaping: the thread lives as long as the process
                    }
                }
            }
        }, "qrn-engine-reaper");
        reaper.setDaemon(true);
        reaper.start();
    }

    // Every method that reaches the native engine is synchronized on this
    // object: a thread holding its monitor keeps it reachable, so the reaper
    // never releases an engine while a call is inside it.
    private long handle;
    private NativeEngine ref;

    private FaceBeautyEngine(long handle) {
        this.handle = handle;
        this.ref = new NativeEngine(this, handle);
        OPEN.add(ref);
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
        startReaper();
        return new FaceBeautyEngine(nativeCreate(mode, cascadePath));
    }

    /**
     * Sets the four effect levels, each clamped to 0..100 (a negative value
     * is 0, a value above 100 is 100); they apply from the next frame.
     */
    public synchronized void setLevels(int smooth, int lighten, int slim, int eyes) {
        nativeSetLevels(handle, smooth, lighten, slim, eyes);
    }

    /** The levels in effect, clamped: smooth, lighten, slim, eyes, as {@link #setLevels} takes them. */
    public synchronized int[] getLevels() {
        return nativeGetLevels(handle);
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
        return nativeProcess(handle, frame, format, width, height, rotation, null);
    }

    /**
     * As {@link #process(byte[], int, int, int, int)}, with faces found by
     * another detector (a platform face detector, the camera's face
     * statistics through {@link CameraFaces#fromActiveArray}) instead of the
     * engine's search; the engine uses the first 10. A list from
     * {@link #faceList} can be handed back unchanged. Null faces: the engine
     * searches itself, as {@code process} does; an empty array: no face.
     */
    public synchronized int processWithFaces(byte[] frame, int format, int width, int height, int rotation,
                                             FaceRect[] faces) {
        return nativeProcess(handle, frame, format, width, height, rotation, flatten(faces));
    }

    /**
     * Beautifies a YUV 4:2:0 frame held in direct buffers as Camera2 and
     * ImageReader deliver it ({@code ImageFormat.YUV_420_888}): pass each
     * {@code Image.Plane}'s buffer with its row stride and the chroma planes'
     * pixel stride. Each plane starts at its buffer's position and must lie
     * within its remaining bytes (position to limit); positions and limits
     * are not changed. Luma rows lie {@code yRowStride} bytes apart; the U and
     * V samples of 2 x 2 block (i, j) at {@code i * uvRowStride + j * uvPixelStride}
     * in their planes. With a pixel stride of 2 where V lies one byte before U
     * (NV21) or U one byte before V (NV12), and rows no longer than the width,
     * the frame is processed where it lies; any other layout (padded rows,
     * planar chroma with a pixel stride of 1, separate chroma buffers) is
     * packed into the engine's own buffer, processed and written back.
     * Read-only buffers are refused (code 1).
     *
     * @return 0, as {@link #process(byte[], int, int, int, int)}
     */
    public synchronized int process(ByteBuffer y, int yRowStride, ByteBuffer u, ByteBuffer v, int uvRowStride,
                                    int uvPixelStride, int width, int height, int rotation) {
        int[] layout = layout(y, yRowStride, u, v, uvRowStride, uvPixelStride, width, height, rotation, true);
        return nativeProcessPlanes(handle, y, u, v, layout, null);
    }

    /** The Camera2 form of {@link #processWithFaces(byte[], int, int, int, int, FaceRect[])}. */
    public synchronized int processWithFaces(ByteBuffer y, int yRowStride, ByteBuffer u, ByteBuffer v,
                                             int uvRowStride, int uvPixelStride, int width, int height,
                                             int rotation, FaceRect[] faces) {
        int[] layout = layout(y, yRowStride, u, v, uvRowStride, uvPixelStride, width, height, rotation, true);
        return nativeProcessPlanes(handle, y, u, v, layout, flatten(faces));
    }

    /**
     * Finds the faces of a tightly packed frame without changing it.
     *
     * @return the faces in frame pixels (at most two), an empty array when
     *     there is none; see {@link FaceRect} for the corner x, y at each rotation
     */
    public synchronized FaceRect[] faceList(byte[] frame, int format, int width, int height, int rotation) {
        return faces(nativeFaceList(handle, frame, format, width, height, rotation));
    }

    /**
     * The Camera2 form of {@link #faceList(byte[], int, int, int, int)}, over
     * the planes as {@link #process(ByteBuffer, int, ByteBuffer, ByteBuffer, int, int, int, int, int)}
     * takes them; the planes are only read (read-only buffers are accepted).
     */
    public synchronized FaceRect[] faceList(ByteBuffer y, int yRowStride, ByteBuffer u, ByteBuffer v,
                                            int uvRowStride, int uvPixelStride, int width, int height,
                                            int rotation) {
        int[] layout = layout(y, yRowStride, u, v, uvRowStride, uvPixelStride, width, height, rotation, false);
        return faces(nativeFaceListPlanes(handle, y, u, v, layout));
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

    /**
     * The Camera2 form of {@link #faceMask(byte[], int, int, int, int, int, int)};
     * the planes are only read (read-only buffers are accepted).
     */
    public synchronized byte[] faceMask(ByteBuffer y, int yRowStride, ByteBuffer u, ByteBuffer v, int uvRowStride,
                                        int uvPixelStride, int width, int height, int rotation, int maskWidth,
                                        int maskHeight) {
        int[] layout = layout(y, yRowStride, u, v, uvRowStride, uvPixelStride, width, height, rotation, false);
        return nativeFaceMaskPlanes(handle, y, u, v, layout, maskWidth, maskHeight);
    }

    /** Stops the engine's worker and frees everything; later calls throw. Closing twice is harmless. */
    @Override
    public synchronized void close() {
        if (handle != 0) {
            long h = handle;
            handle = 0;
            OPEN.remove(ref);
            ref.clear();
            ref = null;
            nativeDestroy(h);
        }
    }

    // ---- between Java and the glue ----------------------------------------

    private static void requirePlane(ByteBuffer plane, String what, boolean written) {
        if (plane == null)
            throw new FaceBeautyException(FaceBeautyException.INVALID_ARGUMENT, what + " plane is null");
        if (written && plane.isReadOnly())
            throw new FaceBeautyException(FaceBeautyException.INVALID_ARGUMENT, what + " plane is a read-only buffer");
    }

    // The planes' geometry in the order the glue reads it.
    private static int[] layout(ByteBuffer y, int yRowStride, ByteBuffer u, ByteBuffer v, int uvRowStride,
                                int uvPixelStride, int width, int height, int rotation, boolean written) {
        requirePlane(y, "luma", written);
        requirePlane(u, "U", written);
        requirePlane(v, "V", written);
        return new int[] {y.position(), y.remaining(), yRowStride, u.position(), u.remaining(), v.position(),
                          v.remaining(), uvRowStride, uvPixelStride, width, height, rotation};
    }

    private static int[] flatten(FaceRect[] faces) {
        if (faces == null) return null;
        int[] flat = new int[4 * faces.length];
        for (int i = 0; i < faces.length; ++i) {
            FaceRect f = faces[i];
            if (f == null) throw new FaceBeautyException(FaceBeautyException.INVALID_ARGUMENT, "face " + i + " is null");
            flat[4 * i] = f.x;
            flat[4 * i + 1] = f.y;
            flat[4 * i + 2] = f.width;
            flat[4 * i + 3] = f.height;
        }
        return flat;
    }

    private static FaceRect[] faces(int[] flat) {
        FaceRect[] out = new FaceRect[flat.length / 4];
        for (int i = 0; i < out.length; ++i)
            out[i] = new FaceRect(flat[4 * i], flat[4 * i + 1], flat[4 * i + 2], flat[4 * i + 3]);
        return out;
    }

    private static native long nativeCreate(int mode, String cascadePath);

    private static native void nativeDestroy(long handle);

    private static native void nativeDestroyForgotten(long handle);

    private static native void nativeSetLevels(long handle, int smooth, int lighten, int slim, int eyes);

    private static native int[] nativeGetLevels(long handle);

    private static native int nativeProcess(long handle, byte[] frame, int format, int width, int height,
                                            int rotation, int[] faces);

    private static native int nativeProcessPlanes(long handle, ByteBuffer y, ByteBuffer u, ByteBuffer v,
                                                  int[] layout, int[] faces);

    private static native int[] nativeFaceList(long handle, byte[] frame, int format, int width, int height,
                                               int rotation);

    private static native int[] nativeFaceListPlanes(long handle, ByteBuffer y, ByteBuffer u, ByteBuffer v,
                                                     int[] layout);

    private static native byte[] nativeFaceMask(long handle, byte[] frame, int format, int width, int height,
                                                int rotation, int maskWidth, int maskHeight);

    private static native byte[] nativeFaceMaskPlanes(long handle, ByteBuffer y, ByteBuffer u, ByteBuffer v,
                                                      int[] layout, int maskWidth, int maskHeight);
}
