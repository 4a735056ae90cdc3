/*
 * Plays a repeating ring between start() and stop(). Starting launches a coroutine that first asks
 * whether the notification rings; if it does not, the sound plays at once and a timer repeats it.
 * Because the answer can come late, each start and stop changes the ring number, and the coroutine
 * goes on only if its own number is still current.
 */
#include "app/features/calls/presentation/incoming_call/incoming_call_ringer.h"

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/presentation/voice_call/call_tone_player.h"

#include <QLoggingCategory>
#include <QPointer>

#include <exception>
#include <utility>

// The ring-back sound is compiled into the calls library: its resource is registered on first use.
static void registerRingSound() { Q_INIT_RESOURCE(call_tones); }

namespace zorva {

Q_LOGGING_CATEGORY(lcIncomingRing, "zorva.calls.ring")

IncomingCallRinger::IncomingCallRinger(Services services) : services_(std::move(services)) {}

IncomingCallRinger::~IncomingCallRinger() { silence(); }

void IncomingCallRinger::start()
{
    // started_ stays set even when the notification does the ringing, so a repeated start does not
    // ask again.
    if (started_)
        return;
    started_ = true;
    startDetached(ringUnlessTheNotificationDoes(++ring_), QStringLiteral("[IncomingRing]"));
}

void IncomingCallRinger::stop()
{
    if (!started_)
        return;
    started_ = false;
    // Makes a pending answer stale even if a new start follows: the first start has number 1, stop
    // makes it 2, the next start 3, so an answer for 1 is dropped.
    ++ring_;
    silence();
}

QCoro::Task<> IncomingCallRinger::ringUnlessTheNotificationDoes(std::uint64_t ring)
{
    // The ringer may be destroyed while the answer is awaited, so this pointer is tested before
    // any member is touched again.
    QPointer<IncomingCallRinger> self(this);
    bool notificationRings = false;
    if (services_.notificationRings) {
        // A failed question leaves the flag false, so the app rings itself rather than leaving the
        // call silent.
        try {
            notificationRings = co_await services_.notificationRings();
        } catch (const std::exception& caught) {
            logHandled(lcIncomingRing, QStringLiteral("[IncomingRing] the notification service did not answer"),
                       caught);
        }
    }
    if (!self || ring != ring_ || !started_)
        co_return;
    if (notificationRings) {
        qCDebug(lcIncomingRing).noquote() << "[IncomingRing] the call's notification rings";
        co_return;
    }
    ringing_ = true;
    // The first sound does not wait for the timer, whose first tick comes one interval later.
    playOnce();
    timer_ = services_.clock.startTimer(kRingInterval, true, [this] { playOnce(); });
}

void IncomingCallRinger::playOnce()
{
    // The static initialiser registers the resource once, however often the ring repeats.
    static const bool registered = (registerRingSound(), true);
    Q_UNUSED(registered);
    try {
        // The player is kept between rings. If creating it fails, the next tick tries again.
        if (!player_ && services_.createPlayer)
            player_ = services_.createPlayer();
        if (player_) {
            player_->play(kRingSound, kVolume);
            qCDebug(lcIncomingRing).noquote() << "[IncomingRing] ring played";
        }
    } catch (const std::exception& caught) {
        logHandled(lcIncomingRing, QStringLiteral("[IncomingRing] the ring did not play"), caught);
    }
}

void IncomingCallRinger::silence()
{
    // The timer goes first, so no further tick can restart the sound after the player is stopped.
    timer_.reset();
    // Clearing the flag as it is read means that silencing again, as the destructor does after a
    // stop, leaves the player alone.
    const bool wasRinging = std::exchange(ringing_, false);
    if (!wasRinging || !player_)
        return;
    try {
        player_->stop();
    } catch (const std::exception& caught) {
        logHandled(lcIncomingRing, QStringLiteral("[IncomingRing] the ring did not stop"), caught);
    }
}

}  // namespace zorva
