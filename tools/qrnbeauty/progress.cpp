/*
 * Works out frame rate, share done and time left from a frame count and the time since
 * construction. update and finish both format through bar, which changes no state; only the time
 * of the last redraw is carried from call to call. Without a terminal, update writes nothing.
 */
#include "progress.h"

#include <algorithm>

namespace {

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Rounds to the nearest second, so 59.6 gives 1:00; hours stay in the minutes, so 3725 gives
// 62:05.
std::string minutesSeconds(double seconds) {
    const long s = (long)(seconds + 0.5);
    char buf[32];
    snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

}  // namespace

Progress::Progress(int totalFrames, bool isTerminal)
    : terminal(isTerminal), total(std::max(0, totalFrames)), start(std::chrono::steady_clock::now()), lastDrawn() {}

std::string Progress::bar(int done, double seconds) const {
    const double fps = seconds > 0 ? done / seconds : 0;
    char tail[96];
    if (total > 0) {
        const int width = 30;
        // Frames beyond the expected total raise it: 276 of 275 shows as 276/276, and the time
        // left cannot go negative.
        const int all = std::max(total, done);
        // Multiplied as long long, since 30 * done could overflow an int; 120 of 275 gives 3600 /
        // 275 = 13 marks.
        const int filled = std::min(width, (int)((long long)width * done / all));
        std::string line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
        const double left = fps > 0 ? (all - done) / fps : 0;
        snprintf(tail, sizeof tail, "%d/%d frames  %.1f fps  %s left", done, all, fps,
                 fps > 0 ? minutesSeconds(left).c_str() : "?:??");
        return line + tail;
    }
    snprintf(tail, sizeof tail, "%d frames  %.1f fps  %s", done, fps, minutesSeconds(seconds).c_str());
    return tail;
}

void Progress::update(int done) {
    if (!terminal) return;
    const auto now = std::chrono::steady_clock::now();
    if (done > 1 && now - lastDrawn < std::chrono::milliseconds(100)) return;
    lastDrawn = now;
    // The escape sequence clears to the end of the line, or a shorter text would leave the tail of
    // a longer one behind.
    fprintf(out, "\r%s\033[K", bar(done, secondsSince(start)).c_str());
    fflush(out);
}

void Progress::finish(int done, const std::string& what) {
    const double seconds = secondsSince(start);
    if (terminal) fprintf(out, "\r%s\033[K\n", bar(done, seconds).c_str());
    fprintf(out, "qrnbeauty: %d frames in %.1f s (%.1f fps)%s\n", done, seconds, seconds > 0 ? done / seconds : 0.0,
            what.c_str());
    fflush(out);
}
