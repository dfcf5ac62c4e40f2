package com.qrn.facebeauty;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;

/**
 * The Java binding on the host JVM. One case per run:
 * {@code errors CASCADE}, {@code photo CASCADE TESTDATA PHOTO OUTDIR},
 * {@code reshape CASCADE TESTDATA PHOTO}, {@code retouch CASCADE TESTDATA PHOTO},
 * {@code levels|buffers|faces CASCADE TESTDATA PHOTO}, {@code camera_faces CASES},
 * {@code unclosed CASCADE}, {@code no_critical CASCADE} (the last two run a
 * second JVM, whose output they read);
 * PHOTO is relative to the test data folder TESTDATA, which the environment
 * variable QRN_TESTDATA overrides. Exit 0 passed, 1 failed, 77 skipped (with
 * the reason on stdout).
 */
public final class FaceBeautyEngineTest {
    private static final int SKIPPED = 77;

    private static final class Skip extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Skip(String reason) {
            super(reason);
        }
    }

    private static int checks = 0;

    private static void check(boolean ok, String what) {
        ++checks;
        if (!ok) throw new AssertionError(what);
    }

    private static void expectError(int code, String what, Runnable call) {
        ++checks;
        try {
            call.run();
        } catch (FaceBeautyException e) {
            if (e.code() != code)
                throw new AssertionError(what + ": code " + e.code() + ", expected " + code + " (" + e.getMessage() + ")");
            return;
        }
        throw new AssertionError(what + ": no exception");
    }

    public static void main(String[] args) throws Exception {
        String name = args.length > 0 ? args[0] : "";
        try {
            switch (name) {
                case "errors":
                    errors(args[1]);
                    break;
                case "photo":
                    photo(args[1], loadFrame(args[2], args[3]), args[4]);
                    break;
                case "reshape":
                    reshapeIsLocal(args[1], loadFrame(args[2], args[3]));
                    break;
                case "retouch":
                    retouchIsLocal(args[1], loadFrame(args[2], args[3]));
                    break;
                case "levels":
                    levels(args[1], loadFrame(args[2], args[3]));
                    break;
                case "buffers":
                    buffers(args[1], loadFrame(args[2], args[3]));
                    break;
                case "faces":
                    faces(args[1], loadFrame(args[2], args[3]));
                    break;
                case "camera_faces":
                    cameraFaces(args[1]);
                    break;
                case "unclosed":
                    unclosed(args[1]);
                    break;
                case "unclosed-child":
                    unclosedChild(args[1]);
                    break;
                case "no_critical":
                    noCritical(args[1]);
                    break;
                case "no-critical-child":
                    noCriticalChild(args[1]);
                    break;
                default:
                    System.out.println("unknown case '" + name + "'");
                    System.exit(2);
            }
        } catch (Skip s) {
            System.out.println("SKIPPED " + name + ": " + s.getMessage());
            System.exit(SKIPPED);
        } catch (AssertionError | RuntimeException e) {
            System.out.println("FAILED " + name + " after " + checks + " checks: " + e);
            e.printStackTrace(System.out);
            System.exit(1);
        }
        System.out.println("PASSED " + name + ": " + checks + " checks");
    }

    // ---- frames -------------------------------------------------------------

    /** An NV21 frame of a photo (odd sizes lose their last column or row). */
    static final class Frame {
        final int width;
        final int height;
        final byte[] nv21;

        Frame(int width, int height, byte[] nv21) {
            this.width = width;
            this.height = height;
            this.nv21 = nv21;
        }

        Frame copy() {
            return new Frame(width, height, nv21.clone());
        }

        int luma(int x, int y) {
            return nv21[y * width + x] & 0xff;
        }
    }

    private static int clamp(int v) {
        return v < 0 ? 0 : (v > 255 ? 255 : v);
    }

    /** Decodes a photo and converts it to NV21 (BT.601, studio range). */
    static Frame loadFrame(String testdata, String photo) throws IOException {
        String dir = System.getenv("QRN_TESTDATA") != null ? System.getenv("QRN_TESTDATA") : testdata;
        File file = new File(dir, photo);
        String path = file.getPath();
        if (!file.isFile()) throw new Skip("test photo not found: " + path + " (../shared/testdata beside the project)");
        BufferedImage img = ImageIO.read(file);
        check(img != null, "ImageIO decodes " + path);
        int w = img.getWidth() & ~1, h = img.getHeight() & ~1;
        byte[] f = new byte[w * h * 3 / 2];
        int[] rgb = img.getRGB(0, 0, w, h, null, 0, w);
        for (int i = 0; i < w * h; ++i) {
            int r = (rgb[i] >> 16) & 0xff, g = (rgb[i] >> 8) & 0xff, b = rgb[i] & 0xff;
            f[i] = (byte) clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        }
        for (int y = 0; y < h; y += 2) {
            for (int x = 0; x < w; x += 2) {
                int r = 0, g = 0, b = 0;
                for (int k = 0; k < 4; ++k) {
                    int p = rgb[(y + (k >> 1)) * w + x + (k & 1)];
                    r += (p >> 16) & 0xff;
                    g += (p >> 8) & 0xff;
                    b += p & 0xff;
                }
                r = (r + 2) >> 2;
                g = (g + 2) >> 2;
                b = (b + 2) >> 2;
                int o = w * h + (y / 2) * w + x;
                f[o] = (byte) clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);      // V
                f[o + 1] = (byte) clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); // U
            }
        }
        return new Frame(w, h, f);
    }

    static void writePng(Frame f, String path) throws IOException {
        BufferedImage img = new BufferedImage(f.width, f.height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                int o = f.width * f.height + (y / 2) * f.width + (x & ~1);
                int c = f.luma(x, y) - 16, v = (f.nv21[o] & 0xff) - 128, u = (f.nv21[o + 1] & 0xff) - 128;
                int r = clamp((298 * c + 409 * v + 128) >> 8);
                int g = clamp((298 * c - 100 * u - 208 * v + 128) >> 8);
                int b = clamp((298 * c + 516 * u + 128) >> 8);
                img.setRGB(x, y, (r << 16) | (g << 8) | b);
            }
        }
        ImageIO.write(img, "png", new File(path));
    }

    /**
     * A frame in direct buffers laid out as Camera2 delivers YUV_420_888:
     * rows {@code stride} bytes apart, chroma either interleaved in one buffer
     * (pixel stride 2; the U and V buffers are views one byte apart that each
     * end one byte before the other's last sample) or planar (pixel stride 1).
     */
    static final class Planes {
        static final byte MARK = (byte) 0x5a;
        final int width, height, yStride, uvStride, pixelStride, offset;
        final ByteBuffer y, u, v;
        // Where each plane starts in its buffer (its position).
        final int yBase, uBase, vBase;

        /** layout: "nv21" (V first), "nv12" (U first) or "planar". */
        Planes(Frame f, String layout, int pad) {
            this(f, layout, pad, 0);
        }

        /**
         * With an offset, every plane starts at that position of a larger
         * buffer (interleaved chroma: V or U at the offset, the other one
         * byte after it); the bytes before it hold MARK.
         */
        Planes(Frame f, String layout, int pad, int offset) {
            width = f.width;
            height = f.height;
            this.offset = offset;
            yStride = width + pad;
            pixelStride = layout.equals("planar") ? 1 : 2;
            uvStride = (pixelStride == 1 ? width / 2 : width) + pad;
            int rows = height / 2;
            y = marked(offset + yStride * (height - 1) + width, offset);
            for (int r = 0; r < height; ++r) {
                y.position(offset + r * yStride);
                y.put(f.nv21, r * width, width);
            }
            y.position(offset);
            int span = uvStride * (rows - 1) + (width / 2 - 1) * pixelStride + 1;
            if (pixelStride == 1) {
                u = marked(offset + span, offset);
                v = marked(offset + span, offset);
                u.position(offset);
                v.position(offset);
            } else {
                ByteBuffer chroma = marked(offset + span + 1, offset);
                ByteBuffer first = view(chroma, offset, span, offset == 0);
                ByteBuffer second = view(chroma, offset + 1, span, offset == 0);
                u = layout.equals("nv21") ? second : first;
                v = layout.equals("nv21") ? first : second;
            }
            yBase = y.position();
            uBase = u.position();
            vBase = v.position();
            for (int r = 0; r < rows; ++r)
                for (int j = 0; j < width / 2; ++j) {
                    int src = width * height + r * width + 2 * j, dst = r * uvStride + j * pixelStride;
                    v.put(vBase + dst, f.nv21[src]);
                    u.put(uBase + dst, f.nv21[src + 1]);
                }
        }

        private static ByteBuffer marked(int capacity, int marks) {
            ByteBuffer b = ByteBuffer.allocateDirect(capacity);
            for (int i = 0; i < marks; ++i) b.put(i, MARK);
            return b;
        }

        /** A slice (a buffer of its own, as Camera2 hands planes over), or a view positioned at start. */
        private static ByteBuffer view(ByteBuffer b, int start, int length, boolean slice) {
            ByteBuffer d = b.duplicate();
            d.position(start);
            d.limit(start + length);
            return slice ? d.slice() : d;
        }

        /** The bytes before each plane's position still hold MARK. */
        boolean markedBytesKept() {
            for (ByteBuffer b : new ByteBuffer[] {y, u, v})
                for (int i = 0; i < offset; ++i)
                    if (b.get(i) != MARK) return false;
            return true;
        }

        int process(FaceBeautyEngine e) {
            return e.process(y, yStride, u, v, uvStride, pixelStride, width, height, 0);
        }

        /** The planes back as a packed NV21 frame. */
        byte[] nv21() {
            byte[] out = new byte[width * height * 3 / 2];
            for (int r = 0; r < height; ++r)
                for (int x = 0; x < width; ++x) out[r * width + x] = y.get(yBase + r * yStride + x);
            for (int r = 0; r < height / 2; ++r)
                for (int j = 0; j < width / 2; ++j) {
                    out[width * height + r * width + 2 * j] = v.get(vBase + r * uvStride + j * pixelStride);
                    out[width * height + r * width + 2 * j + 1] = u.get(uBase + r * uvStride + j * pixelStride);
                }
            return out;
        }
    }

    // ---- cases --------------------------------------------------------------

    /** Every failure is a FaceBeautyException with the engine's code; the engine survives them. */
    static void errors(String cascade) throws IOException {
        final int w = 64, h = 48;
        Path notCascade = Files.createTempFile("qrn_not_a_cascade", ".xml");
        Files.write(notCascade, "hello\n".getBytes("UTF-8"));
        expectError(2, "file that is not a cascade", () -> FaceBeautyEngine.create(1, notCascade.toString()));
        Files.delete(notCascade);
        expectError(2, "missing cascade file", () -> FaceBeautyEngine.create(1, notCascade.toString()));
        expectError(1, "null cascade path", () -> FaceBeautyEngine.create(1, null));
        expectError(1, "mode 2", () -> FaceBeautyEngine.create(2, cascade));
        expectError(1, "mode -1", () -> FaceBeautyEngine.create(-1, cascade));

        final byte[] frame = new byte[w * h * 3 / 2];
        Arrays.fill(frame, (byte) 128);
        final Planes planes = new Planes(new Frame(w, h, frame), "nv21", 0);
        final ByteBuffer y = planes.y, u = planes.u, v = planes.v;

        final FaceBeautyEngine closed = FaceBeautyEngine.create(FaceBeautyEngine.MODE_CAPTURE, cascade);
        closed.close();
        closed.close();
        expectError(1, "closed: setLevels", () -> closed.setLevels(50, 50, 50, 50));
        expectError(1, "closed: process", () -> closed.process(frame, 1, w, h, 0));
        expectError(1, "closed: process planes", () -> planes.process(closed));
        expectError(1, "closed: faceList", () -> closed.faceList(frame, 1, w, h, 0));
        expectError(1, "closed: faceMask", () -> closed.faceMask(frame, 1, w, h, 0, 32, 32));

        try (FaceBeautyEngine e = FaceBeautyEngine.create(FaceBeautyEngine.MODE_CAPTURE, cascade)) {
            e.setLevels(100, 100, 100, 100);
            final byte[] shortFrame = new byte[frame.length - 1];
            final byte[] original = frame.clone();
            // The same refusals for the three calls over arrays.
            Object[][] bad = {
                {"null frame", null, 1, w, h, 0},
                {"array shorter than the frame", shortFrame, 1, w, h, 0},
                {"format 3", frame, 3, w, h, 0},
                {"format -1", frame, -1, w, h, 0},
                {"rotation 45", frame, 1, w, h, 45},
                {"odd width", frame, 1, w - 1, h, 0},
                {"width 14", frame, 1, 14, h, 0},
                {"negative height", frame, 1, w, -h, 0},
                {"width beyond the array", frame, 1, 32766, h, 0},
            };
            for (Object[] c : bad) {
                final String what = (String) c[0];
                final byte[] f = (byte[]) c[1];
                final int fmt = (Integer) c[2], fw = (Integer) c[3], fh = (Integer) c[4], rot = (Integer) c[5];
                expectError(1, what + ": process", () -> e.process(f, fmt, fw, fh, rot));
                expectError(1, what + ": faceList", () -> e.faceList(f, fmt, fw, fh, rot));
                expectError(1, what + ": faceMask", () -> e.faceMask(f, fmt, fw, fh, rot, 32, 32));
            }
            check(Arrays.equals(frame, original), "refused frames are not touched");
            expectError(1, "mask width 0", () -> e.faceMask(frame, 1, w, h, 0, 0, 32));
            expectError(1, "mask height -1", () -> e.faceMask(frame, 1, w, h, 0, 32, -1));

            // Planes.
            expectError(1, "luma stride below the width", () -> e.process(y, w - 2, u, v, w, 2, w, h, 0));
            expectError(1, "chroma stride below the width", () -> e.process(y, w, u, v, w - 2, 2, w, h, 0));
            expectError(1, "planar chroma stride below half the width",
                        () -> e.process(y, w, u, v, w / 2 - 1, 1, w, h, 0));
            expectError(1, "pixel stride 3", () -> e.process(y, w, u, v, w, 3, w, h, 0));
            expectError(1, "pixel stride 0", () -> e.process(y, w, u, v, w, 0, w, h, 0));
            expectError(1, "null luma plane", () -> e.process(null, w, u, v, w, 2, w, h, 0));
            expectError(1, "null U plane", () -> e.process(y, w, null, v, w, 2, w, h, 0));
            expectError(1, "null V plane", () -> e.process(y, w, u, null, w, 2, w, h, 0));
            expectError(1, "heap buffer", () -> e.process(ByteBuffer.allocate(w * h), w, u, v, w, 2, w, h, 0));
            expectError(1, "luma buffer shorter than its rows", () -> e.process(y, w + 2, u, v, w, 2, w, h, 0));
            expectError(1, "chroma buffers shorter than their rows", () -> e.process(y, w, u, v, w + 2, 2, w, h, 0));
            expectError(1, "V buffer shorter than its rows",
                        () -> e.process(y, w, u, ByteBuffer.allocateDirect(w * h / 2 - 2), w, 2, w, h, 0));
            expectError(1, "odd height over planes", () -> e.process(y, w, u, v, w, 2, w, h - 1, 0));
            expectError(1, "rotation 45 over planes", () -> e.process(y, w, u, v, w, 2, w, h, 45));

            // Still usable: a faceless grey frame passes through unchanged.
            check(e.process(frame, FaceBeautyEngine.FORMAT_NV21, w, h, 0) == 0, "valid frame after the errors");
            check(Arrays.equals(frame, original), "a faceless frame is unchanged");
            check(e.faceList(frame, FaceBeautyEngine.FORMAT_NV12, w, h, 90).length == 0, "no face in grey");
            check(e.faceList(y, w, u, v, w, 2, w, h, 0).length == 0, "no face in grey planes");
            check(e.faceMask(y, w, u, v, w, 2, w, h, 0, 32, 32) == null, "no mask without a face in planes");
            check(e.faceMask(frame, FaceBeautyEngine.FORMAT_NV21, w, h, 0, 32, 32) == null, "no mask without a face");
            check(planes.process(e) == 0, "valid planes");
        }
    }

    private static FaceBeautyEngine capture(String cascade) {
        return FaceBeautyEngine.create(FaceBeautyEngine.MODE_CAPTURE, cascade);
    }

    /** The face list, the mask and the three ways of handing a frame over, on a real photo. */
    static void photo(String cascade, Frame src, String outDir) throws IOException {
        final int w = src.width, h = src.height;
        try (FaceBeautyEngine e = capture(cascade)) {
            FaceRect[] faces = e.faceList(src.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, 0);
            check(faces.length == 1, "one face found, got " + faces.length);
            FaceRect face = faces[0];
            // The face of obama-720p.jpg lies around (573, 70) with a side of about 184.
            int cx = face.x + face.width / 2, cy = face.y + face.height / 2;
            check(Math.abs(cx - 665) < 40 && Math.abs(cy - 161) < 40, "face centre (" + cx + ", " + cy + ")");
            check(face.width > 120 && face.width < 260 && face.height > 120 && face.height < 260, "face size");
            byte[] mask = e.faceMask(src.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, 0, 320, 180);
            check(mask != null && mask.length == 320 * 180, "a 320 x 180 mask for the face");
            // A quarter of the frame in each direction: the face's middle is
            // skin, the black border on the left is not.
            int atFace = mask[(cy / 4) * 320 + cx / 4] & 0xff, atBorder = mask[90 * 320 + 20] & 0xff;
            check(atFace > 128 && atBorder == 0, "mask " + atFace + " in the face, " + atBorder + " on the border");
        }

        Frame viaArray = src.copy();
        try (FaceBeautyEngine e = capture(cascade)) {
            e.setLevels(80, 60, 60, 60);
            check(e.process(viaArray.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, 0) == 0, "process over the array");
        }
        writePng(src, outDir + "/java_before.png");
        writePng(viaArray, outDir + "/java_after.png");

        // Camera2 layouts: interleaved chroma in place (NV21 and NV12 order),
        // and padded rows and planar chroma through the packed copy; all come
        // out as the array does, and row padding is never written.
        String[] layouts = {"nv21", "nv12", "nv21", "nv12", "planar", "planar"};
        int[] pads = {0, 0, 64, 64, 0, 32};
        for (int i = 0; i < layouts.length; ++i) {
            Planes p = new Planes(src, layouts[i], pads[i]);
            try (FaceBeautyEngine e = capture(cascade)) {
                e.setLevels(80, 60, 60, 60);
                check(p.process(e) == 0, "process planes");
            }
            String what = layouts[i] + " planes with " + pads[i] + " bytes of row padding";
            check(Arrays.equals(p.nv21(), viaArray.nv21), what + " come out as the array does");
            boolean paddingKept = true;
            for (int r = 0; r < h - 1; ++r)
                for (int x = w; x < p.yStride; ++x) paddingKept &= p.y.get(r * p.yStride + x) == 0;
            check(paddingKept, what + ": row padding is not written");
        }
    }

    /** Pixels that differ between two frames, luma and chroma, as a count inside and outside a box. */
    private static int[] changes(Frame a, Frame b, int x0, int y0, int x1, int y1) {
        int inside = 0, outside = 0;
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                int o = a.width * a.height + (y / 2) * a.width + (x & ~1);
                boolean changed = a.nv21[y * a.width + x] != b.nv21[y * a.width + x] || a.nv21[o] != b.nv21[o]
                                  || a.nv21[o + 1] != b.nv21[o + 1];
                if (!changed) continue;
                if (x >= x0 && x < x1 && y >= y0 && y < y1) ++inside; else ++outside;
            }
        }
        return new int[] {inside, outside};
    }

    private static int[] findFace(String cascade, Frame f) {
        try (FaceBeautyEngine e = capture(cascade)) {
            FaceRect[] faces = e.faceList(f.nv21, FaceBeautyEngine.FORMAT_NV21, f.width, f.height, 0);
            check(faces.length == 1, "one face found");
            return new int[] {faces[0].x, faces[0].y, faces[0].width, faces[0].height};
        }
    }

    private static Frame beautified(String cascade, Frame src, int smooth, int lighten, int slim, int eyes) {
        Frame out = src.copy();
        try (FaceBeautyEngine e = capture(cascade)) {
            e.setLevels(smooth, lighten, slim, eyes);
            e.process(out.nv21, FaceBeautyEngine.FORMAT_NV21, out.width, out.height, 0);
        }
        return out;
    }

    /** Eye enlargement and face slimming change the face and nothing away from it. */
    static void reshapeIsLocal(String cascade, Frame src) {
        int[] f = findFace(cascade, src);
        Frame out = beautified(cascade, src, 0, 0, 100, 100);
        // The face box grown by half its size on every side.
        int[] c = changes(src, out, f[0] - f[2] / 2, f[1] - f[3] / 2, f[0] + f[2] * 3 / 2, f[1] + f[3] * 3 / 2);
        check(c[0] > 500, "reshaping changed " + c[0] + " pixels around the face");
        check(c[1] == 0, "reshaping changed " + c[1] + " pixels away from the face");
    }

    /** Smoothing and lightening change the face's skin and leave the dark border untouched. */
    static void retouchIsLocal(String cascade, Frame src) {
        int[] f = findFace(cascade, src);
        Frame out = beautified(cascade, src, 100, 100, 0, 0);
        long diff = 0;
        for (int y = f[1]; y < f[1] + f[3]; ++y)
            for (int x = f[0]; x < f[0] + f[2]; ++x) diff += Math.abs(out.luma(x, y) - src.luma(x, y));
        double mean = (double) diff / ((long) f[2] * f[3]);
        check(mean >= 1.0, "mean luma change in the face box " + mean);
        // obama-720p.jpg has black bars left and right of the picture, far
        // from any skin-coloured pixel: x < 200 and x >= 1080.
        int[] left = changes(src, out, 0, 0, 200, src.height);
        int[] right = changes(src, out, 1080, 0, src.width, src.height);
        check(left[0] == 0 && right[0] == 0, "retouching changed " + left[0] + " + " + right[0] + " border pixels");
    }

    // ---- levels, buffers, faces ---------------------------------------------

    /** Levels are clamped to 0..100 on the Java side too: a negative int is 0, not full strength. */
    static void levels(String cascade, Frame src) {
        final FaceBeautyEngine e = capture(cascade);
        {
            check(Arrays.equals(e.getLevels(), new int[] {0, 0, 0, 0}), "levels start at 0");
            int[][][] table = {
                {{-1, -1, -1, -1}, {0, 0, 0, 0}},
                {{150, 50, -7, 100}, {100, 50, 0, 100}},
                {{Integer.MIN_VALUE, 1, Integer.MAX_VALUE, 99}, {0, 1, 100, 99}},
                {{101, 0, 100, -100}, {100, 0, 100, 0}},
            };
            for (int[][] c : table) {
                e.setLevels(c[0][0], c[0][1], c[0][2], c[0][3]);
                check(Arrays.equals(e.getLevels(), c[1]),
                      "levels " + Arrays.toString(c[0]) + " read back as " + Arrays.toString(e.getLevels()));
            }
            // Every level -1: the face is found and nothing changes.
            e.setLevels(-1, -1, -1, -1);
            Frame out = src.copy();
            check(e.process(out.nv21, FaceBeautyEngine.FORMAT_NV21, out.width, out.height, 0) == 0, "process");
            check(Arrays.equals(out.nv21, src.nv21), "levels -1 leave the photo unchanged");
            e.close();
            expectError(1, "closed: getLevels", () -> e.getLevels());
        }
    }

    /** Read-only buffers are refused by the calls that write; positions and limits are honoured. */
    static void buffers(String cascade, Frame src) {
        final int w = src.width, h = src.height;
        final Planes p = new Planes(src, "nv21", 0);
        final ByteBuffer ry = p.y.asReadOnlyBuffer(), ru = p.u.asReadOnlyBuffer(), rv = p.v.asReadOnlyBuffer();
        final byte[] before = p.nv21();
        try (FaceBeautyEngine e = capture(cascade)) {
            e.setLevels(80, 60, 60, 60);
            final FaceRect[] none = new FaceRect[0];
            expectError(1, "read-only luma", () -> e.process(ry, w, p.u, p.v, w, 2, w, h, 0));
            expectError(1, "read-only U", () -> e.process(p.y, w, ru, p.v, w, 2, w, h, 0));
            expectError(1, "read-only V", () -> e.process(p.y, w, p.u, rv, w, 2, w, h, 0));
            expectError(1, "read-only planes with faces", () -> e.processWithFaces(ry, w, ru, rv, w, 2, w, h, 0, none));
            check(Arrays.equals(p.nv21(), before), "read-only planes are not written");
            // Only read: accepted, with the array's results.
            FaceRect[] faces = e.faceList(src.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, 0);
            check(faces.length == 1, "one face");
            check(Arrays.equals(e.faceList(ry, w, ru, rv, w, 2, w, h, 0), faces), "face list of read-only planes");
            byte[] mask = e.faceMask(src.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, 0, 320, 180);
            check(mask != null && Arrays.equals(e.faceMask(ry, w, ru, rv, w, 2, w, h, 0, 320, 180), mask),
                  "face mask of read-only planes");
        }

        // Planes that start at a buffer position, processed in place
        // (interleaved, rows the width apart) and through the packed copy:
        // the same pixels as at position 0, nothing before the position
        // written, positions and limits left as they were.
        String[] layouts = {"nv21", "nv12", "planar"};
        int[] pads = {0, 0, 32};
        for (int i = 0; i < layouts.length; ++i) {
            String what = layouts[i] + " planes at position 13";
            Planes at0 = new Planes(src, layouts[i], pads[i]);
            final Planes at13 = new Planes(src, layouts[i], pads[i], 13);
            try (FaceBeautyEngine e = capture(cascade)) {
                e.setLevels(80, 60, 60, 60);
                check(at0.process(e) == 0 && at13.process(e) == 0, "process");
                check(Arrays.equals(at13.nv21(), at0.nv21()), what + " come out as at position 0");
                check(at13.markedBytesKept(), what + ": bytes before the position are not written");
                check(at13.y.position() == 13 && at13.y.limit() == at13.y.capacity(), what + ": position kept");
                check(Arrays.equals(e.faceList(at13.y, at13.yStride, at13.u, at13.v, at13.uvStride, at13.pixelStride,
                                               w, h, 0),
                                    e.faceList(at0.y, at0.yStride, at0.u, at0.v, at0.uvStride, at0.pixelStride, w, h, 0)),
                      what + ": face list");
                // A limit one byte short of the last row is a buffer too short.
                final ByteBuffer shortY = at13.y.duplicate();
                shortY.limit(shortY.limit() - 1);
                expectError(1, what + ": limit before the last luma byte", () ->
                            e.process(shortY, at13.yStride, at13.u, at13.v, at13.uvStride, at13.pixelStride, w, h, 0));
            }
        }
    }

    /** The frame turned so that `rotation` turns it upright again (as a camera sensor delivers it). */
    static Frame sensorFrame(Frame up, int rotation) {
        final int uw = up.width, uh = up.height;
        final int fw = rotation % 180 == 0 ? uw : uh, fh = rotation % 180 == 0 ? uh : uw;
        byte[] f = new byte[fw * fh * 3 / 2];
        for (int plane = 0; plane < 2; ++plane) {
            // Luma pixels, then chroma pairs on the half-size grid.
            int w = plane == 0 ? uw : uw / 2, h = plane == 0 ? uh : uh / 2, step = plane == 0 ? 1 : 2;
            int rowBytes = fw, base = plane == 0 ? 0 : fw * fh, fwp = plane == 0 ? fw : fw / 2, fhp = plane == 0 ? fh : fh / 2;
            for (int fy = 0; fy < fhp; ++fy)
                for (int fx = 0; fx < fwp; ++fx) {
                    int ux, uy;
                    switch (rotation) {
                        case 90: ux = w - 1 - fy; uy = fx; break;
                        case 180: ux = w - 1 - fx; uy = h - 1 - fy; break;
                        case 270: ux = fy; uy = h - 1 - fx; break;
                        default: ux = fx; uy = fy; break;
                    }
                    for (int k = 0; k < step; ++k)
                        f[base + fy * rowBytes + fx * step + k] = up.nv21[base + uy * uw + ux * step + k];
                }
        }
        return new Frame(fw, fh, f);
    }

    private static String listText(FaceRect[] faces) {
        return Arrays.toString(faces);
    }

    /**
     * Faces as value objects, handed back through processWithFaces (arrays
     * and planes) at every rotation, the three-plane face list and mask, and
     * the camera-face mapping against the engine's own face list.
     */
    static void faces(String cascade, Frame up) {
        FaceRect upright;
        try (FaceBeautyEngine e = capture(cascade)) {
            FaceRect[] found = e.faceList(up.nv21, FaceBeautyEngine.FORMAT_NV21, up.width, up.height, 0);
            check(found.length == 1, "one face upright");
            upright = found[0];
        }
        for (int rotation = 0; rotation < 360; rotation += 90) {
            final Frame f = sensorFrame(up, rotation);
            final int w = f.width, h = f.height;
            String at = " at rotation " + rotation;
            try (FaceBeautyEngine e = capture(cascade)) {
                e.setLevels(80, 60, 60, 60);
                FaceRect[] faces = e.faceList(f.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, rotation);
                check(faces.length == 1, "one face" + at + ": " + listText(faces));
                Frame searched = f.copy(), handed = f.copy(), none = f.copy(), nullFaces = f.copy();
                e.process(searched.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, rotation);
                e.processWithFaces(handed.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, rotation, faces);
                // The engine's way back from a face list is exact at every
                // rotation (tested in the engine's tests): the same bytes.
                int differing = 0;
                for (int i = 0; i < f.nv21.length; ++i) differing += handed.nv21[i] != searched.nv21[i] ? 1 : 0;
                check(differing == 0, "its face list handed back" + at + ": " + differing + " bytes differ from process");
                check(!Arrays.equals(handed.nv21, f.nv21), "the face changed" + at);
                e.processWithFaces(none.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, rotation, new FaceRect[0]);
                check(Arrays.equals(none.nv21, f.nv21), "an empty face list changes nothing" + at);
                e.processWithFaces(nullFaces.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, rotation, null);
                check(Arrays.equals(nullFaces.nv21, searched.nv21), "null faces: the engine searches" + at);

                // Camera2 planes (padded rows: the packed copy) give the array's results.
                Planes p = new Planes(f, "nv21", 64);
                check(Arrays.equals(e.faceList(p.y, p.yStride, p.u, p.v, p.uvStride, 2, w, h, rotation), faces),
                      "three-plane face list" + at);
                byte[] mask = e.faceMask(f.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, rotation, 160, 160);
                check(mask != null && Arrays.equals(e.faceMask(p.y, p.yStride, p.u, p.v, p.uvStride, 2, w, h, rotation,
                                                               160, 160), mask), "three-plane face mask" + at);
                check(e.processWithFaces(p.y, p.yStride, p.u, p.v, p.uvStride, 2, w, h, rotation, faces) == 0, "planes");
                check(Arrays.equals(p.nv21(), handed.nv21), "three-plane processWithFaces" + at);

                // The camera reports the face in an active array twice the
                // frame's size, the frame showing the crop region at
                // (100, 60): the mapping must give the engine's face-list form.
                // The face's frame rectangle, top-left form, from the upright one:
                int rx, ry, rw, rh;
                int ux = upright.x, uy = upright.y, uw = upright.width, uh = upright.height;
                switch (rotation) {
                    case 90: rx = uy; ry = up.width - ux - uw; rw = uh; rh = uw; break;
                    case 180: rx = up.width - ux - uw; ry = up.height - uy - uh; rw = uw; rh = uh; break;
                    case 270: rx = up.height - uy - uh; ry = ux; rw = uh; rh = uw; break;
                    default: rx = ux; ry = uy; rw = uw; rh = uh; break;
                }
                FaceRect active = new FaceRect(100 + 2 * rx, 60 + 2 * ry, 2 * rw, 2 * rh);
                FaceRect crop = new FaceRect(100, 60, 2 * w, 2 * h);
                FaceRect mapped = CameraFaces.fromActiveArray(active, crop, w, h, rotation);
                FaceRect engine = faces[0];
                // Detection on the turned frame may land a few pixels away.
                boolean near = Math.abs(mapped.x - engine.x) <= 8 && Math.abs(mapped.y - engine.y) <= 8
                               && Math.abs(mapped.width - engine.width) <= 8
                               && Math.abs(mapped.height - engine.height) <= 8;
                check(near, "camera face " + mapped + " where the engine lists " + engine + at);
            }
        }
    }

    private static FaceRect rect(int x, int y, int w, int h) {
        return new FaceRect(x, y, w, h);
    }

    /** Four integers of a field of the shared table ("x y w h"). */
    private static FaceRect rectOf(String field) {
        String[] v = field.trim().split(" +");
        check(v.length == 4, "a rectangle of four numbers: '" + field + "'");
        return rect(Integer.parseInt(v[0]), Integer.parseInt(v[1]), Integer.parseInt(v[2]), Integer.parseInt(v[3]));
    }

    /**
     * The active-array mapping on the hand-worked cases of the table the C++
     * helper's test reads too (tests/api/camera_face_cases.txt; its head
     * gives the form): every rotation, crop regions, other aspect ratios,
     * rounding of halves and thirds, faces cut by the frame's edge, corners
     * beyond 32 bits, and what describes no face. Both give the table's
     * entries, so the two agree on each case.
     */
    static void cameraFaces(String casesFile) throws IOException {
        int rows = 0;
        for (String line : Files.readAllLines(new File(casesFile).toPath(), StandardCharsets.UTF_8)) {
            if (line.isEmpty() || line.startsWith("#")) continue;
            String[] f = line.split("\\|", -1);
            check(f.length >= 6, "a case of at least six fields: " + line);
            String what = f[0].trim();
            FaceRect face = rectOf(f[1]), crop = rectOf(f[2]);
            String[] size = f[3].trim().split(" +");
            check(size.length == 2, "a frame size: " + line);
            int fw = Integer.parseInt(size[0]), fh = Integer.parseInt(size[1]);
            int[] rotations = f[4].trim().equals("all") ? new int[] {0, 90, 180, 270}
                                                        : new int[] {Integer.parseInt(f[4].trim())};
            check(f.length == 5 + rotations.length, "one expected entry per rotation: " + line);
            for (int k = 0; k < rotations.length; ++k) {
                FaceRect expected = rectOf(f[5 + k]);
                FaceRect got = CameraFaces.fromActiveArray(face, crop, fw, fh, rotations[k]);
                check(got.equals(expected), what + ": " + face + " in " + crop + " at rotation " + rotations[k] + ": "
                                            + got + ", expected " + expected);
            }
            ++rows;
        }
        check(rows >= 20, "the table's cases: " + rows);
        final FaceRect face = rect(100, 100, 200, 200), crop = rect(0, 0, 4000, 3000);
        expectError(1, "null face", () -> CameraFaces.fromActiveArray(null, crop, 64, 64, 0));
        expectError(1, "null crop", () -> CameraFaces.fromActiveArray(face, null, 64, 64, 0));
    }

    // ---- engines left open, the collector and frame calls -------------------

    /** Runs this class's case in a second JVM and returns its stdout and stderr. */
    private static String childRun(List<String> jvmOptions, String name, String cascade) throws Exception {
        List<String> cmd = new ArrayList<String>();
        cmd.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
        cmd.add("-Xcheck:jni");
        cmd.addAll(jvmOptions);
        cmd.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        cmd.add("-cp");
        cmd.add(System.getProperty("java.class.path"));
        cmd.add(FaceBeautyEngineTest.class.getName());
        cmd.add(name);
        cmd.add(cascade);
        Process child = new ProcessBuilder(cmd).redirectErrorStream(true).start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        InputStream in = child.getInputStream();
        byte[] chunk = new byte[8192];
        for (int n; (n = in.read(chunk)) > 0;) out.write(chunk, 0, n);
        int rc = child.waitFor();
        String text = out.toString("UTF-8");
        // The engine's own log lines only when the run failed.
        StringBuilder shown = new StringBuilder();
        for (String line : text.split("\n"))
            if (rc != 0 || !line.startsWith("QRNfacebeauty E")) shown.append(line).append('\n');
        System.out.print("---- " + name + " (exit " + rc + ") ----\n" + shown + "----\n");
        check(rc == 0, name + " exit " + rc);
        return text;
    }

    private static int countLines(String text, String needle) {
        int n = 0;
        for (String line : text.split("\n")) if (line.contains(needle)) ++n;
        return n;
    }

    /** Engines dropped without close() give their native engines and threads back after a collection. */
    static void unclosed(String cascade) throws Exception {
        String out = childRun(new ArrayList<String>(), "unclosed-child", cascade);
        int forgotten = countLines(out, "was garbage-collected without close()");
        check(forgotten == 20, forgotten + " engines reported as not closed, expected the 20 dropped ones");
    }

    /** The engines' own threads (named qrn-...; the JVM's threads come and go on their own). */
    private static int threadCount() {
        String[] tasks = new File("/proc/self/task").list();
        if (tasks == null) throw new Skip("no /proc/self/task to count the threads");
        int n = 0;
        for (String task : tasks) {
            try {
                byte[] comm = java.nio.file.Files.readAllBytes(new File("/proc/self/task/" + task + "/comm").toPath());
                if (new String(comm, java.nio.charset.StandardCharsets.US_ASCII).startsWith("qrn-")) ++n;
            } catch (java.io.IOException gone) {
                // the thread ended meanwhile
            }
        }
        return n;
    }

    private static void openAndDrop(String cascade, int engines) {
        for (int i = 0; i < engines; ++i) FaceBeautyEngine.create(FaceBeautyEngine.MODE_PREVIEW, cascade);
    }

    static void unclosedChild(String cascade) throws Exception {
        // The reaper starts with the first engine.
        FaceBeautyEngine.create(FaceBeautyEngine.MODE_CAPTURE, cascade).close();
        int before = threadCount();
        openAndDrop(cascade, 20);
        int open = threadCount();
        check(open >= before + 20 * 2, "20 preview engines started " + (open - before) + " threads");
        // Closed engines are neither released again nor reported.
        for (int i = 0; i < 3; ++i) FaceBeautyEngine.create(FaceBeautyEngine.MODE_PREVIEW, cascade).close();
        long deadline = System.nanoTime() + 60_000_000_000L;
        // Only the engines' threads are counted, so none may be left.
        final int slack = 0;
        while (threadCount() > before + slack && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(50);
        }
        int after = threadCount();
        System.out.println("threads: " + before + " before, " + open + " with 20 unclosed engines, " + after
                           + " after collection");
        check(after <= before + slack, "threads left after the collection: " + (after - before));
    }

    /** The array path holds no JNI critical region while the engine runs: collections are never held up. */
    static void noCritical(String cascade) throws Exception {
        List<String> options = new ArrayList<String>();
        options.add("-Xlog:gc+jni=debug");
        String out = childRun(options, "no-critical-child", cascade);
        int stalls = countLines(out, "[gc,jni]");
        check(stalls == 0, stalls + " collections waited for a JNI critical region");
    }

    static void noCriticalChild(String cascade) throws Exception {
        final int w = 1920, h = 1080, frames = 12;
        final byte[] frame = new byte[w * h * 3 / 2];
        new java.util.Random(7).nextBytes(frame);
        final FaceBeautyEngine e = capture(cascade);
        e.setLevels(100, 100, 100, 100);
        e.process(frame, FaceBeautyEngine.FORMAT_NV21, w, h, 0);
        Thread caller = new Thread(new Runnable() {
            @Override
            public void run() {
                for (int i = 0; i < frames; ++i) e.process(frame, FaceBeautyEngine.FORMAT_NV21, w, h, 0);
            }
        }, "frame-caller");
        int collections = 0;
        System.gc();
        caller.start();
        while (caller.isAlive()) {
            System.gc();
            ++collections;
            byte[] garbage = new byte[1 << 20];
            garbage[collections % garbage.length] = 1;
        }
        caller.join();
        e.close();
        System.out.println(collections + " collections during " + frames + " frame calls");
        check(collections >= 3, "collections ran while the frames were processed");
    }
}
