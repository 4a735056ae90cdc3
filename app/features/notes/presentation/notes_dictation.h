#pragma once

#include "app/core/utils/clock.h"
#include "app/core/voice/spoken_session.h"
#include "app/core/voice/voice_audio_io.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

class DictationRemoteDataSource;
class INotesRepository;

// What a dictation needs from the app.
struct NotesDictationServices {
    // The current access token, none when signed out.
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    // The server the tools read notes from and write calendar events to.
    std::shared_ptr<DictationRemoteDataSource> remote;
    std::function<std::unique_ptr<PcmMicrophone>()> makeMicrophone;
    std::function<std::unique_ptr<ReplyPlayer>()> makePlayer;
    // The call-audio speaker route; may throw, which is ignored.
    std::function<void(bool on)> setSpeaker;
    // The public web base URL; its host (and, toward a loopback host, its scheme and port) is the
    // voice proxy's.
    QUrl baseUrl;
    // Where the answer file goes; empty: the app's private temporary directory.
    QString tempRoot;
    // None: the real clock.
    Clock* clock = nullptr;
    // The zone the model reads and writes times in; invalid: the machine's.
    QTimeZone timeZone;
};

// A spoken session of the notes screen: the model listens, answers by voice and saves what was
// said as notes (through the repository, so offline first like typed ones), reads the user's
// notes and creates and reads calendar events on the server.
//
// idle -> connecting -> listening <-> speaking -> idle. A failed start goes back to idle with
// `startFailed`; the proxy ending or losing an open session stops it. Every stop refreshes the
// notes from the server.
class NotesDictation final : public SpokenSession {
    Q_OBJECT
public:
    NotesDictation(NotesDictationServices services, INotesRepository& repository, QObject* parent = nullptr);
    ~NotesDictation() override;

    bool isConnecting() const { return phase_ == Phase::connecting; }
    bool isSpeaking() const { return phase_ == Phase::speaking; }

    // Idle: starts a session whose transcription and instructions follow `languageCode`.
    // Connecting: nothing. Active: stops.
    void toggle(const QString& languageCode);
    void start(const QString& languageCode);
    void stop() override;

    QCoro::Task<QString> runTool(const QString& name, const QJsonObject& arguments) override;
    void closed(int code) override;

private:
    QCoro::Task<> connectWithToken(QString languageCode);
    QCoro::Task<QString> createNote(QJsonObject arguments);
    QCoro::Task<QString> readNotes();
    QCoro::Task<QString> readEvents(QString rangePath);
    QCoro::Task<QString> createEvent(QJsonObject arguments);
    Clock& clock() const;
    QTimeZone zone() const;

    NotesDictationServices services_;
    INotesRepository& repository_;
};

}  // namespace zorva
