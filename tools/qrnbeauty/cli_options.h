// Command-line options of qrnbeauty.
#ifndef QRNBEAUTY_CLI_OPTIONS_H
#define QRNBEAUTY_CLI_OPTIONS_H

#include <string>

struct CliOptions {
    std::string input;
    std::string output;          // empty: nothing written
    std::string compare;         // before/after image
    std::string cascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
    std::string format = "nv21";  // nv21 | nv12
    int rotation = 0;
    int smooth = 0, lighten = 0, slim = 0, eyes = 0;
    bool log = false;
    bool faces = false;          // print the face list as JSON
    std::string facesIn;         // process with the faces of this JSON file
    std::string drawFaces;       // photo with the face boxes drawn
    bool landmarks = false;      // print faces with their 68 points as JSON
    std::string drawLandmarks;   // photo with the landmarks drawn
    bool help = false;
};

// Parses argv into opts. Returns true on success; otherwise error holds a
// one-line message.
bool parseCli(int argc, char** argv, CliOptions& opts, std::string& error);

const char* cliUsage();

#endif
