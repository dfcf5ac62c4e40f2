// dlib's full 68-point predictor on the same face as the engine's fit, for
// comparison in the same run.
#include <dlib/image_processing.h>
#include <dlib/opencv.h>

#include "api/image_descriptor.h"
#include "bench_support.h"
#include "engine/face_beauty_engine.h"

namespace {

void BM_dlibShapePredictor(benchmark::State& state) {
    dlib::shape_predictor predictor;
    // Reading the model stays outside the timed loop. dlib throws when the file cannot be opened,
    // and the catch turns that into a skipped run.
    try {
        dlib::deserialize("/usr/share/dlib/shape_predictor_68_face_landmarks.dat") >> predictor;
    } catch (...) {
        state.SkipWithError("dlib model missing (libdlib-data)");
        return;
    }
    PhotoEngine pe;
    cv::Rect r;
    if (!pe.open(state, "faces/misc/obama-720p.jpg") || !pe.firstFace(state, r)) return;
    const FbImage& work = pe.engine->m_workImg;
    // The matrix wraps the luma plane without a copy. No step is passed, so the rows must lie
    // directly one after another, and pe must outlive the matrix.
    cv::Mat grey(work.height, work.width, CV_8UC1, work.plane[0]);
    dlib::cv_image<unsigned char> img(grey);
    // dlib's corners are inclusive, hence the - 1: x 50 with width 100 ends at 149.
    dlib::rectangle box(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1);
    for (auto _ : state) {
        dlib::full_object_detection shape = predictor(img, box);
        benchmark::DoNotOptimize(shape.part(0));
    }
}
BENCHMARK(BM_dlibShapePredictor)->Unit(benchmark::kMicrosecond);

}  // namespace
