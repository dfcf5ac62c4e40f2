// One engine for a run of the tool: created with the run's mode, cascade and
// levels, frame calls timed and written to the --stats file.
#ifndef QRNBEAUTY_ENGINE_SESSION_H
#define QRNBEAUTY_ENGINE_SESSION_H

#include <stdio.h>

#include <string>

#include "cli_options.h"
#include "frame_io.h"
#include "qrn_facebeauty.h"

struct EngineSession {
    void* handle = nullptr;
    FILE* stats = nullptr;  // --stats, one JSON line per frame call
    int frameIndex = 0;

    EngineSession() = default;
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
    ~EngineSession();

    // Creates the engine (preview or capture) and opens the stats file.
    bool open(const CliOptions& opts, const std::string& cascadePath, bool preview, std::string& error);
    // One frame call, with the caller's faces when faces is not null.
    int process(OwnedFrame& frame, SFaceList* faces);
    // Closes the stats file; false when it could not be written.
    bool closeStats(const std::string& path, std::string& error);
};

#endif
