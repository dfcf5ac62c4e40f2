// Fuzz target: the command-line tool's JSON face-list parser on any text.
// It either gives a list (0..capacity faces, each at least 1 x 1) that the
// tool's own writer turns into JSON it reads back as the same list, or one
// line of error and no list.
#include <stdint.h>

#include <string>

#include "fuzz_input.h"
#include "qrnbeauty/face_list_json.h"

// Uses the whole input as the JSON text, with no header bytes, so a corpus file is simply a JSON
// document. A refused text ends after the checks on its error. An accepted one has its count and
// face sizes checked, is written out again under the parsed size and rotation, and is parsed a
// second time for comparison with the first result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text((const char*)data, size);
    FaceListFile file;
    std::string error;
    if (!parseFaceListJson(text, file, error)) {
        fuzzCheck(!error.empty(), "a refused list says why");
        fuzzCheck(error.find('\n') == std::string::npos && error.find('\r') == std::string::npos,
                  "the reason is one line");
        return 0;
    }
    fuzzCheck(error.empty(), "an accepted list has no error");
    // Comes before the loops below, which use this count to index the faces.
    fuzzCheck(file.list.count >= 0 && file.list.count <= QRN_FACELIST_CAPACITY, "face count within the capacity");
    for (int i = 0; i < file.list.count; ++i)
        fuzzCheck(file.list.faces[i].width >= 1 && file.list.faces[i].height >= 1, "faces at least 1 x 1");

    _tag_utils_IMAGEINFO frame = _tag_utils_IMAGEINFO();
    frame.u32Width = file.width;
    frame.u32Height = file.height;
    frame.u32Rotation = file.rotation;
    // Fresh objects, so values left from the first parse cannot pass for values read back.
    FaceListFile again;
    std::string error2;
    fuzzCheck(parseFaceListJson(faceListJson(frame, file.list), again, error2), "written list reads back");
    // The loop below runs to the first list's count but indexes both lists, so the counts have to
    // agree first.
    fuzzCheck(again.list.count == file.list.count, "read back with its count");
    for (int i = 0; i < file.list.count; ++i) {
        const SFaceRect &a = file.list.faces[i], &b = again.list.faces[i];
        fuzzCheck(a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height, "read back face by face");
    }
    return 0;
}

FuzzSeeds fuzzSeeds() {
    FuzzSeeds s;
    auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    s.push_back({"two_faces", text("{\"width\":1280,\"height\":720,\"rotation\":90,\"faces\":[{\"x\":10,\"y\":20,\"w\":"
                                   "100,\"h\":120},{\"x\":-5,\"y\":0,\"w\":1,\"h\":1}]}\n")});
    s.push_back({"no_faces", text("{\"faces\":[]}")});
    // The doubled backslashes leave JSON escapes in the text, for the parser to decode. Unknown
    // keys appear both inside a face and beside the array.
    s.push_back({"nested_and_escaped", text("{\"faces\":[{\"x\":1,\"y\":2,\"w\":3,\"h\":4,\"note\":\"a\\u00e9\\n\","
                                            "\"more\":[[[1.5e3,true,null]]]}],\"extra\":{\"a\":{}}}")});
    std::string eleven = "{\"faces\":[";
    // The comma goes before entries 1 to 10, so none trails the last.
    for (int i = 0; i < 11; ++i) eleven += std::string(i ? "," : "") + "{\"x\":0,\"y\":0,\"w\":1,\"h\":1}";
    s.push_back({"eleven_faces", text(eleven + "]}")});
    // The int32 extremes: here x + w would be 4294967294, which does not fit in an int32.
    s.push_back({"limits", text("{\"width\":2147483647,\"height\":-2147483648,\"faces\":[{\"x\":2147483647,\"y\":-0,"
                                "\"w\":2147483647,\"h\":1}]}")});
    // The array is closed but the outer object is not.
    s.push_back({"malformed", text("{\"faces\":[{\"x\":1,\"y\":2,\"w\":3,\"h\":4}]")});
    return s;
}
