#pragma once

#include "app/features/calls/domain/incoming_call_ring.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace zorva {

class CallTonePlayer;
class Clock;
class ClockTimer;

// Rings on the default sound output while an incoming call waits for an answer, unless the
// desktop's notification of that call plays the desktop's own incoming-call sound. The call
// screen's ring-back sound is played from its start every kRingInterval, from `start` until `stop`.
// The notification service is asked once per ring; a `stop` that comes while the answer is still
// out leaves the ring unstarted, and one that comes while the sound plays cuts it. The player is
// made on the first ring. Player failures are ignored: a silent ring is no error. UI thread only.
class IncomingCallRinger final : public QObject, public IncomingCallRing {
    Q_OBJECT
public:
    struct Services {
        Clock& clock;
        std::function<std::unique_ptr<CallTonePlayer>()> createPlayer;
        // Whether the call's desktop notification plays a sound itself; unset counts as no.
        std::function<QCoro::Task<bool>()> notificationRings;
    };

    // An incoming call wants an answer: the sound comes back sooner than the caller's ring-back.
    static constexpr std::chrono::milliseconds kRingInterval{3000};
    static constexpr double kVolume = 0.8;
    static inline const QUrl kRingSound{QStringLiteral("qrc:/audio/ringback.wav")};

    explicit IncomingCallRinger(Services services);
    ~IncomingCallRinger() override;

    void start() override;
    void stop() override;
    // The app's own sound runs (the notification does not ring, and no stop came).
    bool isRinging() const { return ringing_; }

private:
    QCoro::Task<> ringUnlessTheNotificationDoes(std::uint64_t ring);
    void playOnce();
    void silence();

    Services services_;
    std::unique_ptr<CallTonePlayer> player_;
    std::unique_ptr<ClockTimer> timer_;
    std::uint64_t ring_ = 0;  // counts starts; a late answer for an older ring is dropped
    bool started_ = false;
    bool ringing_ = false;
};

}  // namespace zorva
