// Random test data written once for every suite: byte noise and skin masks.
#ifndef QRN_TEST_RANDOM_DATA_H
#define QRN_TEST_RANDOM_DATA_H

#include <stdint.h>

#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

// n bytes of noise, every value alike likely.
inline std::vector<uint8_t> noiseBytes(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = (uint8_t)(rng() & 0xff);
    return v;
}

// A cols x rows mask as the mask build leaves them: blobs ellipses of 255
// with soft edges (a blur x blur box), or, for blobs 0, noise in which one
// value in zeroEvery is 0.
inline cv::Mat randomMask(int cols, int rows, std::mt19937& rng, int blobs, int blur, int zeroEvery) {
    cv::Mat m(rows, cols, CV_8UC1, cv::Scalar(0));
    if (blobs == 0) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                m.at<uint8_t>(y, x) = (uint8_t)(rng() % (uint32_t)zeroEvery == 0 ? 0 : rng() & 255);
        return m;
    }
    for (int k = 0; k < blobs; ++k)
        cv::ellipse(m, cv::Point((int)(rng() % cols), (int)(rng() % rows)),
                    cv::Size(1 + (int)(rng() % (cols / 3 + 1)), 1 + (int)(rng() % (rows / 3 + 1))), 0, 0, 360,
                    cv::Scalar(255), -1);
    cv::blur(m, m, cv::Size(blur, blur));
    return m;
}

#endif
