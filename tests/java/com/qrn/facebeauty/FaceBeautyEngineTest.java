package com.qrn.facebeauty;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import javax.imageio.ImageIO;

/**
 * The Java binding on the host JVM. One case per run:
 * {@code errors CASCADE}, {@code photo CASCADE TESTDATA PHOTO OUTDIR},
 * {@code reshape CASCADE TESTDATA PHOTO}, {@code retouch CASCADE TESTDATA PHOTO};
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
        final int width, height, yStride, uvStride, pixelStride;
        final ByteBuffer y, u, v;

        /** layout: "nv21" (V first), "nv12" (U first) or "planar". */
        Planes(Frame f, String layout, int pad) {
            width = f.width;
            height = f.height;
            yStride = width + pad;
            pixelStride = layout.equals("planar") ? 1 : 2;
            uvStride = (pixelStride == 1 ? width / 2 : width) + pad;
            int rows = height / 2;
            y = ByteBuffer.allocateDirect(yStride * (height - 1) + width);
            for (int r = 0; r < height; ++r) {
                y.position(r * yStride);
                y.put(f.nv21, r * width, width);
            }
            y.clear();
            int span = uvStride * (rows - 1) + (width / 2 - 1) * pixelStride + 1;
            if (pixelStride == 1) {
                u = ByteBuffer.allocateDirect(span);
                v = ByteBuffer.allocateDirect(span);
            } else {
                ByteBuffer chroma = ByteBuffer.allocateDirect(span + 1);
                ByteBuffer first = view(chroma, 0, span), second = view(chroma, 1, span);
                u = layout.equals("nv21") ? second : first;
                v = layout.equals("nv21") ? first : second;
            }
            for (int r = 0; r < rows; ++r)
                for (int j = 0; j < width / 2; ++j) {
                    int src = width * height + r * width + 2 * j, dst = r * uvStride + j * pixelStride;
                    v.put(dst, f.nv21[src]);
                    u.put(dst, f.nv21[src + 1]);
                }
        }

        private static ByteBuffer view(ByteBuffer b, int offset, int length) {
            ByteBuffer d = b.duplicate();
            d.position(offset);
            d.limit(offset + length);
            return d.slice();
        }

        int process(FaceBeautyEngine e) {
            return e.process(y, yStride, u, v, uvStride, pixelStride, width, height, 0);
        }

        /** The planes back as a packed NV21 frame. */
        byte[] nv21() {
            byte[] out = new byte[width * height * 3 / 2];
            for (int r = 0; r < height; ++r)
                for (int x = 0; x < width; ++x) out[r * width + x] = y.get(r * yStride + x);
            for (int r = 0; r < height / 2; ++r)
                for (int j = 0; j < width / 2; ++j) {
                    out[width * height + r * width + 2 * j] = v.get(r * uvStride + j * pixelStride);
                    out[width * height + r * width + 2 * j + 1] = u.get(r * uvStride + j * pixelStride);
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
        int[] face;
        try (FaceBeautyEngine e = capture(cascade)) {
            face = e.faceList(src.nv21, FaceBeautyEngine.FORMAT_NV21, w, h, 0);
            check(face.length == 4, "one face found, got " + face.length / 4);
            // The face of obama-720p.jpg lies around (573, 70) with a side of about 184.
            int cx = face[0] + face[2] / 2, cy = face[1] + face[3] / 2;
            check(Math.abs(cx - 665) < 40 && Math.abs(cy - 161) < 40, "face centre (" + cx + ", " + cy + ")");
            check(face[2] > 120 && face[2] < 260 && face[3] > 120 && face[3] < 260, "face size");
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
            int[] face = e.faceList(f.nv21, FaceBeautyEngine.FORMAT_NV21, f.width, f.height, 0);
            check(face.length == 4, "one face found");
            return face;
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
}
