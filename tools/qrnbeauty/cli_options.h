// Command-line options of qrnbeauty.
#ifndef QRNBEAUTY_CLI_OPTIONS_H
#define QRNBEAUTY_CLI_OPTIONS_H

#include <string>

struct CliOptions {
    std::string input;
    std::string output;          // empty: nothing written
    std::string compare;         // before/after image or video
    std::string cascade;         // as given; empty: the default cascade
    std::string format = "nv21";  // nv21 | nv12
    std::string mode;            // capture | preview; empty: capture for photos, preview for video
    int rotation = 0;
    int smooth = 0, lighten = 0, slim = 0, eyes = 0;
    bool log = false;
    bool faces = false;          // print the faces used as JSON
    std::string facesIn;         // process with the faces of this JSON file
    std::string drawFaces;       // photo with the face boxes drawn
    bool landmarks = false;      // print the faces used with their 68 points as JSON
    std::string landmarksFile;   // ... into this file instead (a video: one line per frame)
    std::string drawLandmarks;   // photo with the landmarks drawn
    std::string mask;            // the engine's face mask as a grey image
    int maskWidth = 0, maskHeight = 0;  // 0: the photo's size
    std::string drawMask;        // photo with the mask laid over it
    std::string stats;           // one JSON line per frame call
    int frames = 0;              // video: at most this many frames; 0 all
    bool pace = false;           // video: frames handed over at the video's frame rate
    bool help = false;
    bool version = false;
    bool writesNothing = false;  // refused: no OUTPUT and nothing else asked for
};

// Parses argv into opts. Returns true on success; otherwise error holds a
// one-line message.
bool parseCli(int argc, char** argv, CliOptions& opts, std::string& error);

// The --help text; defaultCascade is the full path shown for --cascade.
std::string cliUsage(const std::string& defaultCascade);
// Its first lines, the command forms.
std::string cliSynopsis();

#endif
