// The exported functions: initialisation, levels, and answers to bad input.
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "api/interface_guard.h"
#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/test_support.h"

namespace {

// Drives the exported functions as a caller would and judges them by return code, by what they
// leave in the caller's variables and by the log lines they write. A handle comes out of Init and
// goes into the other calls; tests that are not about Init itself get theirs from EngineHandle.
// Where the interface does not show a result, such as the stored path or the derived strengths,
// engineOfHandle gives access to the engine's fields. A LogCapture has to be created or cleared
// before the calls whose lines are counted. The helper here starts from a zeroed struct, so
// u32Reserved is 0 unless a test fills it.
tagFbFeaturesLevel levels(uint32_t smooth, uint32_t lighten, uint32_t reserved, uint32_t slend, uint32_t eye) {
    tagFbFeaturesLevel l = tagFbFeaturesLevel();
    l.u32SmoothLevel = smooth;
    l.u32LightenLevel = lighten;
    l.u32ReservedLevel = reserved;
    l.u32SlendLevel = slend;
    l.u32EnlargeEyeLevel = eye;
    return l;
}

}  // namespace

// The file exists and can be opened, so the failure comes from its content. Answer 2 stands for a
// model that does not load, while 1 is the answer for bad arguments.
TEST(InitTest, NonCascadeFileFailsWithTwoAndLeavesHandleAlone) {
    std::string pathText = testing::TempDir() + "qrn_not_a_cascade_XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> pathBuf(pathText.begin(), pathText.end());
    pathBuf.push_back('\0');
    char* path = pathBuf.data();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello\n", 6), 6);
    close(fd);
    LogCapture log;
    // A marker that is only compared, never dereferenced. Being non-null, it would reveal a failed
    // Init that stores null as well as one that stores an engine.
    void* handle = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(QRNFaceBeautyInit(&handle, 1, path), 2);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(log.count(std::string("Init 1149 load model failed ") + path), 1);
    EXPECT_EQ(log.count("QRNFaceBeautyInit 63 init failed"), 1);
    unlink(path);
}

TEST(InitTest, MissingArgumentsAndOverlongPath) {
    void* handle = nullptr;
    EXPECT_EQ(QRNFaceBeautyInit(nullptr, 1, defaultCascade().c_str()), 1);
    EXPECT_EQ(QRNFaceBeautyInit(&handle, 1, nullptr), 1);
    // 256 characters is one more than the longest path PathOf255CharactersIsStoredWhole accepts.
    // Replacing the first character makes the path absolute without changing its length.
    std::string longPath(256, 'a');
    longPath[0] = '/';
    EXPECT_EQ(QRNFaceBeautyInit(&handle, 1, longPath.c_str()), 2);
    EXPECT_EQ(handle, nullptr);
}

// The values are the first above the valid modes 0 and 1, a negative one and the largest int. The
// cascade path is a good one, so the mode alone causes the refusal.
TEST(InitTest, UnknownModeReturnsOneAndCreatesNothing) {
    for (int mode : {2, -1, 0x7fffffff}) {
        SCOPED_TRACE(mode);
        LogCapture log;
        void* handle = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(QRNFaceBeautyInit(&handle, mode, defaultCascade().c_str()), 1);
        EXPECT_EQ(handle, reinterpret_cast<void*>(0x1234));
        EXPECT_EQ(log.count("unknown mode"), 1);
        EXPECT_EQ(log.count("Init 1146 001"), 0);  // no engine was initialised
    }
}

// The first call frees the engine and writes null through the pointer. The second finds null in
// the variable and answers 0, so a caller may repeat Uninit on the same variable, but not on
// another copy of the handle.
TEST(InitTest, UninitClearsTheVariableSoASecondCallDoesNothing) {
    void* handle = nullptr;
    ASSERT_EQ(QRNFaceBeautyInit(&handle, 1, defaultCascade().c_str()), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(QRNFaceBeautyUninit(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(QRNFaceBeautyUninit(&handle), 0);  // a double free before
    EXPECT_EQ(handle, nullptr);
}

TEST(InitTest, PathOf255CharactersIsStoredWhole) {
    // A symlink to the real cascade whose path is exactly 255 characters.
    std::string dirText = testing::TempDir() + "qrn_path_XXXXXX";
    std::vector<char> dirBuf(dirText.begin(), dirText.end());
    dirBuf.push_back('\0');
    char* dir = dirBuf.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/";
    // The filler takes whatever the directory leaves over: with 30 characters up to and including
    // the slash, 255 - 30 - 4 = 221 letters, then the 4 of the suffix. The subtraction is
    // unsigned, so the directory part must stay within 251 characters.
    path += std::string(255 - path.size() - 4, 'c') + ".xml";
    ASSERT_EQ(path.size(), 255u);
    // A relative link target would be resolved from the link's own directory, so defaultCascade
    // has to give an absolute path.
    ASSERT_EQ(symlink(defaultCascade().c_str(), path.c_str()), 0);
    void* handle = nullptr;
    ASSERT_EQ(QRNFaceBeautyInit(&handle, 1, path.c_str()), 0);
    EXPECT_EQ(std::string(engineOfHandle(handle)->m_szModelPath), path);
    QRNFaceBeautyUninit(&handle);
    // The link must go before the directory, because rmdir removes only empty directories.
    unlink(path.c_str());
    rmdir(dir);
}

// The engine lives for one pass of the loop, so the preview engine is destroyed before the capture
// engine is created. Both modes must show a started worker, the same thread number and loaded
// landmark data.
TEST(InitTest, BothModesStartAndStopTheWorker) {
    for (int mode : {0, 1}) {
        EngineHandle engine(mode);
        ASSERT_TRUE(engine.ok());
        CFaceBeautyEngine* e = engineOfHandle(engine.handle);
        EXPECT_TRUE(e->threadStarted());
        EXPECT_EQ(e->m_nThreadNum, 8);
        EXPECT_NE(e->m_pLandmarkData, nullptr);
    }
}

TEST(LevelTest, ClampingAndDerivedStrengths) {
    // The stored values follow the argument order of levels(). The strengths have no reserved
    // entry, because that one is expected to be 0 whatever was stored.
    struct Case {
        tagFbFeaturesLevel in;
        uint32_t stored[5];
        uint32_t strength[4];  // smoothing, lightening, slimming, eye
    };
    // Smoothing, lightening and slimming strengths are level * 70, 30 and 22 / 100, rounded down:
    // smoothing 50 gives 35, lightening 3 gives 0 (0.9) and 4 gives 1 (1.2). Eye strength is not a
    // plain tenth: 11 gives 0, 12 gives 1 and 95 already gives 10. The first and fourth rows sit
    // on either side of the step from 0 to 1 for each effect.
    const Case cases[] = {
        {levels(1, 3, 0, 4, 11), {1, 3, 0, 4, 11}, {0, 0, 0, 0}},
        {levels(100, 100, 0, 100, 100), {100, 100, 0, 100, 100}, {70, 30, 22, 10}},
        {levels(120, (uint32_t)-5, 7, 100, 50), {100, 100, 7, 100, 50}, {70, 30, 22, 5}},
        {levels(2, 4, 0, 5, 12), {2, 4, 0, 5, 12}, {1, 1, 1, 1}},
        {levels(50, 10, 0, 50, 95), {50, 10, 0, 50, 95}, {35, 3, 11, 10}},
        // Unsigned fields: 2^31 and above are large values, clamped like any other.
        {levels(0x80000000u, 300, 101, 0xffffffffu, 99), {100, 100, 100, 100, 99}, {70, 30, 22, 10}},
        {levels(0x7fffffffu, 0x80000001u, 100, 101, 0), {100, 100, 100, 100, 0}, {70, 30, 22, 0}},
    };
    // One engine serves every row, so each SetLevel must fully replace the levels and strengths of
    // the row before.
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    for (const Case& c : cases) {
        tagFbFeaturesLevel in = c.in;
        // Five different values, 7 to 11, so that a swapped or dropped element shows when they are
        // read back.
        for (int i = 0; i < 5; ++i) in.u32Reserved[i] = 7 + i;
        ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &in), 0);
        // Not initialised, so every field compared below has to be written by GetLevel.
        tagFbFeaturesLevel out;
        ASSERT_EQ(QRNFaceBeautyGetLevel(engine.handle, &out), 0);
        const uint32_t got[5] = {out.u32SmoothLevel, out.u32LightenLevel, out.u32ReservedLevel, out.u32SlendLevel,
                                 out.u32EnlargeEyeLevel};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], c.stored[i]) << "field " << i;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(out.u32Reserved[i], (uint32_t)(7 + i));
        EXPECT_EQ(e->m_stStrength.u32SmoothLevel, c.strength[0]);
        EXPECT_EQ(e->m_stStrength.u32LightenLevel, c.strength[1]);
        EXPECT_EQ(e->m_stStrength.u32ReservedLevel, 0u);
        EXPECT_EQ(e->m_stStrength.u32SlendLevel, c.strength[2]);
        EXPECT_EQ(e->m_stStrength.u32EnlargeEyeLevel, c.strength[3]);
    }
}

TEST(LevelTest, NullArgumentsAndLogLines) {
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    tagFbFeaturesLevel l = levels(10, 20, 0, 30, 40);
    EXPECT_EQ(QRNFaceBeautySetLevel(nullptr, &l), 1);
    EXPECT_EQ(QRNFaceBeautyGetLevel(nullptr, &l), 1);
    LogCapture log;
    EXPECT_EQ(QRNFaceBeautySetLevel(engine.handle, nullptr), 1);
    EXPECT_EQ(log.count("SetParam 1177 param   is NULL"), 1);
    // The null is refused before the line that reports the new levels is written.
    EXPECT_EQ(log.count("set level"), 0);
    EXPECT_EQ(QRNFaceBeautyGetLevel(engine.handle, nullptr), 1);
    EXPECT_EQ(log.count("GetParam 1215 param is NULL"), 1);
    log.clear();
    ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &l), 0);
    // Four different levels make a mix-up visible: the line prints them in another order than
    // levels() takes them, and its "face" is u32SlendLevel.
    EXPECT_EQ(log.count("QRNFaceBeautySetLevel 150  set level  eye 40 face 30 smooth 10 light 20"), 1);
    EXPECT_EQ(log.count("SetParam params 00 u32EnlargeEyeLevel = 40"), 1);
}

TEST(ApiTest, NullHandlesAndDescriptors) {
    OwnedFrame frame = patternFrame(64, 48, QRN_FORMAT_NV21, 0);
    SFaceList list = SFaceList();
    EXPECT_EQ(QRNFaceBeautyProcess(nullptr, &frame.info), 1);
    EXPECT_EQ(QRNFaceBeautyProcessWithFaces(nullptr, &frame.info, &list), 1);
    EXPECT_EQ(QRNFaceBeautyGetFacelist(nullptr, &frame.info, &list), 1);
    EXPECT_EQ(QRNFaceBeautyGetFaceMask(nullptr, &frame.info, &frame.info), 1);
    // A null pointer to the variable is an error, while a variable that holds null is simply
    // nothing to free and gives 0.
    EXPECT_EQ(QRNFaceBeautyUninit(nullptr), 1);
    void* none = nullptr;
    EXPECT_EQ(QRNFaceBeautyUninit(&none), 0);

    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    LogCapture log;
    EXPECT_EQ(QRNFaceBeautyProcess(engine.handle, nullptr), 1);
    EXPECT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, nullptr, &list), 1);
    // Both frame calls end in the same check and write the same line, hence two.
    EXPECT_EQ(log.count("Process 1361 param is NULL"), 2);
    // A marker: the call without a frame must not reset or fill the caller's list.
    list.count = 77;
    EXPECT_EQ(QRNFaceBeautyGetFacelist(engine.handle, nullptr, &list), 1);
    EXPECT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, nullptr), 1);
    EXPECT_EQ(QRNFaceBeautyGetFaceMask(engine.handle, nullptr, &frame.info), 1);
    EXPECT_EQ(QRNFaceBeautyGetFaceMask(engine.handle, &frame.info, nullptr), 1);
    EXPECT_EQ(list.count, 77);
}

// Frames that cannot be processed safely: 1, one clear line, no byte touched.
TEST(ApiTest, UnsafeFramesAreRefusedUntouched) {
    // Each spoil function changes one field of a valid 64 x 48 descriptor; reason is the part of
    // the log line that must name it. The lambdas capture nothing, which lets them convert to
    // plain function pointers.
    struct Case {
        const char* name;
        void (*spoil)(_tag_utils_IMAGEINFO&);
        const char* reason;
    };
    // The order of the checks matters for width 32768: it also exceeds the pitch of 64, yet the
    // range must be the reason given. Width 14 is even, so only the range refuses it, and rotation
    // 360 is not folded to 0.
    const Case cases[] = {
        {"format 3", [](_tag_utils_IMAGEINFO& i) { i.u32PixelFormat = 3; }, "unsupported pixel format"},
        {"format -1", [](_tag_utils_IMAGEINFO& i) { i.u32PixelFormat = -1; }, "unsupported pixel format"},
        {"rotation 45", [](_tag_utils_IMAGEINFO& i) { i.u32Rotation = 45; }, "rotation"},
        {"rotation 360", [](_tag_utils_IMAGEINFO& i) { i.u32Rotation = 360; }, "rotation"},
        {"null luma", [](_tag_utils_IMAGEINFO& i) { i.pu8Plane[0] = nullptr; }, "plane is NULL"},
        {"null chroma", [](_tag_utils_IMAGEINFO& i) { i.pu8Plane[1] = nullptr; }, "plane is NULL"},
        {"pitch below width", [](_tag_utils_IMAGEINFO& i) { i.u32Pitch[0] = 62; }, "pitch[0] smaller"},
        {"odd width", [](_tag_utils_IMAGEINFO& i) { i.u32Width = 63; }, "odd width or height"},
        {"odd height", [](_tag_utils_IMAGEINFO& i) { i.u32Height = 47; }, "odd width or height"},
        {"width 14", [](_tag_utils_IMAGEINFO& i) { i.u32Width = 14; }, "outside 16..32767"},
        {"height 0", [](_tag_utils_IMAGEINFO& i) { i.u32Height = 0; }, "outside 16..32767"},
        {"width 32768", [](_tag_utils_IMAGEINFO& i) { i.u32Width = 32768; }, "outside 16..32767"},
        {"negative height", [](_tag_utils_IMAGEINFO& i) { i.u32Height = -48; }, "outside 16..32767"},
    };
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    // With every effect at full level, and a face in the list below, a frame that slipped through
    // would have work done on it.
    tagFbFeaturesLevel l = levels(100, 100, 0, 100, 100);
    QRNFaceBeautySetLevel(engine.handle, &l);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedFrame frame = patternFrame(64, 48, QRN_FORMAT_NV21, 0);
        const std::vector<uint8_t> original = frame.pixels;
        // Copies the descriptor but not the pixels, so a write through it, or through the mask
        // descriptor below, lands in frame.pixels and shows in the comparison.
        _tag_utils_IMAGEINFO bad = frame.info;
        c.spoil(bad);
        SFaceList list = SFaceList();
        list.count = 1;
        list.faces[0] = SFaceRect{8, 8, 32, 32};
        SFaceList out = SFaceList();
        out.count = 55;
        _tag_utils_IMAGEINFO mask = frame.info;
        LogCapture log;
        EXPECT_EQ(QRNFaceBeautyProcess(engine.handle, &bad), 1);
        EXPECT_EQ(QRNFaceBeautyProcessWithFaces(engine.handle, &bad, &list), 1);
        EXPECT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &bad, &out), 1);
        EXPECT_EQ(QRNFaceBeautyGetFaceMask(engine.handle, &bad, &mask), 1);
        EXPECT_EQ(log.count(c.reason), 4);
        // Together with the count above, this means one line per call and no second complaint
        // about the same frame.
        EXPECT_EQ(log.lines().size(), 4u);
        EXPECT_EQ(out.count, 55);
        EXPECT_EQ(frame.pixels, original);
    }
}

// The decorated names encode the parameter types, including the struct tags, so renaming such a
// tag or changing a parameter breaks callers already linked against the library. The return type
// is not part of the name, so a change there would go unnoticed here.
TEST(ApiTest, ExportsTheEightFunctionsUnderDecoratedNames) {
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not at a later call.
    void* lib = dlopen(QRN_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const char* symbols[] = {
        "_Z17QRNFaceBeautyInitPPviPKc",
        "_Z19QRNFaceBeautyUninitPPv",
        "_Z21QRNFaceBeautySetLevelPvP20_tag_FbFeaturesLevel",
        "_Z21QRNFaceBeautyGetLevelPvP20_tag_FbFeaturesLevel",
        "_Z20QRNFaceBeautyProcessPvP20_tag_utils_IMAGEINFO",
        "_Z29QRNFaceBeautyProcessWithFacesPvP20_tag_utils_IMAGEINFOP13_tag_FaceList",
        "_Z24QRNFaceBeautyGetFacelistPvP20_tag_utils_IMAGEINFOP13_tag_FaceList",
        "_Z24QRNFaceBeautyGetFaceMaskPvP20_tag_utils_IMAGEINFOS1_",
    };
    for (const char* s : symbols) EXPECT_NE(dlsym(lib, s), nullptr) << s;
    // Internals stay hidden.
    EXPECT_EQ(dlsym(lib, "_Z15mapRotatedPointiiPiS_iiiii"), nullptr);
    dlclose(lib);
}

// An exception inside an exported function's body becomes 1 and one line.
TEST(ApiTest, ExceptionsStopAtTheInterface) {
    LogCapture log;
    // guardedCall is used directly, so no engine is needed. The explicit int return type is
    // required, as a lambda that only throws would otherwise return void.
    EXPECT_EQ(guardedCall("QRNFaceBeautyProcess", []() -> int { throw std::bad_alloc(); }), 1);
    EXPECT_EQ(log.count("QRNFaceBeautyProcess 30 exception: std::bad_alloc"), 1);
    log.clear();
    EXPECT_EQ(guardedCall("QRNFaceBeautyGetFacelist", []() -> int {
                  cv::Mat m(2, 2, CV_8UC1);
                  return (int)m.at<uint8_t>(0, 0) + cv::Mat(3, 3, CV_8UC1).reshape(2).rows;  // 9 bytes into pairs
              }),
              1);
    // The text after the prefix comes from OpenCV, so only the prefix is compared; the next check
    // still holds the whole message to one line.
    EXPECT_EQ(log.count("QRNFaceBeautyGetFacelist 30 exception: "), 1);
    EXPECT_EQ(log.lines().size(), 1u);
    log.clear();
    // An int is not a std::exception and carries no message, so the line can only say unknown.
    EXPECT_EQ(guardedCall("QRNFaceBeautyInit", []() -> int { throw 7; }), 1);
    EXPECT_EQ(log.count("QRNFaceBeautyInit 30 exception: unknown"), 1);
    EXPECT_EQ(guardedCall("QRNFaceBeautyInit", [] { return 2; }), 2);  // results pass through
}
