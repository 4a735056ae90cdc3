// The app's room client as a peer that another program drives: the outside-peer test (the official
// LiveKit SDK on the other end, devserver/livekit/sdk_peer_test) starts it with a room URL and a
// token. It runs a private sound server whose microphone hears a tone, joins, publishes the
// microphone, subscribes to every remote track and tells what it hears and sees. Its camera, when
// switched on, is the test pattern "smpte".
//
//   livekit_app_peer <url> <token> <frequency in Hz>
//
// With ZORVA_APP_PEER_KEY set, the room is end-to-end encrypted with that shared key.
//
// Out (stdout, one JSON object a line): {"event": "joined", "identity"}, {"event": "published",
// "identity", "sid"} as a remote track is announced (and subscribed), {"event": "heard",
// "frequency", "level"} about once a second, {"event": "data", "from", "text", "topic"?},
// {"event": "muted" | "unmuted", "identity"}, {"event": "encryption", "identity", "state": "ok" |
// "decryptionFailed" | "missingKey"}, {"event": "error", "message"}, about once a second for each
// remote video track {"event": "video", "identity", "sid", "source": "camera" | "screen_share",
// "width", "height", "colors": the colours ("#rrggbb") at the centres of the picture's four quarters,
// top left, top right, bottom left, bottom right, "sourceWidth", "sourceHeight": the size the
// stream arrives in, "askedWidth", "askedHeight": the size the server was asked for}, {"event": "screen_share",
// "identity", "sid"}: the shared screen the call screen shows (the first of the room's order), or none (""), and about
// once a second
// {"event": "received", "video": [{"identity", "sid", "bytes"}]}: the bytes of each subscribed video
// track so far.
// In (stdin, one JSON object a line): {"cmd": "mute" | "unmute"}, {"cmd": "camera"} (switches the
// camera on), {"cmd": "data", "text", "topic"?, "destinations"?: [...]}, {"cmd": "tile", "identity"?,
// "width", "height"} (draws that participant's video, or everybody's without "identity", at that
// size, as a grid's tile; 0 x 0 hides it), {"cmd": "leave"} (the program then ends).

#include "app/core/media_room/livekit/livekit_room.h"
#include "app/core/media_room/livekit/testing/audio_probe.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

using namespace zorva;

namespace {

void say(const QJsonObject& line)
{
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// The loudest frequency and the loudness of it all.
std::pair<int, double> analyse(const std::vector<double>& samples)
{
    return {zorva::testing::peakFrequency(samples), zorva::testing::rms(samples)};
}

std::vector<double> recordSpeaker() { return zorva::testing::record(QStringLiteral("out.monitor"), 600); }

// Tells what the speaker plays. The recording runs on a worker thread: opening it waits on the sound
// server, which a loaded machine keeps busy for seconds, and this thread carries the room's signal
// connection (its pings, offers and subscriptions).
QCoro::Task<> listenOnce(std::shared_ptr<bool> listening)
{
    auto recording = runOffUiThread(recordSpeaker);
    const std::vector<double> samples = co_await std::move(recording);
    *listening = false;
    const auto [heard, level] = analyse(samples);
    say({{"event", "heard"}, {"frequency", heard}, {"level", level}});
}

QCoro::Task<> guarded(QCoro::Task<> task, QString what)
{
    try {
        co_await task;
    } catch (const std::exception& e) {
        say({{"event", "error"}, {"message", what + QStringLiteral(": ") + QString::fromUtf8(e.what())}});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: livekit_app_peer <url> <token> <frequency>\n", stderr);
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString token = QString::fromLocal8Bit(argv[2]);
    const int frequency = QString::fromLocal8Bit(argv[3]).toInt();

    // A silent stream keeps the speaker running as a sound card in use runs: a null sink that plays
    // nothing renders 2 s at a time, and the first stream into it waits for that block to end.
    testing::SoundServer sound;
    sound.addConfiguration(QStringLiteral("load-module module-null-sink sink_name=out\n"
                                          "load-module module-null-source source_name=hush\n"
                                          "load-module module-loopback source=hush sink=out latency_msec=20\n"
                                          "load-module module-null-sink sink_name=mic\n"
                                          "load-module module-sine-source source_name=tone frequency=%1\n"
                                          "load-module module-loopback source=tone sink=mic latency_msec=20\n")
                               .arg(frequency)
                               .toUtf8());
    if (!sound.start()) {
        say({{"event", "error"}, {"message", sound.errorString()}});
        return 1;
    }
    gst_init(nullptr, nullptr);

    SystemClock clock;
    const QByteArray key = qgetenv("ZORVA_APP_PEER_KEY");
    RoomOptions options =
        RoomOptions::forCall(key.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(key)));
    options.microphone.noiseSuppression = false;  // a steady tone is what it removes
    VideoDevices video;
    video.testPattern = QStringLiteral("smpte");
    auto room = std::make_shared<LiveKitRoom>(options, clock, AudioDevices{"mic.monitor", "out"}, video);

    QHash<QString, EncryptionState> encryption;
    QObject::connect(room.get(), &Room::changed, [&] {
        for (const RemoteParticipant& participant : room->remoteParticipants()) {
            if (participant.encryption == EncryptionState::New
                || encryption.value(participant.identity) == participant.encryption)
                continue;
            encryption.insert(participant.identity, participant.encryption);
            const char* state = participant.encryption == EncryptionState::Ok ? "ok"
                : participant.encryption == EncryptionState::MissingKey       ? "missingKey"
                                                                              : "decryptionFailed";
            say({{"event", "encryption"}, {"identity", participant.identity}, {"state", state}});
        }
    });

    auto subscribe = [room](QString identity, TrackPublication publication) -> QCoro::Task<> {
        co_await room->setSubscribed(identity, publication.sid, true);
    };
    auto listener = room->createListener([&](const RoomEvent& event) {
        if (const auto* published = std::get_if<TrackPublishedEvent>(&event)) {
            say({{"event", "published"}, {"identity", published->identity}, {"sid", published->publication.sid}});
            startDetached(guarded(subscribe(published->identity, published->publication), "subscribe"),
                          QStringLiteral("[peer]"));
        } else if (const auto* data = std::get_if<DataReceivedEvent>(&event)) {
            QJsonObject line{{"event", "data"}, {"from", data->identity}, {"text", QString::fromUtf8(data->data)}};
            if (data->topic)
                line.insert("topic", *data->topic);
            say(line);
        } else if (const auto* muted = std::get_if<TrackMutedEvent>(&event)) {
            say({{"event", "muted"}, {"identity", muted->identity}});
        } else if (const auto* unmuted = std::get_if<TrackUnmutedEvent>(&event)) {
            say({{"event", "unmuted"}, {"identity", unmuted->identity}});
        } else if (std::holds_alternative<RoomDisconnectedEvent>(event)) {
            say({{"event", "error"}, {"message", "disconnected"}});
            QCoreApplication::exit(1);
        }
    });

    auto join = [&]() -> QCoro::Task<> {
        const ConnectOptions connectOptions = ConnectOptions::forCall(false);
        co_await room->connect(url, token, connectOptions);
        co_await room->setMicrophoneEnabled(true);
        for (const RemoteParticipant& participant : room->remoteParticipants())
            for (const RemoteTrackPublication& publication : participant.publications)
                co_await subscribe(participant.identity, publication.info);
        say({{"event", "joined"}, {"identity", room->localParticipant().identity}});
    };
    startDetached(
        [](QCoro::Task<> task) -> QCoro::Task<> {
            try {
                co_await task;
            } catch (const std::exception& e) {
                say({{"event", "error"}, {"message", QString::fromUtf8(e.what())}});
                QCoreApplication::exit(1);
            }
        }(join()),
        QStringLiteral("[peer]"));

    auto listening = std::make_shared<bool>(false);
    QTimer ears;
    QObject::connect(&ears, &QTimer::timeout, [&] {
        if (*listening || room->connectionState() != RoomConnectionState::Connected)
            return;
        *listening = true;
        startDetached(listenOnce(listening), QStringLiteral("[peer]"));
    });
    ears.start(1000);

    // What the call screen would draw: each video track at its own size, and the shared screen it
    // picks (the first screen-share track of the room's order with media).
    QHash<QString, QSize> tiles;  // by identity; "" for everybody else
    QTimer eyes;
    QObject::connect(&eyes, &QTimer::timeout, [&] {
        QString shared;
        QString sharedBy;
        QJsonArray received;
        for (const RemoteParticipant& participant : room->remoteParticipants()) {
            for (const RemoteTrackPublication& publication : participant.publications) {
                if (publication.info.kind != TrackKind::Video || !publication.subscribed || !publication.hasTrack)
                    continue;
                const bool screen = publication.info.source == TrackSource::ScreenShare;
                if (screen && shared.isEmpty()) {
                    shared = publication.info.sid;
                    sharedBy = participant.identity;
                }
                received.append(QJsonObject{{"identity", participant.identity},
                                            {"sid", publication.info.sid},
                                            {"bytes", qint64(publication.bytesReceived)}});
                const QSize source = room->videoSize(participant.identity, publication.info.sid);
                const QSize size = tiles.value(participant.identity, tiles.value(QString(), source));
                if (tiles.contains(participant.identity) || tiles.contains(QString()))
                    if (size.isEmpty())
                        continue;
                const QImage picture = room->videoFrame(participant.identity, publication.info.sid, size, 0);
                if (picture.isNull())
                    continue;
                QJsonArray colors;
                for (const QPoint quarter : {QPoint(1, 1), QPoint(3, 1), QPoint(1, 3), QPoint(3, 3)})
                    colors.append(
                        picture.pixelColor(picture.width() * quarter.x() / 4, picture.height() * quarter.y() / 4)
                            .name());
                say({{"event", "video"},
                     {"identity", participant.identity},
                     {"sid", publication.info.sid},
                     {"source", screen ? "screen_share" : "camera"},
                     {"width", picture.width()},
                     {"height", picture.height()},
                     {"sourceWidth", source.width()},
                     {"sourceHeight", source.height()},
                     {"askedWidth", room->askedVideoSize(publication.info.sid).width()},
                     {"askedHeight", room->askedVideoSize(publication.info.sid).height()},
                     {"colors", colors}});
            }
        }
        say({{"event", "screen_share"}, {"identity", sharedBy}, {"sid", shared}});
        say({{"event", "received"}, {"video", received}});
    });
    eyes.start(500);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QJsonObject command = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            const QString cmd = command.value("cmd").toString();
            if (cmd == QLatin1String("mute") || cmd == QLatin1String("unmute")) {
                startDetached(guarded(room->setMicrophoneEnabled(cmd == QLatin1String("unmute")), cmd),
                              QStringLiteral("[peer]"));
            } else if (cmd == QLatin1String("camera")) {
                startDetached(guarded(room->setCameraEnabled(true), cmd), QStringLiteral("[peer]"));
            } else if (cmd == QLatin1String("data")) {
                QStringList destinations;
                for (const auto& value : command.value("destinations").toArray())
                    destinations << value.toString();
                const std::optional<QString> topic =
                    command.contains("topic") ? std::optional(command.value("topic").toString()) : std::nullopt;
                startDetached(
                    guarded(room->publishData(command.value("text").toString().toUtf8(), destinations, topic), cmd),
                    QStringLiteral("[peer]"));
            } else if (cmd == QLatin1String("tile")) {
                tiles.insert(command.value("identity").toString(),
                             QSize(command.value("width").toInt(), command.value("height").toInt()));
            } else if (cmd == QLatin1String("leave")) {
                startDetached(
                    [](std::shared_ptr<LiveKitRoom> r) -> QCoro::Task<> {
                        co_await r->disconnect();
                        QCoreApplication::exit(0);
                    }(room),
                    QStringLiteral("[peer]"));
            }
        }
    });

    const int code = app.exec();
    listener.reset();
    room.reset();
    return code;
}
