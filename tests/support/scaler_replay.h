// Record and replay of libyuv's scalers (ScalePlane, I420Scale) for the
// cross-architecture output test.
//
// libyuv's linear filter rounds differently on x86-64 and aarch64 (in its
// SIMD rows and in the portable rows it picks to match them), so the
// working image and the small colour image differ by one grey level here
// and there between the two. A native run records every scaler result,
// keyed by the call's sizes, filter and source bytes; a cross run replays
// them, so everything the engine computes after the scaler is compared on
// equal inputs. The test executables are linked with --wrap for both
// functions; without a mode set the calls pass straight through.
#ifndef QRN_TEST_SCALER_REPLAY_H
#define QRN_TEST_SCALER_REPLAY_H

#include <string>

namespace scaler_replay {

enum class Mode { kPass, kRecord, kReplay };

void setMode(Mode mode);
void clear();
bool save(const std::string& path);
bool load(const std::string& path);

struct Counts {
    int calls = 0;     // scaler calls while recording or replaying
    int replayed = 0;  // replayed calls: a recorded result was found
    int differed = 0;  // replayed calls whose own result had other bytes
};
Counts counts();

}  // namespace scaler_replay

#endif
