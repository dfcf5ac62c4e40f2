/*
 * Carries one engine handle from creation to release. open starts it in preview or capture mode
 * and sets the four levels, each process call then times one frame and adds a line to the stats
 * file, and closeStats reports write errors on that file. The destructor frees whatever is still
 * held, so a failed open needs no cleanup by the caller.
 */
#include "engine_session.h"

#include <errno.h>
#include <string.h>

#include <chrono>

#include "engine_faces.h"

EngineSession::~EngineSession() {
    if (stats) fclose(stats);
    if (handle) QRNFaceBeautyUninit(&handle);
}

bool EngineSession::open(const CliOptions& opts, const std::string& cascadePath, bool preview, std::string& error) {
    if (!opts.stats.empty()) {
        stats = fopen(opts.stats.c_str(), "w");
        if (!stats) {
            error = "cannot write '" + opts.stats + "': " + strerror(errno);
            return false;
        }
    }
    if (QRNFaceBeautyInit(&handle, preview ? 0 : 1, cascadePath.c_str()) != 0) {
        // Cleared so that the destructor does not uninit after a failed init.
        handle = nullptr;
        error = "cannot load cascade '" + cascadePath + "' (not a cascade classifier file OpenCV loads)";
        return false;
    }
    tagFbFeaturesLevel level = tagFbFeaturesLevel();
    level.u32SmoothLevel = (uint32_t)opts.smooth;
    level.u32LightenLevel = (uint32_t)opts.lighten;
    level.u32SlendLevel = (uint32_t)opts.slim;
    level.u32EnlargeEyeLevel = (uint32_t)opts.eyes;
    QRNFaceBeautySetLevel(handle, &level);
    return true;
}

int EngineSession::process(OwnedFrame& frame, SFaceList* faces) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = faces ? QRNFaceBeautyProcessWithFaces(handle, &frame.info, faces)
                         : QRNFaceBeautyProcess(handle, &frame.info);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The time was taken above, so looking up the faces and writing the line do not count in ms.
    if (stats)
        fprintf(stats, "{\"frame\":%d,\"faces\":%d,\"ms\":%.3f}\n", frameIndex, processedFaceCount(handle), ms);
    ++frameIndex;
    return rc;
}

bool EngineSession::closeStats(const std::string& path, std::string& error) {
    if (!stats) return true;
    const bool ok = !ferror(stats) && fclose(stats) == 0;
    // Keeps the destructor from closing the file again.
    stats = nullptr;
    if (!ok) error = "cannot write '" + path + "': " + strerror(errno);
    return ok;
}
