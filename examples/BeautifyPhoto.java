// A complete Java program over the QRN face-beauty engine's binding: reads a
// photo (JPEG, PNG, BMP), turns it into an NV21 frame as an Android camera
// delivers one, lists the faces, beautifies the frame in place with those
// faces and writes it back (PNG, or JPEG / BMP by the file's extension).
//
//   java -Djava.library.path=LIBDIR -cp qrnfacebeauty.jar:beautify_photo.jar BeautifyPhoto \
//       CASCADE IN OUT [SMOOTH LIGHTEN SLIM EYES]
//
// CASCADE is an OpenCV face cascade, for example
// /usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml; LIBDIR
// holds libqrnfacebeauty_jni.so and libqrnfacebeauty.so. Exit 0, or 1 for
// the usage, 2 for a photo that cannot be read or written, 3 when the engine
// cannot be created or refuses the frame.
import com.qrn.facebeauty.FaceBeautyEngine;
import com.qrn.facebeauty.FaceBeautyException;
import com.qrn.facebeauty.FaceRect;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import javax.imageio.ImageIO;

public final class BeautifyPhoto {
    private BeautifyPhoto() {}

    private static int clamp8(int v) {
        return v < 0 ? 0 : (v > 255 ? 255 : v);
    }

    /** BT.601 studio range; one V,U pair per 2 x 2 block (NV21 order). w and h are even. */
    static byte[] rgbToNv21(int[] rgb, int w, int h) {
        byte[] nv21 = new byte[w * h * 3 / 2];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int p = rgb[y * w + x], r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                nv21[y * w + x] = (byte) clamp8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            }
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                int r = 0, g = 0, b = 0;
                for (int k = 0; k < 4; ++k) {
                    int p = rgb[(y + k / 2) * w + x + k % 2];
                    r += (p >> 16) & 0xff;
                    g += (p >> 8) & 0xff;
                    b += p & 0xff;
                }
                r = (r + 2) / 4;
                g = (g + 2) / 4;
                b = (b + 2) / 4;
                int vu = w * h + (y / 2) * w + x;
                nv21[vu] = (byte) clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
                nv21[vu + 1] = (byte) clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            }
        return nv21;
    }

    /** Writes the frame back over the photo's pixels (an odd last column or row stays as read). */
    static void nv21ToRgb(byte[] nv21, int w, int h, BufferedImage img) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int vu = w * h + (y / 2) * w + (x & ~1);
                int c = (nv21[y * w + x] & 0xff) - 16, v = (nv21[vu] & 0xff) - 128, u = (nv21[vu + 1] & 0xff) - 128;
                int r = clamp8((298 * c + 409 * v + 128) >> 8);
                int g = clamp8((298 * c - 100 * u - 208 * v + 128) >> 8);
                int b = clamp8((298 * c + 516 * u + 128) >> 8);
                img.setRGB(x, y, (r << 16) | (g << 8) | b);
            }
    }

    private static String formatOf(String path) {
        String p = path.toLowerCase(java.util.Locale.ROOT);
        if (p.endsWith(".jpg") || p.endsWith(".jpeg")) return "jpg";
        if (p.endsWith(".bmp")) return "bmp";
        return "png";
    }

    public static void main(String[] args) {
        if (args.length != 3 && args.length != 7) {
            System.err.println("usage: BeautifyPhoto CASCADE IN OUT [SMOOTH LIGHTEN SLIM EYES]");
            System.exit(1);
        }
        int[] levels = {70, 40, 40, 40};
        try {
            for (int i = 0; i < 4 && args.length == 7; ++i) levels[i] = Integer.parseInt(args[3 + i]);
        } catch (NumberFormatException e) {
            System.err.println("levels are whole numbers 0..100");
            System.exit(1);
        }
        BufferedImage photo = null;
        try {
            photo = ImageIO.read(new File(args[1]));
        } catch (IOException e) {
            photo = null;
        }
        if (photo == null) {
            System.err.println("cannot read " + args[1] + " (JPEG, PNG or BMP)");
            System.exit(2);
        }
        // The engine takes even sizes: an odd last column or row is left as it is.
        int w = photo.getWidth() & ~1, h = photo.getHeight() & ~1;
        int[] rgb = photo.getRGB(0, 0, w, h, null, 0, w);
        byte[] nv21 = rgbToNv21(rgb, w, h);

        FaceRect[] faces;
        try (FaceBeautyEngine engine = FaceBeautyEngine.create(FaceBeautyEngine.MODE_CAPTURE, args[0])) {
            engine.setLevels(levels[0], levels[1], levels[2], levels[3]);
            // The frame is already upright: rotation 0. The faces found are
            // handed back, so the frame is searched once; faces from another
            // detector (the camera's) go the same way.
            faces = engine.faceList(nv21, FaceBeautyEngine.FORMAT_NV21, w, h, 0);
            engine.processWithFaces(nv21, FaceBeautyEngine.FORMAT_NV21, w, h, 0, faces);
        } catch (FaceBeautyException e) {
            System.err.println(e.code() == FaceBeautyException.INIT_FAILED
                               ? "cannot load the cascade " + args[0]
                               : "the engine refused the " + w + " x " + h + " frame: " + e.getMessage());
            System.exit(3);
            return;
        }
        System.out.println(faces.length + (faces.length == 1 ? " face" : " faces"));
        for (FaceRect f : faces) System.out.println("  x=" + f.x + " y=" + f.y + " w=" + f.width + " h=" + f.height);

        BufferedImage out = new BufferedImage(photo.getWidth(), photo.getHeight(), BufferedImage.TYPE_INT_RGB);
        out.setRGB(0, 0, photo.getWidth(), photo.getHeight(),
                   photo.getRGB(0, 0, photo.getWidth(), photo.getHeight(), null, 0, photo.getWidth()), 0,
                   photo.getWidth());
        nv21ToRgb(nv21, w, h, out);
        boolean written;
        try {
            written = ImageIO.write(out, formatOf(args[2]), new File(args[2]));
        } catch (IOException e) {
            written = false;
        }
        if (!written) {
            System.err.println("cannot write " + args[2]);
            System.exit(2);
        }
    }
}
