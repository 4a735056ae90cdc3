// The call screen's live translation: the server's translator for the room, the one track of the
// chosen language, and the other voices turned down beneath it.

#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/domain/translation_languages.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

namespace zorva {

namespace {

// A free coroutine that takes everything by value: it is started detached, so its copies must
// outlast the caller and the publication they were read from.
QCoro::Task<> setSubscribedQuietly(std::shared_ptr<Room> room, QString identity, QString sid, bool subscribed)
{
    try {
        co_await room->setSubscribed(identity, sid, subscribed);
    } catch (const std::exception&) {
        // The next re-check or track event tries again.
    }
}

}  // namespace

// The language passed along as the source follows the screen's current texts, so it is worked out
// anew for each request.
QString VoiceCallController::sourceLang() const { return translation_languages::sourceFor(ui_.texts().localeName()); }

// A failure is logged and swallowed, so callers carry on as if the language had been set.
QCoro::Task<> VoiceCallController::setServerLang(QString roomName, QString code)
{
    try {
        co_await services_.remote->setTranslatorLang(roomName, code, sourceLang());
    } catch (const std::exception& e) {
        qCWarning(lcVoiceCall).noquote() << "[Translation] Failed to set server lang: " + QString::fromUtf8(e.what());
    }
}

// Starts the translator, then tells it the language, in that order and only if the start
// succeeded. Does nothing without a room name or a remote source.
QCoro::Task<> VoiceCallController::startServerTranslator()
{
    if (!state_.roomName || !services_.remote)
        co_return;
    // A copy, so that the language request and the log line name the room the translator was
    // started for even if the state changes during the wait.
    const QString roomName = *state_.roomName;
    QPointer<VoiceCallController> self(this);
    // The outcome is carried out of the try block in these two, since a co_await is not allowed
    // inside a catch handler and the language request has to follow.
    bool started = false;
    std::optional<QString> refusal;
    try {
        co_await services_.remote->startTranslator(roomName);
        started = true;
    } catch (const std::exception& e) {
        qCWarning(lcVoiceCall).noquote() << "[Translation] Failed to start server translator: "
                + QString::fromUtf8(e.what());
        refusal = callRefusalText(e, ui_.texts());
    }
    if (!self)
        co_return;
    // A refusal is the user's to know; any other failure only the log's.
    if (refusal && !closed_)
        ui_.showSnack(*refusal, CallSnackKind::Error, 3000);
    if (!started)
        co_return;
    if (!self)
        co_return;
    co_await setServerLang(roomName, state_.preferredLang);
    qCInfo(lcVoiceCall).noquote() << "[Translation] Server translator started for " + roomName;
}

// Failures are only logged: toggleTranslation then goes on to drop the translated track and
// restore the volumes locally all the same.
QCoro::Task<> VoiceCallController::stopServerTranslator()
{
    if (!state_.roomName || !services_.remote)
        co_return;
    const QString roomName = *state_.roomName;
    try {
        co_await services_.remote->stopTranslator(roomName);
        qCInfo(lcVoiceCall).noquote() << "[Translation] Server translator stopped for " + roomName;
    } catch (const std::exception& e) {
        qCWarning(lcVoiceCall).noquote() << "[Translation] Failed to stop server translator: "
                + QString::fromUtf8(e.what());
    }
}

// Shows the new setting at once, then waits for the server, and only then adjusts tracks and
// volumes. The flags are not taken back when the server step fails. On a closed screen the server
// is still told, but nothing is drawn or adjusted.
QCoro::Task<> VoiceCallController::toggleTranslation(bool on)
{
    QPointer<VoiceCallController> self(this);
    if (!closed_) {
        state_.translationEnabled = on;
        state_.translationDucking = on;
        redraw();
    }
    if (on)
        co_await startServerTranslator();
    else
        co_await stopServerTranslator();
    if (!self || closed_)
        co_return;
    updateTranslationTrackSubscription();
    applyTranslationDucking();
}

// Switches the local track straight away and tells the server only while translation is on; when
// it is off, startServerTranslator sends the stored code later.
QCoro::Task<> VoiceCallController::setPreferredLang(QString code)
{
    QPointer<VoiceCallController> self(this);
    state_.preferredLang = code;
    redraw();
    updateTranslationTrackSubscription();
    if (state_.roomName && state_.translationEnabled && services_.remote)
        co_await setServerLang(*state_.roomName, code);
    if (!self || closed_)
        co_return;
    // The translator publishes a new language's track a little later: look again.
    for (const auto delay : kTranslationRechecks)
        later(delay, [this, code] {
            // The code is compared because the user may have chosen again: after de and then fr,
            // the re-checks left over from de do nothing.
            if (!state_.isLeaving && state_.preferredLang == code)
                updateTranslationTrackSubscription();
        });
}

// Turns the picker's answer into a switch-off, a change of language, or a switch-on. A dismissed
// picker changes nothing.
QCoro::Task<> VoiceCallController::showLangPicker()
{
    QPointer<VoiceCallController> self(this);
    const std::optional<QString> choice =
        co_await ui_.showLanguagePicker(state_.preferredLang, state_.translationEnabled);
    if (!self || closed_ || !choice)
        co_return;
    // Tapping the language already in use works as a switch-off: with de active, de turns
    // translation off, while fr changes the language. With translation off, tapping the remembered
    // de turns it on.
    const bool off = choice->isEmpty() || (*choice == state_.preferredLang && state_.translationEnabled);
    if (off) {
        co_await toggleTranslation(false);
        if (!self || closed_)
            co_return;
        state_.preferredLang.clear();
        redraw();
        co_return;
    }
    // Read before the wait below. The language is stored first so that toggleTranslation, when it
    // starts the translator, sends the new code and not the old one.
    const bool wasOn = state_.translationEnabled;
    co_await setPreferredLang(*choice);
    if (!self || closed_)
        co_return;
    if (!wasOn)
        co_await toggleTranslation(true);
}

// Brings the translator's subscriptions in line with the state, and can be repeated freely:
// publications that already match are left alone. Without a room or a translator in it there is
// nothing to do.
void VoiceCallController::updateTranslationTrackSubscription()
{
    std::shared_ptr<Room> room = state_.room;
    if (!room)
        return;
    const RemoteParticipant* translator = room->remoteParticipant(call_identities::kTranslator);
    if (!translator)
        return;
    // Tracks are matched by name: for the code de only translation-de is wanted, and its siblings
    // are unsubscribed. With translation off none is wanted.
    const QString wanted = QStringLiteral("translation-") + state_.preferredLang;
    for (const RemoteTrackPublication* publication : translator->audioPublications()) {
        const bool want = state_.translationEnabled && publication->info.name == wanted;
        if (want != publication->subscribed)
            startDetached(setSubscribedQuietly(room, translator->identity, publication->info.sid, want),
                          QStringLiteral("[Translation]"));
    }
}

// Sets the volume of each subscribed remote audio track from translationDucking. The same pass
// lowers the voices and brings them back to 1.0.
void VoiceCallController::applyTranslationDucking()
{
    std::shared_ptr<Room> room = state_.room;
    if (!room)
        return;
    for (const RemoteParticipant& participant : room->remoteParticipants()) {
        // The translator stays at full volume; every other participant is ducked, the service ones
        // included.
        const double volume =
            state_.translationDucking && participant.identity != call_identities::kTranslator ? kDuckedVolume : 1.0;
        for (const RemoteTrackPublication* publication : participant.audioPublications()) {
            if (!publication->subscribed || publication->volume == volume)
                continue;
            // One track that fails must not keep the rest from being adjusted.
            try {
                room->setVolume(participant.identity, publication->info.sid, volume);
            } catch (const std::exception&) {
            }
        }
    }
}

}  // namespace zorva
