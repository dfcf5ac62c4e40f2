// A complete program over the QRN face-beauty engine: reads a photo (binary
// PPM), turns it into an NV21 frame as a camera would deliver it, lists the
// faces, beautifies the frame in place and writes it back as PPM.
//
//   beautify_photo CASCADE IN.ppm OUT.ppm [SMOOTH LIGHTEN SLIM EYES]
//
// CASCADE is an OpenCV face cascade, for example
// /usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "qrn_facebeauty.h"

namespace {

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // R, G, B per pixel, rows packed
};

// Next header number of a PPM, skipping white space and # comments.
bool ppmNumber(FILE* f, int& value) {
    int c = fgetc(f);
    while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (c == '#')
            while (c != '\n' && c != EOF) c = fgetc(f);
        c = fgetc(f);
    }
    if (c < '0' || c > '9') return false;
    value = 0;
    for (; c >= '0' && c <= '9'; c = fgetc(f)) {
        if (value > 100000) return false;
        value = value * 10 + (c - '0');
    }
    return c != EOF;  // the single white-space byte after the number is consumed
}

bool readPpm(const char* path, Rgb& img) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    int maxval = 0;
    bool ok = fgetc(f) == 'P' && fgetc(f) == '6' && ppmNumber(f, img.width) && ppmNumber(f, img.height) &&
              ppmNumber(f, maxval) && maxval == 255 && img.width > 0 && img.height > 0;
    if (ok) {
        img.pixels.resize((size_t)img.width * img.height * 3);
        ok = fread(img.pixels.data(), 1, img.pixels.size(), f) == img.pixels.size();
    }
    fclose(f);
    return ok;
}

bool writePpm(const char* path, const Rgb& img) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", img.width, img.height);
    bool ok = fwrite(img.pixels.data(), 1, img.pixels.size(), f) == img.pixels.size();
    return fclose(f) == 0 && ok;
}

unsigned char clamp8(int v) { return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v); }

// BT.601 studio range; one V,U pair per 2 x 2 block (NV21 order).
void rgbToNv21(const Rgb& img, int w, int h, std::vector<unsigned char>& nv21) {
    nv21.resize((size_t)w * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &img.pixels[((size_t)y * img.width + x) * 3];
            nv21[(size_t)y * w + x] = clamp8(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
        }
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                const unsigned char* p = &img.pixels[((size_t)(y + k / 2) * img.width + x + k % 2) * 3];
                r += p[0];
                g += p[1];
                b += p[2];
            }
            r = (r + 2) / 4;
            g = (g + 2) / 4;
            b = (b + 2) / 4;
            unsigned char* vu = &nv21[(size_t)w * h + (size_t)(y / 2) * w + x];
            vu[0] = clamp8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            vu[1] = clamp8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        }
}

void nv21ToRgb(const std::vector<unsigned char>& nv21, int w, int h, Rgb& img) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* vu = &nv21[(size_t)w * h + (size_t)(y / 2) * w + (x & ~1)];
            const int c = nv21[(size_t)y * w + x] - 16, v = vu[0] - 128, u = vu[1] - 128;
            unsigned char* p = &img.pixels[((size_t)y * img.width + x) * 3];
            p[0] = clamp8((298 * c + 409 * v + 128) >> 8);
            p[1] = clamp8((298 * c - 100 * u - 208 * v + 128) >> 8);
            p[2] = clamp8((298 * c + 516 * u + 128) >> 8);
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 8) {
        fprintf(stderr, "usage: %s CASCADE IN.ppm OUT.ppm [SMOOTH LIGHTEN SLIM EYES]\n", argv[0]);
        return 1;
    }
    Rgb photo;
    if (!readPpm(argv[2], photo)) {
        fprintf(stderr, "cannot read %s (binary PPM, maxval 255)\n", argv[2]);
        return 2;
    }
    // The engine takes even sizes: drop an odd last column or row.
    const int w = photo.width & ~1, h = photo.height & ~1;
    std::vector<unsigned char> nv21;
    rgbToNv21(photo, w, h, nv21);

    void* engine = nullptr;
    if (QRNFaceBeautyInit(&engine, /*capture*/ 1, argv[1]) != 0) {
        fprintf(stderr, "cannot load the cascade %s\n", argv[1]);
        return 3;
    }
    tagFbFeaturesLevel level = {};
    level.u32SmoothLevel = argc == 8 ? (uint32_t)atoi(argv[4]) : 70;
    level.u32LightenLevel = argc == 8 ? (uint32_t)atoi(argv[5]) : 40;
    level.u32SlendLevel = argc == 8 ? (uint32_t)atoi(argv[6]) : 40;
    level.u32EnlargeEyeLevel = argc == 8 ? (uint32_t)atoi(argv[7]) : 40;
    QRNFaceBeautySetLevel(engine, &level);

    _tag_utils_IMAGEINFO frame = {};
    frame.u32PixelFormat = QRN_FORMAT_NV21;
    frame.u32Width = w;
    frame.u32Height = h;
    frame.pu8Plane[0] = nv21.data();                     // luma, w x h
    frame.pu8Plane[1] = nv21.data() + (size_t)w * h;     // V,U pairs, h / 2 rows of w bytes
    frame.u32Pitch[0] = frame.u32Pitch[1] = w;
    frame.u32Rotation = 0;                               // already upright

    SFaceList faces = {};
    int rc = QRNFaceBeautyGetFacelist(engine, &frame, &faces);
    if (rc == 0) rc = QRNFaceBeautyProcess(engine, &frame);  // beautified in place
    QRNFaceBeautyUninit(&engine);
    if (rc != 0) {
        fprintf(stderr, "the engine refused the %d x %d frame\n", w, h);
        return 3;
    }
    printf("%d face%s\n", faces.count, faces.count == 1 ? "" : "s");
    for (int i = 0; i < faces.count; ++i)
        printf("  x=%d y=%d w=%d h=%d\n", faces.faces[i].x, faces.faces[i].y, faces.faces[i].width,
               faces.faces[i].height);

    nv21ToRgb(nv21, w, h, photo);
    if (!writePpm(argv[3], photo)) {
        fprintf(stderr, "cannot write %s\n", argv[3]);
        return 2;
    }
    return 0;
}
