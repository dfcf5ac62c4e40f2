// What the Java binding's array path costs against a frame processed where
// it lies: a real 1080p photo beautified by a preview engine (face tracked,
// all levels 100), handed over as a byte[] (copied into the engine's buffer
// and back) and as a direct ByteBuffer in NV21 layout (no copy); and the two
// copies alone. Prints medians; asserts nothing.
//
//   java -Djava.library.path=LIBDIR -cp qrnfacebeauty.jar:qrnfacebeauty_bench.jar FrameCopyBench CASCADE PHOTO [FRAMES]
import com.qrn.facebeauty.FaceBeautyEngine;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.ByteBuffer;
import java.util.Arrays;
import javax.imageio.ImageIO;

public final class FrameCopyBench {
    private FrameCopyBench() {}

    private static double median(long[] nanos) {
        long[] s = nanos.clone();
        Arrays.sort(s);
        return s[s.length / 2] / 1e6;
    }

    // Luma only is enough for the timing: chroma at 128.
    private static byte[] nv21(BufferedImage img, int w, int h) {
        byte[] f = new byte[w * h * 3 / 2];
        Arrays.fill(f, w * h, f.length, (byte) 128);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int p = img.getRGB(x, y), r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                f[y * w + x] = (byte) (((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            }
        return f;
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: FrameCopyBench CASCADE PHOTO [FRAMES]");
            System.exit(1);
        }
        File photo = new File(args[1]);
        if (!photo.isFile()) {
            System.out.println("SKIPPED: photo not found: " + photo);
            return;
        }
        int frames = args.length > 2 ? Integer.parseInt(args[2]) : 300;
        BufferedImage img = ImageIO.read(photo);
        final int w = img.getWidth() & ~1, h = img.getHeight() & ~1, bytes = w * h * 3 / 2;
        final byte[] source = nv21(img, w, h);
        final byte[] array = new byte[bytes];
        final ByteBuffer direct = ByteBuffer.allocateDirect(bytes + 1);
        final ByteBuffer y = direct.duplicate(), v, u;
        y.limit(w * h);
        ByteBuffer c = direct.duplicate();
        c.position(w * h).limit(bytes);
        v = c.slice();
        c = direct.duplicate();
        c.position(w * h + 1).limit(bytes);
        u = c.slice();

        long[] viaArray = new long[frames], viaBuffer = new long[frames], copyIn = new long[frames],
               copyOut = new long[frames];
        try (FaceBeautyEngine e = FaceBeautyEngine.create(FaceBeautyEngine.MODE_PREVIEW, args[0])) {
            e.setLevels(100, 100, 100, 100);
            // The worker finds the face; then the face is tracked from frame to frame.
            for (int i = 0; i < 60; ++i) {
                System.arraycopy(source, 0, array, 0, bytes);
                e.process(array, FaceBeautyEngine.FORMAT_NV21, w, h, 0);
                Thread.sleep(2);
            }
            // Alternating, so that both ways meet the same machine load.
            for (int i = 0; i < frames; ++i) {
                System.arraycopy(source, 0, array, 0, bytes);
                long t0 = System.nanoTime();
                e.process(array, FaceBeautyEngine.FORMAT_NV21, w, h, 0);
                viaArray[i] = System.nanoTime() - t0;

                direct.clear();
                direct.put(source);
                direct.clear();
                t0 = System.nanoTime();
                e.process(y, w, u, v, w, 2, w, h, 0);
                viaBuffer[i] = System.nanoTime() - t0;

                // The glue's two copies (GetByteArrayRegion / SetByteArrayRegion
                // are a memcpy each, as ByteBuffer.put / get of an array into a
                // direct buffer are).
                direct.clear();
                t0 = System.nanoTime();
                direct.put(array, 0, bytes);
                copyIn[i] = System.nanoTime() - t0;
                direct.clear();
                t0 = System.nanoTime();
                direct.get(array, 0, bytes);
                copyOut[i] = System.nanoTime() - t0;
            }
        }
        System.out.printf("%d x %d preview frames, face tracked, levels 100, %d frames each; medians:%n", w, h, frames);
        System.out.printf("  process(byte[])            %.2f ms  (copied in and out)%n", median(viaArray));
        System.out.printf("  process(direct ByteBuffer) %.2f ms  (where it lies)%n", median(viaBuffer));
        System.out.printf("  copy in + copy out alone   %.3f ms  (%.3f + %.3f, %d bytes each way)%n",
                          median(copyIn) + median(copyOut), median(copyIn), median(copyOut), bytes);
    }
}
