// A synthetic face for the reshaping tests: jaw line and eyes of an upright
// face of half-width s, turned into a frame by the reshaping rotation.
#ifndef QRN_TEST_RESHAPE_FACES_H
#define QRN_TEST_RESHAPE_FACES_H

#include <math.h>

#include "support/reshape_support.h"

// Cheek points R and L from landmarks 1, 4, 7 and 9, 12, 15; the radius
// from landmarks 0 and 8.
inline LandmarkShape cheekShape(IntPoint r, IntPoint l, IntPoint p0, IntPoint p8) {
    LandmarkShape s = LandmarkShape();
    for (int i : {1, 4, 7}) setPoint(s, i, r.x, r.y);
    for (int i : {9, 12, 15}) setPoint(s, i, l.x, l.y);
    setPoint(s, 0, p0.x, p0.y);
    setPoint(s, 8, p8.x, p8.y);
    return s;
}

// (u, v): offsets from the centre of the upright face; rotation is the turn
// from upright to the frame that the reshaping stages are given.
inline void placePoint(LandmarkShape& s, int index, int rotation, int cx, int cy, double u, double v) {
    double x = u, y = v;
    switch (rotation) {
        case 90: x = -v; y = u; break;
        case 180: x = -u; y = -v; break;
        case 270: x = v; y = -u; break;
        default: break;
    }
    setPoint(s, index, cx + (int)lround(x), cy + (int)lround(y));
}

inline LandmarkShape syntheticFace(int rotation, int cx, int cy, double s) {
    LandmarkShape shape = LandmarkShape();
    const double pi = 3.14159265358979;
    for (int k = 0; k <= 16; ++k)
        placePoint(shape, k, rotation, cx, cy, -s * cos(pi * k / 16), 1.1 * s * sin(pi * k / 16));
    const double eyeY = -0.3 * s, lid = 0.06 * s;
    const double corners[2][2] = {{-0.55 * s, -0.25 * s}, {0.25 * s, 0.55 * s}};
    for (int e = 0; e < 2; ++e) {
        const int base = 36 + 6 * e;
        const double a = corners[e][0], b = corners[e][1];
        placePoint(shape, base, rotation, cx, cy, a, eyeY);
        placePoint(shape, base + 1, rotation, cx, cy, a + (b - a) / 3, eyeY - lid);
        placePoint(shape, base + 2, rotation, cx, cy, a + 2 * (b - a) / 3, eyeY - lid);
        placePoint(shape, base + 3, rotation, cx, cy, b, eyeY);
        placePoint(shape, base + 4, rotation, cx, cy, a + 2 * (b - a) / 3, eyeY + lid);
        placePoint(shape, base + 5, rotation, cx, cy, a + (b - a) / 3, eyeY + lid);
    }
    return shape;
}

#endif
