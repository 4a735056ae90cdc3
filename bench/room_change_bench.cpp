// What one change notification of a call room costs with 50 participants. Prints figures only.
//
// A room of the in-process media hub holds 50 puppets, each with a microphone and a camera track.
// Each round the set of speakers changes, which gives one change notification; its follower does
// what the call screen does on a change: it takes the participant list (a copy, in room order),
// notes whether a person has been there and whether anyone but the assistant is present. The time
// is measured from the change to the follower's return (the target is below 2 ms).
#include "app/core/media_room/room.h"
#include "app/core/testing/fake_clock.h"
#include "app/features/calls/testing/fake_media_hub.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

constexpr int kParticipants = 50;
constexpr int kRounds = 2000;

bool isServiceIdentity(const QString& identity)
{
    return identity == QLatin1String("ai-assistant") || identity == QLatin1String("meeting-recorder")
        || identity == QLatin1String("voice-translator");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeClock clock;
    FakeMediaHub hub(clock);
    FakeRoomClient client(hub);
    const QString room = QStringLiteral("bench-room");
    for (int i = 0; i < kParticipants; ++i) {
        const QString identity = QStringLiteral("user-%1#desk").arg(i);
        hub.joinPuppet(room, identity, QStringLiteral("Participant %1").arg(i));
        hub.publishTrack(room, identity, QStringLiteral("microphone"), TrackKind::Audio, TrackSource::Microphone);
        hub.publishTrack(room, identity, QStringLiteral("camera"), TrackKind::Video, TrackSource::Camera);
    }
    auto callRoom = client.createRoom(RoomOptions::forCall(QStringLiteral("bench-key")));
    bool connected = false;
    auto connect = [](std::shared_ptr<Room> r, QString token, bool* done) -> QCoro::Task<> {
        co_await r->connect(QStringLiteral("ws://bench/livekit/"), token, ConnectOptions::forCall(false));
        *done = true;
    };
    startDetached(connect(callRoom, FakeMediaHub::mintToken(room, QStringLiteral("me")), &connected),
                  QStringLiteral("[bench]"));
    while (!connected)
        QCoreApplication::processEvents();

    // The follower: the call screen's reading of a change.
    std::vector<RemoteParticipant> shown;
    bool hadRemotePeer = false;
    bool anyoneButAssistant = false;
    QElapsedTimer timer;
    std::vector<qint64> nanos;
    nanos.reserve(kRounds);
    QObject::connect(callRoom.get(), &Room::changed, &app, [&] {
        shown = callRoom->remoteParticipants();
        hadRemotePeer = hadRemotePeer || std::any_of(shown.begin(), shown.end(), [](const RemoteParticipant& p) {
                            return !isServiceIdentity(p.identity);
                        });
        anyoneButAssistant = std::any_of(shown.begin(), shown.end(), [](const RemoteParticipant& p) {
            return p.identity != QLatin1String("ai-assistant");
        });
        nanos.push_back(timer.nsecsElapsed());
    });

    for (int round = 0; round < kRounds; ++round) {
        const QStringList speakers{QStringLiteral("user-%1#desk").arg(round % kParticipants)};
        timer.start();
        hub.setSpeakers(room, speakers);
    }

    std::sort(nanos.begin(), nanos.end());
    const auto ms = [](qint64 ns) { return double(ns) / 1e6; };
    std::printf("room change notification, %d participants (%zu tracks), %zu notifications\n", kParticipants,
                std::size_t(kParticipants * 2), nanos.size());
    std::printf("  median %.4f ms, 99th %.4f ms, worst %.4f ms (target < 2 ms)\n", ms(nanos[nanos.size() / 2]),
                ms(nanos[nanos.size() * 99 / 100]), ms(nanos.back()));
    std::printf("  shown %zu participants, had a person: %s, anyone but the assistant: %s\n", shown.size(),
                hadRemotePeer ? "yes" : "no", anyoneButAssistant ? "yes" : "no");
    return 0;
}
