// dlib's full 68-point predictor on the same face as the engine's fit, for
// comparison in the same run.
#include <dlib/image_processing.h>
#include <dlib/opencv.h>

#include "api/image_descriptor.h"
#include "bench_support.h"
#include "engine/face_beauty_engine.h"

namespace {

void BM_dlibShapePredictor(benchmark::State& state) {
    quietEngineLog();
    cv::Mat bgr;
    if (!loadBenchPhoto(state, "faces/misc/obama-720p.jpg", bgr)) return;
    dlib::shape_predictor predictor;
    try {
        dlib::deserialize("/usr/share/dlib/shape_predictor_68_face_landmarks.dat") >> predictor;
    } catch (...) {
        state.SkipWithError("dlib model missing (libdlib-data)");
        return;
    }
    void* handle = nullptr;
    if (QRNFaceBeautyInit(&handle, 1, benchCascade()) != 0) {
        state.SkipWithError("engine init failed");
        return;
    }
    CFaceBeautyEngine* engine = static_cast<CFaceBeautyEngine*>(handle);
    OwnedFrame f = frameFromBgr(bgr, false, 0);
    FbImage frame = imageFromDescriptor(&f.info);
    engine->setSmallImg(&frame);
    std::vector<cv::Rect> faces;
    if (engine->faceDetectV2(faces) < 1) {
        state.SkipWithError("no face found");
    } else {
        cv::Mat work(engine->m_workImg.height, engine->m_workImg.width, CV_8UC1, engine->m_workImg.plane[0]);
        dlib::cv_image<unsigned char> img(work);
        const cv::Rect& r = faces[0];
        dlib::rectangle box(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1);
        for (auto _ : state) {
            dlib::full_object_detection shape = predictor(img, box);
            benchmark::DoNotOptimize(shape.part(0));
        }
    }
    engine->freeWorkImage();
    QRNFaceBeautyUninit(&handle);
}
BENCHMARK(BM_dlibShapePredictor)->Unit(benchmark::kMicrosecond);

}  // namespace
