// Progress of a video run on stderr: a bar redrawn in place when stderr is a
// terminal, one closing line otherwise.
#ifndef QRNBEAUTY_PROGRESS_H
#define QRNBEAUTY_PROGRESS_H

#include <stdio.h>

#include <chrono>
#include <string>

struct Progress {
    FILE* out = stderr;
    bool terminal = false;
    int total = 0;  // frames expected; 0 unknown
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;

    Progress(int totalFrames, bool isTerminal);
    // After each frame: redraws the bar at most ten times a second.
    void update(int done);
    // Last bar state and a newline on a terminal; the closing line always.
    void finish(int done, const std::string& what);

    // "[####....]  120/275 frames  24.3 fps  0:06 left", for done frames
    // after seconds.
    std::string bar(int done, double seconds) const;
};

#endif
