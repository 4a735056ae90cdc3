#pragma once

#include <QUrl>

namespace zorva {

// The call screen's one sound player (ring-back, reconnect and interruption beeps). A finished
// sound stops and can be started again. Any call may throw; callers ignore the failure.
class CallTonePlayer {
public:
    virtual ~CallTonePlayer() = default;
    // Plays `source` once from its start at `volume` (0 to 1), cutting a sound still playing.
    virtual void play(const QUrl& source, double volume) = 0;
    virtual void stop() = 0;
};

}  // namespace zorva
