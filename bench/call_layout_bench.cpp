// The call screen's costs with a crowded room. Prints figures only.
//
// 1. A full relayout and paint of the active view with 25 tiles in the video grid (24 puppets with a
//    camera and the own camera): each round the speaker changes, the screen lays itself out again
//    and the window is painted once (target under 8 ms per frame).
// 2. One tick of the audio-flow watchdog over 50 remote audio tracks: one statistics read per
//    track and the stall bookkeeping.
#include "app/core/media_room/room.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/presentation/voice_call/voice_call_screen.h"
#include "app/features/calls/testing/fake_media_hub.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;

namespace {

// Returns a room whose connect() has completed, so callers can hand it straight to the call state.
// The coroutine gets the room and the token by value, which keeps them alive in its frame while it
// is suspended; the flag it points to outlives it because the loop below waits for it.
std::shared_ptr<Room> connectedRoom(FakeRoomClient& client, const QString& room)
{
    auto callRoom = client.createRoom(RoomOptions::forCall(std::nullopt));
    bool connected = false;
    auto connect = [](std::shared_ptr<Room> r, QString token, bool* done) -> QCoro::Task<> {
        co_await r->connect(QStringLiteral("ws://bench/livekit/"), token, ConnectOptions::forCall(false));
        *done = true;
    };
    startDetached(
        connect(callRoom, FakeMediaHub::mintToken(room, QStringLiteral("me"), QStringLiteral("Me")), &connected),
        QStringLiteral("[bench]"));
    while (!connected)
        QCoreApplication::processEvents();
    return callRoom;
}

// Moves the fake clock in steps of 100 ms and handles events after each, so what one step sets off
// can run before the next: 20 rounds are 2 s of fake time.
void settle(FakeClock& clock, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        QCoreApplication::processEvents();
    }
}

// Sorts its own copy, which must not be empty. With 300 rounds the median is index 150, the 95th
// percentile index 285 and the worst index 299.
void report(const char* what, std::vector<qint64> nanos, const char* target)
{
    std::sort(nanos.begin(), nanos.end());
    const auto ms = [](qint64 ns) { return double(ns) / 1e6; };
    std::printf("%s, %zu rounds\n  median %.3f ms, 95th %.3f ms, worst %.3f ms%s\n", what, nanos.size(),
                ms(nanos[nanos.size() / 2]), ms(nanos[nanos.size() * 95 / 100]), ms(nanos.back()), target);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    FakeClock clock;
    // The hub and the client serve both parts, so they live outside the two blocks; the different
    // room names keep the participants of one part out of the other.
    FakeMediaHub hub(clock);
    FakeRoomClient client(hub);

    // 1. The grid.
    {
        const QString roomName = QStringLiteral("bench-grid");
        for (int i = 0; i < 24; ++i) {
            const QString identity = QStringLiteral("user-%1").arg(i);
            hub.joinPuppet(roomName, identity, QStringLiteral("Participant %1").arg(i));
            hub.publishTrack(roomName, identity, QStringLiteral("microphone"), TrackKind::Audio,
                             TrackSource::Microphone);
            hub.publishTrack(roomName, identity, QStringLiteral("camera"), TrackKind::Video, TrackSource::Camera);
        }
        CallStateService calls(clock);
        // The room is connected before the screen is built, so the time to join is in none of the
        // figures.
        calls.setRoom(connectedRoom(client, roomName), roomName);
        CallRouteParams route;
        route.room = roomName;
        // Filled by position: the call state, the room client and the clock are given, the rest
        // stay empty. A change in the order of the fields has to be followed here and in the
        // second part.
        VoiceCallController::Services services{calls, client, clock, {}, {}, {}, {}, {}, {}, {}, {}, {}};
        VoiceCallScreen screen(route, std::move(services));
        screen.resize(1280, 720);
        screen.show();
        settle(clock, 20);
        // Adds the 25th tile to the 24 puppets. The toggle runs detached, so the settle() after it
        // gives it time to finish before the first round.
        startDetached(screen.controller().toggleCamera(), QStringLiteral("[bench]"));
        settle(clock, 20);
        std::vector<qint64> layoutNanos;
        std::vector<qint64> frameNanos;
        QElapsedTimer timer;
        // Allocated once, after the resize and outside the loop, so the rounds pay for painting
        // and not for the pixmap.
        QPixmap frame(screen.size());
        for (int round = 0; round < 300; ++round) {
            // Goes round the 24 puppets, so each round has another speaker than the one before:
            // round 23 is user-23, round 24 is user-0 again.
            hub.setSpeakers(roomName, {QStringLiteral("user-%1").arg(round % 24)});
            timer.start();
            screen.relayout();
            // Delivers the queued layout requests now; otherwise their cost would fall outside the
            // layout figure.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            layoutNanos.push_back(timer.nsecsElapsed());
            screen.render(&frame);
            // The timer was not restarted, so this figure includes the layout: 2 ms of layout and
            // 3 ms of painting are stored as 2 and 5.
            frameNanos.push_back(timer.nsecsElapsed());
            QCoreApplication::processEvents();
        }
        // The 25 is not a count of widgets: it is printed when the grid is the main area, and a 0
        // means the figures below are of another view.
        std::printf("video grid: %d tiles shown\n", screen.mainArea() == VoiceCallScreen::MainArea::VideoGrid ? 25 : 0);
        report("relayout of the active view, 25 grid tiles", layoutNanos, "");
        report("relayout and paint of one frame, 25 grid tiles", frameNanos, " (target < 8 ms)");
    }

    // 2. The watchdog.
    {
        const QString roomName = QStringLiteral("bench-audio");
        for (int i = 0; i < 50; ++i) {
            const QString identity = QStringLiteral("talker-%1").arg(i);
            hub.joinPuppet(roomName, identity);
            hub.publishTrack(roomName, identity, QStringLiteral("microphone"), TrackKind::Audio,
                             TrackSource::Microphone);
        }
        CallStateService calls(clock);
        calls.setRoom(connectedRoom(client, roomName), roomName);
        CallRouteParams route;
        route.room = roomName;
        VoiceCallController::Services services{calls, client, clock, {}, {}, {}, {}, {}, {}, {}, {}, {}};
        VoiceCallScreen screen(route, std::move(services));
        screen.show();
        // 130 steps of 100 ms make 13 s.
        settle(clock, 130);  // past the first 12 s
        std::vector<qint64> nanos;
        QElapsedTimer timer;
        for (int round = 0; round < 300; ++round) {
            clock.advance(std::chrono::milliseconds(500));
            timer.start();
            bool done = false;
            // Pointers are passed as parameters instead of captured, since a coroutine's
            // parameters live in its frame while captures would go with the lambda object. The
            // flag stays valid because the round waits for it.
            auto tick = [](VoiceCallController* c, bool* finished) -> QCoro::Task<> {
                co_await c->audioFlowTick();
                *finished = true;
            };
            startDetached(tick(&screen.controller(), &done), QStringLiteral("[bench]"));
            while (!done)
                QCoreApplication::processEvents();
            // Includes the event loop passes the tick needed to finish, but not the clock step
            // before it.
            nanos.push_back(timer.nsecsElapsed());
        }
        // Shows how many tracks the ticks really covered; 50 are published above.
        std::printf("watchdog: %d tracks counted\n", int(screen.controller().audioBytesBySid().size()));
        report("one audio-flow watchdog tick over 50 audio tracks", nanos, "");
    }
    return 0;
}
