// Seed inputs of the interface fuzz target (api_fuzz.cpp), written by its
// replay binary: api_fuzz_replay --write-seeds DIR.
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_input.h"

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
    // A frame: format, size (w, h in 16 + 2k form; small frames up to
    // 160 x 120 have a size mode of their own), pitch mode, chroma pitch
    // mode, rotation index, content (bit 0 photo, bits 1.. which), noise,
    // seed.
    Seed& frame(int fmt, int w, int h, int pitchMode, int rot, int content, int noise, int pitch1Mode = 0) {
        const bool small = w <= 160 && h <= 120;
        return u8(fmt).u8(small ? 0 : 180).u16((w - 16) / 2).u16((h - 16) / 2).u8(pitchMode).u8(pitch1Mode).u8(rot)
            .u8(content).u8(noise).i32(12345);
    }
    Seed& edgeFrame(int sizeIndex, int rot) {
        return u8(1).u8(200 + sizeIndex).u8(0).u8(0).u8(rot).u8(0).u8(0).i32(7);
    }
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
        x.u8(2).u8(245).u8(7).u8(0).u16(100).u16(100).u8(0).u8(0).u8(241).i32(45).u8(0).u8(0).i32(1);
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
    // Small frames (where a search is cheap): a photo at each rotation on a
    // capture and a preview engine, NV12 and NV21.
    for (int rot = 0; rot < 4; ++rot) {
        Seed x;
        x.u8(1 | (1 << 2)).u8(0).levels(100, 100, 100, 100).u8(2).frame(1 + (rot & 1), 160, 120, 0, rot, 1, 0);
        x.u8(0x87).frame(1, 120, 160, 1, rot, 3, 8).u8(0x84).frame(2, 160, 120, 0, rot, 5, 0);
        s.push_back({"small_photo_rot" + std::to_string(rot * 90), x});
    }
    // The chroma plane in a buffer of its own pitch: larger than pitch 0,
    // 0 (meaning pitch 0), and packed (the width) under a padded luma plane.
    {
        Seed x;
        x.u8(2).u8(0).levels(100, 100, 100, 100);
        x.u8(2).frame(1, 160, 120, 0, 0, 1, 0, 4).u8(2).frame(1, 160, 120, 3, 1, 1, 0, 0);
        x.u8(2).frame(2, 96, 64, 2, 0, 1, 0, 2);
        s.push_back({"chroma_pitch_larger", x});
    }
    {
        Seed x;
        x.u8(2).u8(0).levels(100, 100, 100, 100).u8(2).frame(1, 640, 480, 7, 0, 1, 0, 5);
        s.push_back({"chroma_pitch_packed_under_padded_luma", x});
    }
    // Harness faults found before: a width near INT_MAX whose padded pitch
    // wraps as the descriptor's uint32 field would, and a frame the engine
    // accepts whose planes are too large for an input (not handed over).
    {
        Seed x;
        x.u8(2).u8(0).levels(100, 100, 100, 100);
        x.u8(2).u8(1).u8(250).i32(0x7ffffffb).i32(100).u8(3).u8(0).u8(0).u8(0).u8(0).i32(5);
        x.u8(2).u8(1).u8(250).i32(0x7ffffffe).i32(0x7ffffffe).u8(250).u8(0).u8(0).u8(0).u8(0).i32(6);
        s.push_back({"pitch_padding_past_int_max", x});
    }
    {
        Seed x;
        x.u8(3).u8(0).levels(100, 100, 100, 100);
        x.u8(2).u8(1).u8(250).i32(32766).i32(32766).u8(0).u8(0).u8(0).u8(0).u8(0).i32(7);
        x.u8(0x84).u8(1).u8(250).i32(32766).i32(20000).u8(0).u8(0).u8(0).u8(0).u8(0).i32(8);
        s.push_back({"accepted_frame_too_large_for_input", x});
    }
    // Engines started and torn down inside the input, in both modes.
    {
        Seed x;
        x.u8(1 | (1 << 1)).u8(0).levels(60, 60, 60, 60).u8(2).frame(1, 120, 96, 0, 0, 1, 0);
        x.u8(6).u8(1).u8(0).levels(60, 60, 60, 60).u8(2).frame(1, 120, 96, 0, 0, 1, 0);
        x.u8(0x86).u8(0).u8(0x80).levels(60, 60, 60, 60).u8(0x87).frame(1, 120, 96, 0, 0, 1, 0);
        s.push_back({"engines_inside_input", x});
    }
    return s;
}

}  // namespace

FuzzSeeds fuzzSeeds() {
    FuzzSeeds out;
    for (auto& s : seeds()) out.push_back({s.first, s.second.b});
    return out;
}
