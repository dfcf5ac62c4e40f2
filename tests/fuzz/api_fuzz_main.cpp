// The fuzz target without libFuzzer: replays the inputs named on the command
// line (files, or folders of files), or writes the seed corpus.
//   api_fuzz_replay CORPUS_DIR...        replay every input
//   api_fuzz_replay --write-seeds DIR    write the seed inputs into DIR
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Builds an input in the reader's byte order.
struct Seed {
    std::vector<uint8_t> b;
    Seed& u8(int v) {
        b.push_back((uint8_t)v);
        return *this;
    }
    Seed& u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Seed& i32(int64_t v) { return u16((int)(v & 0xFFFF)).u16((int)((v >> 16) & 0xFFFF)); }
    // A frame: format, size (w, h in 16 + 2k form), pitch mode, rotation
    // index, content (bit 0 photo, bits 1.. which), noise, seed.
    Seed& frame(int fmt, int w, int h, int pitchMode, int rot, int content, int noise) {
        return u8(fmt).u8(0).u16((w - 16) / 2).u16((h - 16) / 2).u8(pitchMode).u8(rot).u8(content).u8(noise).i32(12345);
    }
    Seed& edgeFrame(int sizeIndex, int rot) { return u8(1).u8(200 + sizeIndex).u8(0).u8(rot).u8(0).u8(0).i32(7); }
    Seed& levels(int smooth, int lighten, int slend, int eye) {
        u8(smooth).u8(lighten).u8(0).u8(slend).u8(eye);
        for (int i = 0; i < 5; ++i) i32(0);
        return u8(0);
    }
};

std::vector<std::pair<std::string, Seed>> seeds() {
    std::vector<std::pair<std::string, Seed>> s;
    // Capture engine, all effects, a real face at each rotation.
    for (int rot = 0; rot < 4; ++rot) {
        Seed x;
        x.u8(1 << 1).u8(0).levels(100, 100, 100, 100).u8(2).frame(1, 640, 480, 0, rot, 1, 0);
        s.push_back({"capture_photo_rot" + std::to_string(rot * 90), x});
    }
    // Preview engine: a short stream of a photo frame, NV12, with noise.
    {
        Seed x;
        x.u8(0).u8(0).levels(80, 60, 70, 90);
        for (int i = 0; i < 6; ++i) x.u8(7).frame(2, 480, 640, 0, 1, 3, 20);
        s.push_back({"preview_stream_nv12", x});
    }
    // Two engines (preview and capture): face list round trip, then mask.
    {
        Seed x;
        x.u8(1 | (0 << 1) | (1 << 2)).u8(0x80).levels(100, 100, 100, 100);
        x.u8(0x84).frame(1, 720, 480, 0, 0, 3, 0);                   // face list on engine 1
        x.u8(0x83).frame(1, 720, 480, 0, 0, 3, 0).u8(254);          // processed with it
        x.u8(0x85).frame(1, 720, 480, 0, 0, 3, 0).u8(0).u8(99).u8(63);  // 100 x 64 mask, pitch 100
        x.u8(0x03).frame(0, 720, 480, 2, 2, 5, 10).u8(255);          // engine 0, null list
        s.push_back({"two_engines_list_mask", x});
    }
    // Caller face lists: 11 faces, 2^31-1 count, rectangles anywhere.
    {
        Seed x;
        x.u8(2).u8(0).levels(100, 100, 100, 100).u8(3).frame(1, 640, 480, 0, 0, 1, 0).u8(4);
        for (int i = 0; i < 11; ++i) x.u8(0).u8(20 * i).u8(10 * i).u8(60).u8(80);
        x.u8(3).frame(1, 640, 480, 0, 3, 1, 0).u8(6);
        for (int i = 0; i < 4; ++i) x.u8(200).i32(0x7fffffff - i).i32(-5).i32(0x40000000).i32(-0x7fffffff);
        s.push_back({"caller_face_lists", x});
    }
    // Frames at and beyond the limits, bad formats and rotations.
    {
        Seed x;
        x.u8(2).u8(0).levels(100, 100, 100, 100);
        x.u8(2).edgeFrame(0, 1).u8(2).edgeFrame(1, 0).u8(2).edgeFrame(2, 0).u8(2).edgeFrame(1, 1);
        x.u8(2).edgeFrame(3, 0).u8(2).edgeFrame(4, 0).u8(2).edgeFrame(11, 0);
        x.u8(2).u8(245).u8(7).u8(0).u16(100).u16(100).u8(0).u8(241).i32(45).u8(0).u8(0).i32(1);
        s.push_back({"edge_frames", x});
    }
    // Levels beyond 100, null levels, restart in an unknown mode and back.
    {
        Seed x;
        x.u8(2).u8(0).u8(250).i32(0x80000000LL).u8(250).i32(101).u8(0).u8(250).i32(-1).u8(50);
        for (int i = 0; i < 5; ++i) x.i32(i);
        x.u8(0x1F).u8(1).u8(6).u8(241).i32(7).u8(2).frame(1, 64, 48, 0, 0, 0, 0).u8(6).u8(1);
        x.u8(2).frame(1, 640, 480, 0, 0, 1, 0);
        s.push_back({"levels_and_restart", x});
    }
    return s;
}

bool isDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int replay(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--write-seeds") == 0) {
        for (const auto& s : seeds()) {
            std::ofstream(std::string(argv[2]) + "/" + s.first, std::ios::binary)
                .write((const char*)s.second.b.data(), (std::streamsize)s.second.b.size());
        }
        return 0;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!isDir(arg)) {
            inputs += replay(arg);
            continue;
        }
        DIR* d = opendir(arg.c_str());
        std::vector<std::string> names;
        while (dirent* e = d ? readdir(d) : nullptr)
            if (e->d_name[0] != '.') names.push_back(arg + "/" + e->d_name);
        if (d) closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) inputs += replay(n);
    }
    printf("replayed %d inputs, no finding\n", inputs);
    return 0;
}
