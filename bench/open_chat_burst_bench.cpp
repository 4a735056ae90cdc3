// A burst of messages into an OPEN chat, as the size of the home grows: 1,000 messages sent by the
// dev server over the socket within one second into the room on screen, with 10 conversations in
// the list and again with 5,000 (each of the others a direct chat with a named person, as a real
// home has: the forwarded line names people by them). For each: the time from the server's first
// emit to the list's paint that shows every message, the longest stall of the UI thread's event
// loop, and the CPU time per message (the process and its UI thread); then the big home's CPU per
// message against the small one's. Goals: all painted within 1.5 s, no stall over 50 ms, CPU per
// message within 1.2x. It runs on the real clock, as the program does.
//
// `--conversations N` runs one home of N conversations.
//
// Prints figures; never fails on a timing.

#include "app/core/testing/dev_server.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"
#include "bench/bench_support.h"
#include "bench/chat_room_harness.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <ctime>
#include <optional>

using namespace zorva;
using namespace zorva::testing;
using namespace zorva::bench;

namespace {

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures {
    bool allPainted = false;
    double paintedAfterFirstEmitMs = 0;
    double paintedAfterLastEmitMs = 0;
    double sendingS = 0;
    double longestStallMs = 0;
    double cpuPerMessageMs = 0;
    double uiCpuPerMessageMs = 0;
    int conversations = 0;
};

std::optional<Figures> burst(QTemporaryDir& dir, int conversations, int count)
{
    Clock& clock = Clock::system();
    DevServer server;
    if (!server.start()) {
        std::printf("dev server did not start: %s\n", qPrintable(server.errorString()));
        return std::nullopt;
    }
    BoxStore boxes;
    const QString home = dir.path() + QStringLiteral("/home-%1").arg(conversations);
    QDir().mkpath(home);
    boxes.setDirectory(home);
    MessengerCacheService::init(boxes);
    const DevServer::Tokens me = server.demo();
    const QString c = seedConversation(server, {me.userId, QStringLiteral("u-other")}, 200, QStringLiteral("u-other"));
    if (conversations > 1
        && server
                   .request("POST", QStringLiteral("/__test__/contacts/bulk"),
                            QJsonObject{{"userId", me.userId}, {"accepted", conversations - 1}}, {}, 120000)
                   .status
               != 200) {
        std::printf("the home's conversations were not made\n");
        return std::nullopt;
    }
    MessengerRig rig(server.baseUrl().toString(), clock, boxes);
    rig.signIn(me.accessToken, me.refreshToken);
    rig.bloc->add(ConnectMessenger{me.userId});
    if (!QTest::qWaitFor([&] { return rig.repo.isSocketConnected(); }, 10000)) {
        std::printf("the socket never connected\n");
        return std::nullopt;
    }
    if (!QTest::qWaitFor([&] { return int(rig.bloc->conversations().size()) >= conversations; }, 60000))
        std::printf("the list never held %d conversations\n", conversations);
    Room room(rig, clock, c);
    if (!QTest::qWaitForWindowExposed(room.host.get())
        || !QTest::qWaitFor([&] { return room.rows() > 0 && !rig.bloc->state().isLoading; }, 10000)) {
        std::printf("the room never showed its messages\n");
        return std::nullopt;
    }
    settle(500);
    const int before = room.rows();
    PaintWatch paints(room);
    StallMeter stalls;

    const double cpu0 = processCpuMs();
    const double uiCpu0 = threadCpuMs();
    stalls.reset();
    const QJsonObject answer = sendBurst(server, me.userId, c, count, count);
    const qint64 firstEmitMs = qint64(answer.value("firstEmitAt").toDouble() * 1000);
    const qint64 lastEmitMs = qint64(answer.value("lastEmitAt").toDouble() * 1000);
    Figures f;
    f.allPainted = QTest::qWaitFor([&] { return paints.rowsAtLastPaint >= before + count; }, 60000);
    f.cpuPerMessageMs = (processCpuMs() - cpu0) / count;
    f.uiCpuPerMessageMs = (threadCpuMs() - uiCpu0) / count;
    f.longestStallMs = stalls.longestMs();
    f.paintedAfterFirstEmitMs = double(paints.lastPaintMs - firstEmitMs);
    f.paintedAfterLastEmitMs = double(paints.lastPaintMs - lastEmitMs);
    f.sendingS = double(lastEmitMs - firstEmitMs) / 1000.0;
    f.conversations = int(rig.bloc->conversations().size());
    std::printf("%d conversations, chat open: %d messages sent in %.2f s; %s painted %.0f ms after the first emit "
                "(goal 1500), %.0f ms after the last; longest UI stall %.1f ms (goal 50); cpu %.3f ms per message "
                "(UI thread %.3f); %d paints\n",
                f.conversations, count, f.sendingS, f.allPainted ? "all" : "NOT all", f.paintedAfterFirstEmitMs,
                f.paintedAfterLastEmitMs, f.longestStallMs, f.cpuPerMessageMs, f.uiCpuPerMessageMs, paints.paints);
    std::fflush(stdout);
    rig.bloc->add(DisconnectMessenger{});
    settle(200);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The components' debug lines would be most of the work measured.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    QTemporaryDir dir;
    const int count = 1000;
    const QStringList args = app.arguments();
    const int only = args.indexOf(QStringLiteral("--conversations"));
    if (only >= 0) {
        burst(dir, std::max(1, args.value(only + 1).toInt()), count);
        return 0;
    }
    const std::optional<Figures> small = burst(dir, 10, count);
    const std::optional<Figures> big = burst(dir, 5000, count);
    if (small && big && small->cpuPerMessageMs > 0)
        std::printf("cpu per message, %d conversations against %d: %.2fx (goal 1.2x); UI thread %.2fx\n",
                    big->conversations, small->conversations, big->cpuPerMessageMs / small->cpuPerMessageMs,
                    small->uiCpuPerMessageMs > 0 ? big->uiCpuPerMessageMs / small->uiCpuPerMessageMs : 0.0);
    return 0;
}
