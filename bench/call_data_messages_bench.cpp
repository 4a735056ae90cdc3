// The call screen's room data messages: 10,000 of them (consent answers nobody waits for, copies
// of earlier ids, transcription status from the recorder, forged initiator messages, malformed
// bytes) parsed, de-duplicated and dispatched by the controller of a connected call in the
// in-process media room. Target: under 50 ms for the 10,000. Prints figures only.
//
//   build/bench/call_data_messages_bench [runs]   (default 10)
#include "app/core/testing/dev_server.h"
#include "app/core/testing/rest_client_fixture.h"
#include "app/core/utils/clock.h"
#include "app/features/calls/data/call_state_service.h"
#include "app/features/calls/data/calls_remote_data_source.h"
#include "app/features/calls/data/public_rooms_client.h"
#include "app/features/calls/presentation/voice_call/voice_call_controller.h"
#include "app/features/calls/presentation/voice_call/voice_call_ui.h"
#include "app/features/calls/testing/fake_media_hub.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorva;
using namespace zorva::testing;

namespace {

// A multiple of five, so each of the five kinds from messageNumber is sent equally often: 2,000
// times per run.
constexpr int kMessages = 10000;

// Completes each dialog at once and ignores navigation, so the controller can connect and stay in
// the call with no screen.
class QuietCallUi final : public VoiceCallUi {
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

// Picks the kind from i % 5, so the kinds are interleaved rather than sent in blocks. For i = 5 to
// 9: a consent answer with id bob_5, a second one with bob_5 again, a recording_ended with bob_7,
// a recording_status with bob_8, and the malformed message, which has no id.
QByteArray messageNumber(int i)
{
    switch (i % 5) {
    case 0:
        return QStringLiteral(
                   R"({"type":"recording_consent_response","accepted":true,"responderName":"Bob","msgId":"bob_%1"})")
            .arg(i)
            .toUtf8();
    case 1:  // a copy of the previous id
        // Uses i - 1, the number case 0 has just used, so the copy directly follows its original.
        // Reordering the cases would break that pairing.
        return QStringLiteral(R"({"type":"recording_consent_response","accepted":true,"msgId":"bob_%1"})")
            .arg(i - 1)
            .toUtf8();
    // The message names someone-else as the initiator although main sends it as bob.
    case 2:
        return QStringLiteral(R"({"type":"recording_ended","initiatorId":"someone-else","msgId":"bob_%1"})")
            .arg(i)
            .toUtf8();
    case 3: return QStringLiteral(R"({"type":"recording_status","msgId":"bob_%1","active":true})").arg(i).toUtf8();
    // The byte c3 opens a two-byte UTF-8 sequence and 28 cannot continue it, so the text is
    // invalid UTF-8. It is built directly as a QByteArray because a pass through QString would
    // replace the bad byte.
    default: return QByteArray("{\"type\":\"recording_ended\",\"x\":\"\xc3\x28\"}");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Turns off the zorva logging categories before anything runs, so their output does not weigh
    // on the timed loop.
    QLoggingCategory::setFilterRules(QStringLiteral("zorva.*=false"));
    // At least one run is kept, since the median and maximum below need a non-empty list: 0, -3
    // and abc all give 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    DevServer server;
    if (!server.start()) {
        std::fprintf(stderr, "dev server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    Clock& clock = Clock::system();
    RestClientFixture rest(server.baseUrl().toString(), clock);
    const DevServer::Tokens me = server.mintTokens();
    rest.tokens->access = me.accessToken;
    FakeMediaHub hub(clock);
    FakeRoomClient rooms(hub);
    CallStateService calls(clock);
    QuietCallUi ui;
    const QString base = server.baseUrl().toString();
    // The dev server supplies the room name; the same name then serves the controller's parameters
    // and the hub, which must agree for bob's messages to reach this call.
    const QString room =
        server.request("POST", "/voice/rooms", {}, {{"Authorization", "Bearer " + me.accessToken.toUtf8()}})
            .json()
            .value("roomName")
            .toString();
    CallRouteParams params;
    params.room = room;
    VoiceCallController controller(params,
                                   {calls,
                                    rooms,
                                    clock,
                                    std::make_shared<CallsRemoteDataSource>(*rest.dio),
                                    std::make_shared<PublicRoomsClient>(base),
                                    [] { return QStringLiteral("https://media.example"); },
                                    [] { return QStringList{QStringLiteral("https://media.example")}; },
                                    {},
                                    {},
                                    {},
                                    {},
                                    {}},
                                   ui);
    controller.open();
    QElapsedTimer limit;
    limit.start();
    while (controller.state().settingUp && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // Covers both a reported error and a setup still unfinished when the 10 seconds ran out, so
    // the timing starts only on a finished setup.
    if (controller.state().error || controller.state().settingUp) {
        std::fprintf(stderr, "the call did not connect\n");
        return 1;
    }
    // Bob has to be in the room before messages are sent in his name. The pass through the event
    // loop lets events queued by his joining run before the timing.
    hub.joinPuppet(room, QStringLiteral("bob"), QStringLiteral("Bob"));
    QCoreApplication::processEvents();

    // Built up front so that formatting the JSON is not timed.
    std::vector<QByteArray> messages;
    messages.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i)
        messages.push_back(messageNumber(i));

    std::vector<double> ms;
    // Every run sends the same list to the same controller, so later runs repeat ids it has
    // already been sent: bob_0 comes twice in the first run and twice more in each later one.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& m : messages)
            hub.sendData(room, QStringLiteral("bob"), m);
        // No event loop pass separates the sends from this reading, so the figure holds only the
        // work done inside the sendData calls.
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // With 10 runs the median is index 5, the sixth smallest; with one run the median and maximum
    // are the same value. The target is only printed: a slower result still exits with 0.
    std::printf("%d room data messages parsed, de-duplicated and dispatched, %d runs: median %.2f ms, "
                "max %.2f ms (target under 50 ms)\n",
                kMessages, runs, ms[ms.size() / 2], ms.back());
    return 0;
}
