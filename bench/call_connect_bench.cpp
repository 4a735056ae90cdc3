// The app's side of placing a call: the time from opening the call route (the controller's start)
// to connected, against the dev server's room tokens and its room server through the app's room
// client, its sound through a private sound server. Each round joins a fresh room and hangs up.
// Prints figures only.
#include "app/core/media_room/room_client.h"
#include "app/core/testing/dev_server.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/testing/sound_server.h"
#include "app/core/utils/clock.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::testing;

namespace {

constexpr int kRounds = 40;

// Answers the controller's questions and navigation calls without a window, so no round waits for
// a person and leaving a call changes no route.
class HeadlessUi final : public VoiceCallUi {
public:
    QCoro::Task<std::optional<QString>> showJoinRoomDialog(std::optional<PublicRoomInfo>) override
    {
        co_return QString();
    }
    QCoro::Task<std::optional<QString>> askGuestName(std::optional<QString>) override { co_return std::nullopt; }
    bool canPop() const override { return true; }
    void pop() override {}
    void go(const QString&) override {}
    void replaceAfterFrame(const QString&) override {}
};

// Runs this thread's event loop until done() holds, testing it before each pass, so a condition
// that is already true returns at once. The wait stops after 10 seconds whether or not done()
// holds.
void spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes first because the event loop that the servers, the room client and the coroutines
    // depend on needs an application object.
    QCoreApplication app(argc, argv);
    SoundServer sound;
    if (!sound.start()) {
        std::fprintf(stderr, "sound server: %s\n", qPrintable(sound.errorString()));
        return 1;
    }
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    Clock& clock = Clock::system();
    RestClientFixture rest(server.baseUrl().toString(), clock);
    const DevServer::Tokens me = server.mintTokens();
    rest.tokens->access = me.accessToken;
    const std::unique_ptr<RoomClient> rooms = createRoomClient(clock);
    // One service serves all rounds. It is declared outside the loop, as are the room client and
    // the UI, so that they outlive each round's controller.
    CallStateService calls(clock);
    HeadlessUi ui;
    const QString base = server.baseUrl().toString();

    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        // Asked for before the timer starts, so the cost of creating the room stays out of the
        // figure.
        const QString room =
            server.request("POST", "/voice/rooms", {}, {{"Authorization", "Bearer " + me.accessToken.toUtf8()}})
                .json()
                .value("roomName")
                .toString();
        CallRouteParams params;
        params.room = room;
        VoiceCallController controller(params,
                                       {calls,
                                        *rooms,
                                        clock,
                                        std::make_shared<CallsRemoteDataSource>(*rest.dio),
                                        std::make_shared<PublicRoomsClient>(base),
                                        [base] { return base; },
                                        [base] { return QStringList{base}; },
                                        {},
                                        {},
                                        {},
                                        {},
                                        {}},
                                       ui);
        // Started after the controller is built, so the figure covers open() and the wait but not
        // construction.
        QElapsedTimer timer;
        timer.start();
        controller.open();
        // Relies on settingUp being true once open() returns; otherwise the wait would end without
        // running the event loop.
        spinUntil([&] { return !controller.state().settingUp; });
        // Nanoseconds to milliseconds, keeping the fraction: 12,500,000 ns becomes 12.5.
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (controller.state().error) {
            std::fprintf(stderr, "round %d failed: %s\n", round, qPrintable(*controller.state().error));
            return 1;
        }
        bool ended = false;
        // Captures nothing and takes its references as parameters, because a coroutine can outlive
        // the lambda object that holds captures. The flag is set only after the awaited hang-up
        // finishes.
        auto hangUp = [](VoiceCallController& c, bool& flag) -> QCoro::Task<> {
            co_await c.hangUp(true);
            flag = true;
        };
        auto task = hangUp(controller, ended);
        // Hanging up happens outside the timed span, and before the controller goes out of scope
        // at the end of the round.
        spinUntil([&] { return ended; });
    }
    std::sort(ms.begin(), ms.end());
    // Positions in the sorted list: with 40 rounds the median is index 20, the 21st smallest, and
    // p90 is index 36, the 37th smallest.
    std::printf("open call route -> connected through the dev server's room server, %d rounds: median %.2f ms, p90 "
                "%.2f ms, min %.2f ms\n",
                kRounds, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front());
    return 0;
}
