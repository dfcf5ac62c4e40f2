// One table over the inputs a hostile or careless caller can hand the
// exported functions: each answers with its code and its log line and leaves
// the caller's memory as the rules say.  Planes lie in buffers of exactly the
// size the descriptor claims, so the sanitizer build sees any stray access.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/engine_probe.h"
#include "engine/face_beauty_engine.h"
#include "support/test_support.h"

namespace {

// A frame whose luma and chroma planes are two separate allocations, each
// of exactly its own pitch times its rows: pitch x height luma bytes and
// chromaPitch x height / 2 chroma bytes (chromaPitch 0 stands for pitch).
struct ExactFrame {
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;
    // The plane pointers refer to the two vectors above. Moving a frame keeps them valid, since a
    // moved vector hands over its buffer, but a copy's info still points into the frame it was
    // copied from, so only the vectors of a copy may be used.
    _tag_utils_IMAGEINFO info;
};

// Fills both planes with noise from a small linear congruential generator, so the same seed gives
// the same frame on each run. The width only goes into the descriptor; the buffers follow the
// pitches and the height.
ExactFrame exactFrame(int width, int height, int pitch, int chromaPitch, int rotation, uint32_t seed = 1) {
    ExactFrame f;
    // A negative chroma pitch also falls back to the luma pitch for the buffer size, while the
    // descriptor below keeps the value as given. So a pitch of -640 reaches the engine with a real
    // buffer behind it.
    const int chromaRow = chromaPitch > 0 ? chromaPitch : pitch;
    f.luma.resize((size_t)pitch * height);
    f.chroma.resize((size_t)chromaRow * (height / 2));
    for (uint8_t& b : f.luma) b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
    // The shift by 29 leaves three bits, 0 to 7, so chroma stays within 118 to 125, close to the
    // neutral 128, while luma spans the full byte range.
    for (uint8_t& b : f.chroma) b = (uint8_t)(118 + ((seed = seed * 1103515245u + 12345u) >> 29));
    f.info = _tag_utils_IMAGEINFO();
    f.info.u32PixelFormat = QRN_FORMAT_NV21;
    f.info.u32Width = width;
    f.info.u32Height = height;
    f.info.pu8Plane[0] = f.luma.data();
    f.info.pu8Plane[1] = f.chroma.data();
    f.info.u32Pitch[0] = pitch;
    f.info.u32Pitch[1] = chromaPitch;
    f.info.u32Rotation = rotation;
    return f;
}

// A real photo with one face, as an exact-size frame.
ExactFrame photoFrame() {
    // The photo is converted first, and its planes then overwrite the noise of an exact-size
    // frame. Both copies take their length from the destination vectors, so no byte beyond pitch
    // times rows is carried over.
    cv::Mat photo = loadTestPhoto("faces/misc/obama-480p.jpg");
    OwnedFrame owned = frameFromBgr(photo, false, 0);
    const int pitch = owned.info.u32Pitch[0], h = owned.info.u32Height;
    ExactFrame f = exactFrame(owned.info.u32Width, h, pitch, pitch, 0);
    std::copy(owned.info.pu8Plane[0], owned.info.pu8Plane[0] + f.luma.size(), f.luma.begin());
    std::copy(owned.info.pu8Plane[1], owned.info.pu8Plane[1] + f.chroma.size(), f.chroma.begin());
    return f;
}

// The same photo with rows pitch bytes apart and its chroma in a buffer of
// its own, chromaPitch bytes per row (0: pitch); the padding is grey.
ExactFrame photoFrame(int pitch, int chromaPitch) {
    // The row copies below step through the packed photo w bytes at a time, which relies on its
    // pitch being equal to its width.
    const ExactFrame packed = photoFrame();
    const int w = packed.info.u32Width, h = packed.info.u32Height;
    ExactFrame f = exactFrame(w, h, pitch, chromaPitch, 0);
    const int chromaRow = chromaPitch > 0 ? chromaPitch : pitch;
    std::fill(f.luma.begin(), f.luma.end(), 128);
    std::fill(f.chroma.begin(), f.chroma.end(), 128);
    for (int y = 0; y < h; ++y)
        std::copy_n(packed.luma.begin() + (size_t)y * w, w, f.luma.begin() + (size_t)y * pitch);
    for (int y = 0; y < h / 2; ++y)
        std::copy_n(packed.chroma.begin() + (size_t)y * w, w, f.chroma.begin() + (size_t)y * chromaRow);
    return f;
}

// Selects which exported function run() calls.
enum Call { kProcess, kWithFaces, kFacelist, kMask };

// Everything one call may read or write. The test points the mask's plane at maskPixels inside the
// same object, so an Input is filled in place and passed by reference.
struct Input {
    ExactFrame frame;
    SFaceList list = SFaceList();
    bool passList = true;
    // The buffer is 64 x 48 = 3072 bytes of one pattern, so a write of any other value shows up in
    // the comparison. The 63 x 47 mask case claims 2961 of them.
    std::vector<uint8_t> maskPixels = std::vector<uint8_t>(64 * 48, 0xA5);
    _tag_utils_IMAGEINFO mask = _tag_utils_IMAGEINFO();
};

// A negative count means "as many as there are rectangles", so a list with a negative count cannot
// be built here; the cases that need one assign list.count afterwards. An explicit 0 keeps the
// rectangle in the array but claims none.
SFaceList faces(std::initializer_list<SFaceRect> rects, int32_t count = -1) {
    SFaceList l = SFaceList();
    int i = 0;
    for (const SFaceRect& r : rects) l.faces[i++] = r;
    l.count = count >= 0 ? count : i;
    return l;
}

// Face rectangles that do not lie on a 640 x 480 frame (or have no area).
SFaceList offFrameFaces() {
    // Each entry misses the frame in its own way: the first ends at -4900, {700, ...} starts right
    // of column 639 and {10, 500, ...} below row 479. At INT_MAX the right edge x + width no
    // longer fits 32 bits, and INT_MIN + INT_MAX ends at -1. The others have a zero or negative
    // side, or end at -50.
    return faces({{-5000, -5000, 100, 100}, {700, 10, 50, 50}, {10, 500, 50, 50}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                  {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {100, 100, -50, 50}, {100, 100, 50, 0}, {100, 100, INT_MIN, 5},
                  {-100, -100, 50, 50}});
}

// n slots are filled and count is what the list claims, so a claim can exceed the contents; n
// itself must not exceed the array. The rectangles form rows of five: entry 6 lies at x = 20 + 1 *
// 120 = 140, y = 20 + 1 * 200 = 220.
SFaceList manyFaces(int n, int32_t count) {
    SFaceList l = SFaceList();
    for (int i = 0; i < n; ++i) l.faces[i] = SFaceRect{20 + (i % 5) * 120, 20 + (i / 5) * 200, 100, 120};
    l.count = count;
    return l;
}

// One row of the table: how to alter the default input, which functions to call on it, and what
// must hold after each call. The log text is matched as part of a line, and facesUsed is checked
// only for the call that takes a face list.
struct Case {
    const char* name;
    std::function<void(Input&)> setup;  // on a 640 x 480 noise frame
    std::vector<Call> calls;
    int expect;                  // result of every call
    const char* log;             // a line each call logs, or nullptr
    bool unchanged;              // frame (and mask) bytes left alone
    int facesUsed = -1;          // faces the engine kept, when >= 0
};

// The order matters where a frame is accepted: the calls of one case share the same Input, so a
// later call gets the pixels an earlier one has already processed.
const std::vector<Call> kAll = {kProcess, kWithFaces, kFacelist, kMask};
const std::vector<Call> kFrameCalls = {kProcess, kWithFaces};

// Replaces the buffers together with the descriptor, so the new sizes are backed by real memory.
// It also discards earlier changes to in.frame.
void resize(Input& in, int w, int h, int pitch, int rotation) { in.frame = exactFrame(w, h, pitch, pitch, rotation); }
// A 640 x 480 frame with its own luma and chroma pitches.
void pitches(Input& in, int pitch, int chromaPitch) { in.frame = exactFrame(640, 480, pitch, chromaPitch, 0); }

// Only the face-list call writes to out, and only the mask call uses in.mask.
int run(void* engine, Call call, Input& in, SFaceList& out) {
    switch (call) {
        case kProcess:
            return QRNFaceBeautyProcess(engine, &in.frame.info);
        case kWithFaces:
            // A null list is a case of its own: the engine then searches the frame itself instead
            // of taking the caller's rectangles.
            return QRNFaceBeautyProcessWithFaces(engine, &in.frame.info, in.passList ? &in.list : nullptr);
        case kFacelist:
            return QRNFaceBeautyGetFacelist(engine, &in.frame.info, &out);
        case kMask:
            return QRNFaceBeautyGetFaceMask(engine, &in.frame.info, &in.mask);
    }
    // No case expects -1, so a value without a branch above fails the comparison.
    return -1;
}

using Spoil = std::function<void(Input&)>;
// Changes only the descriptor and leaves the 640 x 480 buffers as they are, which suits values the
// engine must refuse before it reads a pixel. Sizes it accepts need resize() or pitches(). The
// parameter is a plain function pointer, so the lambdas passed in cannot capture anything.
Spoil info(void (*f)(_tag_utils_IMAGEINFO&)) {
    return [f](Input& in) { f(in.frame.info); };
}

}  // namespace

TEST(HostileInputTest, EveryCallAnswersAndLeavesTheFrameAsTheRulesSay) {
    // Several rows pin a limit from both sides. Heights must be even, so 16 x 130 is the next
    // valid size after 16 x 128, and the pair shows where the row limit begins. Likewise face
    // lists of 10 and 11 both end with 10 faces kept.
    const Case cases[] = {
        // Frames the foundation refuses: 1 and one line from each call.
        {"format 3", info([](_tag_utils_IMAGEINFO& i) { i.u32PixelFormat = 3; }), kAll, 1, "unsupported pixel format", true},
        {"format -1", info([](_tag_utils_IMAGEINFO& i) { i.u32PixelFormat = -1; }), kAll, 1, "unsupported pixel format", true},
        {"format INT_MIN", info([](_tag_utils_IMAGEINFO& i) { i.u32PixelFormat = INT_MIN; }), kAll, 1, "unsupported pixel format", true},
        {"rotation 45", info([](_tag_utils_IMAGEINFO& i) { i.u32Rotation = 45; }), kAll, 1, "rotation is not", true},
        {"rotation -90", info([](_tag_utils_IMAGEINFO& i) { i.u32Rotation = -90; }), kAll, 1, "rotation is not", true},
        {"rotation 450", info([](_tag_utils_IMAGEINFO& i) { i.u32Rotation = 450; }), kAll, 1, "rotation is not", true},
        {"null luma", info([](_tag_utils_IMAGEINFO& i) { i.pu8Plane[0] = nullptr; }), kAll, 1, "plane is NULL", true},
        {"null chroma", info([](_tag_utils_IMAGEINFO& i) { i.pu8Plane[1] = nullptr; }), kAll, 1, "plane is NULL", true},
        {"odd width", info([](_tag_utils_IMAGEINFO& i) { i.u32Width = 639; }), kAll, 1, "odd width or height", true},
        {"odd height", info([](_tag_utils_IMAGEINFO& i) { i.u32Height = 479; }), kAll, 1, "odd width or height", true},
        {"width 14", info([](_tag_utils_IMAGEINFO& i) { i.u32Width = 14; }), kAll, 1, "outside 16..32767", true},
        {"height 0", info([](_tag_utils_IMAGEINFO& i) { i.u32Height = 0; }), kAll, 1, "outside 16..32767", true},
        {"height -480", info([](_tag_utils_IMAGEINFO& i) { i.u32Height = -480; }), kAll, 1, "outside 16..32767", true},
        {"width 32768", info([](_tag_utils_IMAGEINFO& i) { i.u32Width = 32768; }), kAll, 1, "outside 16..32767", true},
        {"width INT_MAX", info([](_tag_utils_IMAGEINFO& i) { i.u32Width = INT_MAX; }), kAll, 1, "outside 16..32767", true},
        {"pitch below width", info([](_tag_utils_IMAGEINFO& i) { i.u32Pitch[0] = 638; }), kAll, 1, "pitch[0] smaller", true},
        {"pitch negative", info([](_tag_utils_IMAGEINFO& i) { i.u32Pitch[0] = -640; }), kAll, 1, "pitch[0] smaller", true},
        {"odd pitch", [](Input& in) { resize(in, 640, 480, 641, 0); }, kAll, 1, "pitch[0] odd or above 32767", true},
        {"pitch 32768", [](Input& in) { resize(in, 640, 16, 32768, 0); }, kAll, 1, "pitch[0] odd or above 32767", true},
        {"chroma pitch below width", info([](_tag_utils_IMAGEINFO& i) { i.u32Pitch[1] = 638; }), kAll, 1,
         "pitch[1] smaller than the width", true},
        {"chroma pitch negative", [](Input& in) { pitches(in, 640, -640); }, kAll, 1,
         "pitch[1] smaller than the width", true},
        {"chroma pitch 32768", info([](_tag_utils_IMAGEINFO& i) { i.u32Pitch[1] = 32768; }), kAll, 1,
         "pitch[1] smaller than the width or above 32767", true},
        // Each plane is read through its own pitch (each buffer is exactly
        // its own pitch times its rows): accepted.
        {"chroma pitch 640 under luma pitch 704", [](Input& in) { pitches(in, 704, 640); }, kAll, 0, "setSmallImg",
         false},
        {"chroma pitch 704 over luma pitch 640", [](Input& in) { pitches(in, 640, 704); }, kAll, 0, "setSmallImg",
         false},
        // Descriptors at the limits: accepted.
        {"16 x 16", [](Input& in) { resize(in, 16, 16, 16, 0); }, kAll, 0, "setSmallImg", false},
        {"16 x 16 rotation 270", [](Input& in) { resize(in, 16, 16, 16, 270); }, kFrameCalls, 0, "setSmallImg", false},
        {"pitch much larger than width", [](Input& in) { resize(in, 64, 48, 8192, 0); }, kAll, 0, "setSmallImg", false},
        {"chroma pitch 0 is the luma pitch", [](Input& in) { pitches(in, 640, 0); }, kAll, 0, "setSmallImg", false},
        {"chroma pitch 0 under a padded luma pitch", [](Input& in) { pitches(in, 704, 0); }, kAll, 0, "setSmallImg",
         false},
        {"chroma pitch equal to a padded luma pitch", [](Input& in) { pitches(in, 704, 704); }, kAll, 0,
         "setSmallImg", false},
        // Working images with no rows, or taller than any face search uses:
        // no detection, frame untouched, caller faces ignored.
        {"32766 x 16", [](Input& in) { resize(in, 32766, 16, 32766, 0); }, kAll, 0, "setSmallImg", true},
        {"16 x 32766 rotation 90", [](Input& in) { resize(in, 16, 32766, 16, 90); }, kAll, 0, "setSmallImg", true},
        {"16 x 32766", [](Input& in) { resize(in, 16, 32766, 16, 0); in.list = faces({{0, 0, 16, 16}}); }, kAll, 0,
         "taller than 3072 rows", true},
        {"32766 x 16 rotation 90", [](Input& in) { resize(in, 32766, 16, 32766, 90); in.list = faces({{0, 0, 16, 16}}); },
         kAll, 0, "taller than 3072 rows", true},
        {"16 x 130", [](Input& in) { resize(in, 16, 130, 16, 0); }, kFrameCalls, 0, "taller than 3072 rows", true},
        {"16 x 128, the tallest accepted", [](Input& in) { resize(in, 16, 128, 16, 0); }, kFrameCalls, 0,
         "degree=0", false},
        // Caller face lists.
        {"face list of 0", [](Input& in) { in.list = faces({}); }, {kWithFaces}, 0, "facenum=0", true, 0},
        {"face list of -1", [](Input& in) { in.list = faces({{100, 100, 200, 200}}, 0); in.list.count = -1; },
         {kWithFaces}, 0, "facenum=0", true, 0},
        {"face list of INT_MIN", [](Input& in) { in.list = faces({{100, 100, 200, 200}}); in.list.count = INT_MIN; },
         {kWithFaces}, 0, "facenum=0", true, 0},
        {"face list of 1", [](Input& in) { in.list = faces({{100, 100, 200, 200}}); }, {kWithFaces}, 0, "facenum=1",
         false, 1},
        {"face list of 10", [](Input& in) { in.list = manyFaces(10, 10); }, {kWithFaces}, 0, "facenum=10", false, 10},
        {"face list of 11", [](Input& in) { in.list = manyFaces(11, 11); }, {kWithFaces}, 0, "facenum=", false, 10},
        {"face list of 2^31-1", [](Input& in) { in.list = manyFaces(QRN_FACELIST_CAPACITY, INT_MAX); },
         {kWithFaces}, 0, "facenum=", false, 10},
        {"faces outside the frame, negative or huge", [](Input& in) { in.list = offFrameFaces(); }, {kWithFaces}, 0,
         "facenum=0", true, 0},
        {"null face list searches the frame", [](Input& in) { in.passList = false; }, {kWithFaces}, 0, "faceDetectV2 735",
         false},
        // Mask descriptors (the frame is fine).
        {"mask plane null", [](Input& in) { in.mask.pu8Plane[0] = nullptr; }, {kMask}, 1, "mask plane 0 is NULL", true},
        {"mask height 0", [](Input& in) { in.mask.u32Height = 0; }, {kMask}, 1, "mask height or pitch[0]", true},
        {"mask pitch 0", [](Input& in) { in.mask.u32Pitch[0] = 0; }, {kMask}, 1, "mask height or pitch[0]", true},
        {"mask pitch negative", [](Input& in) { in.mask.u32Pitch[0] = -64; }, {kMask}, 1, "mask height or pitch[0]",
         true},
        {"mask of odd size", [](Input& in) { in.mask.u32Width = in.mask.u32Pitch[0] = 63; in.mask.u32Height = 47; },
         {kMask}, 0, "faceDetectV2 735", true},
    };

    // One engine serves the whole table, so each case also shows that the calls before it left the
    // engine usable. Mode 1 handles a frame within the call, without waiting for the worker's
    // search.
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    CFaceBeautyEngine* e = engineOfHandle(engine.handle);
    // With all four levels at 100 the engine has effects to apply; at zero levels, an unchanged
    // frame would say little about whether it was skipped.
    tagFbFeaturesLevel all = tagFbFeaturesLevel();
    all.u32SmoothLevel = all.u32LightenLevel = all.u32SlendLevel = all.u32EnlargeEyeLevel = 100;
    ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &all), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new, valid input: noise frame, one face rectangle and a 64 x 48
        // grey mask. The setup then spoils only what the case is about.
        Input in;
        in.frame = exactFrame(640, 480, 640, 640, 0);
        in.list = faces({{100, 100, 200, 200}});
        in.mask.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
        in.mask.u32Width = in.mask.u32Pitch[0] = 64;
        in.mask.u32Height = 48;
        // Set before the setup runs, so that a case can replace the pointer with null.
        in.mask.pu8Plane[0] = in.maskPixels.data();
        c.setup(in);
        for (Call call : c.calls) {
            SCOPED_TRACE(call);
            // Taken again before each call, since an earlier call of the same case may have
            // changed the frame. The comparison therefore covers this call alone.
            const std::vector<uint8_t> luma = in.frame.luma, chroma = in.frame.chroma, mask = in.maskPixels;
            SFaceList out = SFaceList();
            // A count no search here should give: it must survive a refused call, and an accepted
            // face-list call must replace it.
            out.count = 55;
            // A new capture for each call keeps the line count below free of earlier calls'
            // output.
            LogCapture log;
            // Plants three one-pixel faces in the engine, as if left from an earlier frame. A case
            // that expects 0 faces then proves that the call cleared them, and one that expects 1
            // or 10 that it replaced them.
            e->m_vecFaces.assign(3, cv::Rect(1, 1, 1, 1));
            EXPECT_EQ(run(engine.handle, call, in, out), c.expect);
            if (c.log != nullptr) {
                EXPECT_TRUE(log.contains(c.log));
            }
            // In this table 1 means refused: exactly one line is logged and the caller's face list
            // is not written.
            if (c.expect == 1) {
                EXPECT_EQ(log.lines().size(), 1u);
                EXPECT_EQ(out.count, 55);
            }
            // The whole vectors are compared, padding included, and they stay readable even where
            // the case set a plane pointer to null.
            if (c.unchanged) {
                EXPECT_TRUE(in.frame.luma == luma);
                EXPECT_TRUE(in.frame.chroma == chroma);
                EXPECT_TRUE(in.maskPixels == mask);
            }
            if (c.facesUsed >= 0 && call == kWithFaces) {
                EXPECT_EQ((int)e->m_vecFaces.size(), c.facesUsed);
            }
            // The frames are noise, in which a cascade may still report a chance match, so a small
            // range is accepted rather than exactly 0. The upper bound also rules out the 55 set
            // above.
            if (call == kFacelist && c.expect == 0) {
                EXPECT_TRUE(out.count >= 0 && out.count <= 2);
            }
        }
    }
}

// Cascade files OpenCV cannot load: Init answers 2 and leaves the variable.
TEST(HostileInputTest, UnusableCascadeFilesFailInitWithTwo) {
    // The process id keeps test processes running at the same time out of each other's directory.
    // mkdir fails on an existing one, so the files below start from an empty directory.
    const std::string dir = testing::TempDir() + "qrn_hostile_cascades_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::ifstream real(defaultCascade(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
    // Guards the cases built from this text: had the real cascade not been read, the shortened
    // files would be empty too and would repeat the empty.xml case.
    ASSERT_GT(text.size(), 1000u);
    struct File {
        const char* name;
        std::string content;
    };
    const File files[] = {
        {"truncated.xml", text.substr(0, text.size() / 2)},
        {"cut_after_header.xml", text.substr(0, 200)},
        {"not_xml.xml", std::string("\x89PNG\r\n\x1a\n this is not a cascade", 31)},
        {"empty.xml", ""},
        {"other_xml.xml", "<?xml version=\"1.0\"?>\n<opencv_storage><x>1</x></opencv_storage>\n"},
    };
    std::vector<std::string> paths;
    for (const File& f : files) {
        paths.push_back(dir + "/" + f.name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Init opens the file.
        std::ofstream(paths.back(), std::ios::binary) << f.content;
    }
    paths.push_back(dir);                    // a directory
    paths.push_back(dir + "/missing.xml");   // no such file
    for (const std::string& path : paths) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(path + " mode " + std::to_string(mode));
            LogCapture log;
            // A recognisable non-null value, never dereferenced: it shows whether a failed Init
            // stores anything, even null, in the caller's variable.
            void* handle = reinterpret_cast<void*>(0x5678);
            EXPECT_EQ(QRNFaceBeautyInit(&handle, mode, path.c_str()), 2);
            EXPECT_EQ(handle, reinterpret_cast<void*>(0x5678));
            // The first line names the path that failed and the second comes from the exported
            // function; each must appear exactly once.
            EXPECT_EQ(log.count("Init 1149 load model failed " + path), 1);
            EXPECT_EQ(log.count("QRNFaceBeautyInit 63 init failed"), 1);
        }
    }
    // The list also holds the directory and the missing file. unlink fails on those two and the
    // result is ignored; rmdir then removes the emptied directory.
    for (const std::string& p : paths) unlink(p.c_str());
    rmdir(dir.c_str());
}

// The mask call on a real face writes a mask of any size, odd ones included,
// only inside the caller's bytes.
TEST(HostileInputTest, MaskOfAnySizeOnARealFace) {
    REQUIRE_TESTDATA();
    EngineHandle engine(1);
    ASSERT_TRUE(engine.ok());
    ExactFrame frame = photoFrame();
    for (int w : {1, 17, 63, 640}) {
        for (int h : {1, 31, 480}) {
            // The buffer holds exactly w * h bytes and the pitch equals the width, so there is no
            // slack at the end: a write past the last row leaves the allocation, where the
            // sanitizer build reports it.
            std::vector<uint8_t> mask((size_t)w * h, 0);
            _tag_utils_IMAGEINFO m = _tag_utils_IMAGEINFO();
            m.u32PixelFormat = QRN_UTILS_FORMAT_GRAY;
            m.u32Width = m.u32Pitch[0] = w;
            m.u32Height = h;
            m.pu8Plane[0] = mask.data();
            // Here the 1 is the number of faces found, not the refusal code the table above
            // expects. A valid mask call on a frame without faces returns 0, as the table's
            // odd-sized mask case shows.
            EXPECT_EQ(QRNFaceBeautyGetFaceMask(engine.handle, &frame.info, &m), 1) << w << "x" << h;  // one face
        }
    }
}

// A chroma pitch of its own on a real face, where every stage would run: in
// either mode each frame call accepts the frame, the face list is the packed
// frame's and the padding stays as it was; a still gives the packed frame's
// bytes (preview frames wait for the worker's search, which these few calls
// need not see); a chroma pitch of 0 is processed as pitch 0.
TEST(HostileInputTest, ChromaPitchOfItsOwnIsProcessedInBothModes) {
    REQUIRE_TESTDATA();
    tagFbFeaturesLevel all = tagFbFeaturesLevel();
    all.u32SmoothLevel = all.u32LightenLevel = all.u32SlendLevel = all.u32EnlargeEyeLevel = 100;
    for (int mode : {0, 1}) {
        EngineHandle engine(mode);
        ASSERT_TRUE(engine.ok());
        ASSERT_EQ(QRNFaceBeautySetLevel(engine.handle, &all), 0);
        CFaceBeautyEngine* e = engineOfHandle(engine.handle);
        // Gives the worker thread up to 5000 waits of about 1 ms, roughly five seconds, to start.
        // Running out of time does not fail the test; it simply goes on.
        for (int i = 0; i < 5000 && !EngineProbe(*e).workerStarted(); ++i) usleep(1000);
        ExactFrame packed = photoFrame();
        const int w = packed.info.u32Width, h = packed.info.u32Height;
        SFaceList packedList = SFaceList();
        // The reference face list is taken before the frame is processed, because processing
        // rewrites the pixels in place and a search afterwards would see a different image.
        ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &packed.info, &packedList), 0);
        ASSERT_EQ(packedList.count, 1);
        if (mode == 1) {
            // Turns packed into the expected result for stills. In mode 0 it stays the unprocessed
            // photo, which is why its bytes are not compared there.
            ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &packed.info), 0);
        }
        // One plane is padded and the other is not, each way round. Stepping through chroma with
        // the luma pitch would then put every row after the first 64 bytes further off.
        const struct {
            int pitch, chromaPitch;
        } accepted[] = {{w + 64, w}, {w, w + 64}};
        for (const auto& p : accepted) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " pitches " << p.pitch << ", " << p.chromaPitch);
            ExactFrame frame = photoFrame(p.pitch, p.chromaPitch);
            // Only the vectors of this copy are used below; its info still points at the planes of
            // frame, which the calls change.
            const ExactFrame before = frame;
            SFaceList list = SFaceList();
            ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &list), 0);
            ASSERT_EQ(list.count, 1);
            // Padding must not influence the search, so the rectangle has to match the packed
            // frame's exactly, not just roughly.
            EXPECT_EQ(list.faces[0].x, packedList.faces[0].x);
            EXPECT_EQ(list.faces[0].y, packedList.faces[0].y);
            EXPECT_EQ(list.faces[0].width, packedList.faces[0].width);
            EXPECT_EQ(list.faces[0].height, packedList.faces[0].height);
            // Preview frames find the face through the worker a few frames on.
            for (int k = 0; k < (mode == 1 ? 1 : 6); ++k) ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
            const int chromaRow = p.chromaPitch > 0 ? p.chromaPitch : p.pitch;
            // The results are gathered over all bytes and checked once after the loops, so a wrong
            // frame gives one failure per property instead of one per byte.
            bool paddingKept = true, changed = false, asPacked = true;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < p.pitch; ++x) {
                    // Rows start a pitch apart, and columns from w on are padding. For a width of
                    // 640 and a pitch of 704, column 650 of row 1 is byte 1354 and must keep its
                    // old value, while column 10 of that row is compared with byte 650 of the
                    // packed frame.
                    const size_t at = (size_t)y * p.pitch + x;
                    if (x >= w) {
                        paddingKept &= frame.luma[at] == before.luma[at];
                    } else {
                        changed |= frame.luma[at] != before.luma[at];
                        asPacked &= frame.luma[at] == packed.luma[(size_t)y * w + x];
                    }
                }
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < chromaRow; ++x) {
                    const size_t at = (size_t)y * chromaRow + x;
                    // An NV21 chroma row holds w / 2 interleaved pairs, hence w bytes of picture,
                    // so the same column limit applies as for luma.
                    if (x >= w) {
                        paddingKept &= frame.chroma[at] == before.chroma[at];
                    } else {
                        asPacked &= frame.chroma[at] == packed.chroma[(size_t)y * w + x];
                    }
                }
            EXPECT_TRUE(paddingKept);
            // In mode 0 the outcome depends on when the worker finishes its search, so only the
            // return codes, the face list and the padding are checked there.
            if (mode == 1) {
                EXPECT_TRUE(changed);
                EXPECT_TRUE(asPacked);
            }
        }
        // Chroma pitch 0 under a padded luma pitch: the face is found.
        ExactFrame frame = photoFrame(w + 64, 0);
        SFaceList list = SFaceList();
        ASSERT_EQ(QRNFaceBeautyGetFacelist(engine.handle, &frame.info, &list), 0);
        EXPECT_EQ(list.count, 1);
        // Both modes run six calls on the same frame, so each one starts from the previous result;
        // only the return code matters here.
        for (int k = 0; k < 6; ++k) ASSERT_EQ(QRNFaceBeautyProcess(engine.handle, &frame.info), 0);
    }
}
