// The open chat room under a stream of state changes, as the route builds it (screen, header,
// list, composer) over the real state holder, repository and boxes.
//
// Part one: a conversation of 10,000 loaded messages open; what one state change that touches
// none of its rows costs on the UI thread, and what one incoming message costs (the handler with
// everything that listens to it, then the next turn of the event loop that lays out and paints).
// Part two: 1,000 messages sent by the dev server over the socket within one second into the
// open room, with 22 conversations in the list and again with 5,000 (`--conversations N` for one
// run of N); the time from the server's last emit to the room's paint that shows all of them, the
// process's CPU time per message and the longest stall of the event loop. It runs on the real
// clock, as the program does (read marks, list reloads and their spacing).
// Part three: resident memory with the app up and a small chat read once (so the code, fonts and
// shaping tables any room uses are in), after a 10,000-message chat is opened and scrolled from its
// newest message to its oldest, and after it is closed and its pages are released; the allocator
// runs with the limits the program sets after its start-up. Also the anonymous part of resident
// memory (the rest is mapped files: code and fonts) and what the heap holds in use and free.
//
// Prints figures; never fails on a timing.

#include "app/core/testing/dev_server.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/chat_room/chat_list_view.h"
#include "app/features/chat_room/presentation/chat_room/message_bubble_delegate.h"
#include "app/features/chat_room/presentation/chat_room_parts/chat_room_parts.h"
#include "app/features/chat_room/presentation/screens/chat_room_screen.h"
#include "app/features/messenger/data/messenger_cache_service.h"
#include "app/features/messenger/testing/messenger_rig.h"
#include "app/features/messenger/testing/messenger_server_fixture.h"
#include "app/l10n/localization_scope.h"
#include "bench/bench_support.h"
#include "bench/chat_room_harness.h"
#include "host/heap_warmup.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace zorva;
using namespace zorva::testing;
using namespace zorva::bench;

namespace {

double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double processCpuMs() { return cpuMs(CLOCK_PROCESS_CPUTIME_ID); }

MessageEntity message(const QString& conversationId, int i, const Instant& start)
{
    static const QStringList texts = {
        QStringLiteral("ok"), QStringLiteral("See you tomorrow at ten, and bring the report please"),
        QStringLiteral("A longer message that wraps over several lines of the bubble because it keeps going and "
                       "going with details about the plan, the budget and https://zorva.test/plan")};
    MessageEntity m;
    m.id = QStringLiteral("m%1").arg(i);
    m.conversationId = conversationId;
    m.senderId = i % 3 ? QStringLiteral("u-ann") : QStringLiteral("me");
    m.content = texts.at(i % texts.size());
    m.sentAt = start.addSeconds(std::int64_t(i) * 60);
    return m;
}

// The longest gap between two turns of the event loop, seen by a 1 ms timer.
struct StallWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    StallWatch()
    {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
    }
    double longestMs() const { return longest / 1e6; }
};

void partOne(QTemporaryDir& dir, FakeClock& clock)
{
    // Nobody answers at this address: the room shows what the cache holds.
    BoxStore boxes;
    QDir().mkpath(dir.path() + QStringLiteral("/one"));
    boxes.setDirectory(dir.path() + QStringLiteral("/one"));
    MessengerCacheService::init(boxes);
    MessengerRig rig(QStringLiteral("http://127.0.0.1:9"), clock, boxes);
    const QString c = QStringLiteral("c-big");
    const Instant start = Instant::fromUtc(2025, 6, 1);
    std::vector<MessageEntity> loaded;
    for (int i = 0; i < 10000; ++i)
        loaded.push_back(message(c, i, start));
    ConversationEntity conversation;
    conversation.id = c;
    conversation.participantIds = {QStringLiteral("me"), QStringLiteral("u-ann")};
    conversation.otherUserId = QStringLiteral("u-ann");
    conversation.otherUserName = QStringLiteral("Ann");
    conversation.lastMessageAt = loaded.back().sentAt;
    conversation.lastMessageContent = loaded.back().content;
    rig.cache.saveConversations({conversation});
    rig.bloc->add(LoadConversations{});
    // The cache keeps a conversation's newest hundred: the rest arrives as the catch-up would
    // bring it.
    for (const MessageEntity& m : loaded)
        rig.bloc->add(MessageReceived{m});
    Room room(rig, clock, c);
    if (!QTest::qWaitForWindowExposed(room.host.get()))
        std::printf("part one: the room's window was never shown\n");
    settle(500);
    // The room measures its rows in idle steps after opening: measure once that is done.
    QElapsedTimer measuring;
    measuring.start();
    auto* delegate = qobject_cast<MessageBubbleDelegate*>(room.list->itemDelegate());
    QStyleOptionViewItem option;
    option.widget = room.list;
    auto unmeasured = [&] {
        for (int row = room.rows() - 1; row >= 0; --row)
            if (!delegate->isMeasured(option, row))
                return true;
        return false;
    };
    while (delegate && unmeasured() && measuring.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    settle(200);
    std::printf("part one: room open with %d rows, all measured after %lld ms\n", room.rows(), measuring.elapsed());

    int emissions = 0;
    QObject::connect(rig.bloc.get(), &BlocBase::stateChanged, room.host.get(), [&emissions] { ++emissions; });

    // A change nobody in the room shows: someone typing in another conversation, and stopping.
    const int rounds = 2000;
    std::vector<double> wall, cpu;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        const TypingReceived typing{
            QStringLiteral("c-other"), QStringLiteral("u-bob"), std::nullopt, i % 2 == 0, std::nullopt, std::nullopt};
        const double c0 = threadCpuMs();
        t.start();
        rig.bloc->add(typing);
        wall.push_back(t.nsecsElapsed() / 1e3);
        cpu.push_back((threadCpuMs() - c0) * 1e3);
    }
    std::printf("unrelated state change: median %.1f us [cpu %.1f us], %d emissions for %d changes\n", median(wall),
                median(cpu), emissions, rounds);
    settle(100);

    // Incoming messages, one at a time.
    std::vector<double> handler, handlerCpu, turn, turnCpu;
    std::vector<int> perMessage;
    for (int i = 0; i < 200; ++i) {
        MessageEntity m = message(c, 10000 + i, start);
        m.senderId = QStringLiteral("u-ann");
        emissions = 0;
        double c0 = threadCpuMs();
        t.start();
        rig.bloc->add(MessageReceived{m});
        handler.push_back(t.nsecsElapsed() / 1e3);
        handlerCpu.push_back((threadCpuMs() - c0) * 1e3);
        c0 = threadCpuMs();
        t.start();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        turn.push_back(t.nsecsElapsed() / 1e3);
        turnCpu.push_back((threadCpuMs() - c0) * 1e3);
        perMessage.push_back(emissions);
    }
    std::printf("incoming message: handler and listeners median %.1f us [cpu %.1f us]; next turns (layout, paint, "
                "queued work) median %.1f us [cpu %.1f us]; state emissions per message: median %d, max %d; "
                "rows %d\n",
                median(handler), median(handlerCpu), median(turn), median(turnCpu), perMessage[perMessage.size() / 2],
                *std::max_element(perMessage.begin(), perMessage.end()), room.rows());
}

// Kilobytes of this process's resident memory (or of one kind of it: "RssAnon:"), or -1.
long residentKiB(const char* field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Megabytes the allocator has handed out and not had back, and what it holds free (all arenas).
struct HeapFigures {
    double inUseMB = 0;
    double freeMB = 0;
};
HeapFigures heapFigures()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return {double(info.uordblks + info.hblkhd) / (1 << 20), double(info.fordblks) / (1 << 20)};
#else
    return {};
#endif
}

// `count` more conversations of the demo user, each with one message, in one request.
void seedOthers(DevServer& server, const QString& userId, int count)
{
    QJsonArray conversations;
    for (int i = 0; i < count; ++i)
        conversations.append(QJsonObject{{"id", QStringLiteral("c-other-%1").arg(i)},
                                         {"participantIds", QJsonArray{userId, QStringLiteral("u-p%1").arg(i)}}});
    QJsonArray messages;
    for (int i = 0; i < count; ++i)
        messages.append(QJsonObject{{"conversationId", QStringLiteral("c-other-%1").arg(i)},
                                    {"senderId", QStringLiteral("u-p%1").arg(i)},
                                    {"content", QStringLiteral("hello %1").arg(i)}});
    server.request("POST", QStringLiteral("/__test__/messenger/seed"),
                   QJsonObject{{"conversations", conversations}, {"messages", messages}}, {}, 120000);
}

void partTwo(QTemporaryDir& dir, int count, int perSecond, int conversations)
{
    Clock& clock = Clock::system();
    DevServer server;
    if (!server.start()) {
        std::printf("part two: dev server did not start: %s\n", qPrintable(server.errorString()));
        return;
    }
    BoxStore boxes;
    const QString home = dir.path() + QStringLiteral("/two-%1").arg(conversations);
    QDir().mkpath(home);
    boxes.setDirectory(home);
    MessengerCacheService::init(boxes);
    const DevServer::Tokens me = server.demo();
    const QString c = seedConversation(server, {me.userId, QStringLiteral("u-other")}, 200, QStringLiteral("u-other"));
    seedOthers(server, me.userId, conversations - 1);
    MessengerRig rig(server.baseUrl().toString(), clock, boxes);
    rig.signIn(me.accessToken, me.refreshToken);
    rig.bloc->add(ConnectMessenger{me.userId});
    if (!QTest::qWaitFor([&] { return rig.repo.isSocketConnected(); }, 10000)) {
        std::printf("part two: the socket never connected\n");
        return;
    }
    if (!QTest::qWaitFor([&] { return int(rig.bloc->conversations().size()) >= conversations; }, 60000))
        std::printf("part two: the list never held %d conversations\n", conversations);
    Room room(rig, clock, c);
    if (!QTest::qWaitForWindowExposed(room.host.get())
        || !QTest::qWaitFor([&] { return room.rows() > 0 && !rig.bloc->state().isLoading; }, 10000)) {
        std::printf("part two: the room never showed its messages\n");
        return;
    }
    settle(500);
    const int before = room.rows();
    PaintWatch paints(room);
    StallWatch stalls;
    int emissions = 0;
    QObject::connect(rig.bloc.get(), &BlocBase::stateChanged, room.host.get(), [&emissions] { ++emissions; });
    const int conversationLoadsBefore = int(server.journal(QStringLiteral("/messenger/conversations")).size());

    const double cpu0 = processCpuMs();
    const double uiCpu0 = threadCpuMs();
    stalls.start();
    const QJsonObject answer = sendBurst(server, me.userId, c, count, perSecond);
    const qint64 lastEmitMs = qint64(answer.value("lastEmitAt").toDouble() * 1000);
    const qint64 firstEmitMs = qint64(answer.value("firstEmitAt").toDouble() * 1000);
    const bool all = QTest::qWaitFor([&] { return paints.rowsAtLastPaint >= before + count; }, 60000);
    const double cpu = processCpuMs() - cpu0;
    const double uiCpu = threadCpuMs() - uiCpu0;
    stalls.timer.stop();
    settle(300);
    const int conversationLoads =
        int(server.journal(QStringLiteral("/messenger/conversations")).size()) - conversationLoadsBefore;
    std::printf("part two, %d conversations: %d messages in %.2f s over the socket; %s painted %lld ms after the "
                "last emit; process cpu %.2f ms per message (UI thread %.2f); longest event-loop stall %.1f ms; "
                "%d state emissions, %d conversation list loads, %d paints\n",
                int(rig.bloc->conversations().size()), count, (lastEmitMs - firstEmitMs) / 1000.0,
                all ? "all" : "NOT all", qint64(paints.lastPaintMs - lastEmitMs), cpu / count, uiCpu / count,
                stalls.longestMs(), emissions, conversationLoads, paints.paints);
    rig.bloc->add(DisconnectMessenger{});
    settle(200);
}

// Opens a room on a conversation, scrolls it from its newest message to its oldest and closes it;
// `whileOpen` runs with the room scrolled to the top.
void readThrough(MessengerRig& rig, Clock& clock, const QString& conversationId,
                 const std::function<void(const Room&)>& whileOpen = {})
{
    Room room(rig, clock, conversationId);
    if (!QTest::qWaitForWindowExposed(room.host.get()))
        std::printf("part three: the room's window was never shown\n");
    settle(300);
    QScrollBar* bar = room.list->verticalScrollBar();
    for (int value = bar->maximum(); value > bar->minimum(); value -= room.list->viewport()->height()) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    bar->setValue(bar->minimum());
    settle(300);
    if (whileOpen)
        whileOpen(room);
}

void partThree(QTemporaryDir& dir)
{
    Clock& clock = Clock::system();
    BoxStore boxes;
    QDir().mkpath(dir.path() + QStringLiteral("/three"));
    boxes.setDirectory(dir.path() + QStringLiteral("/three"));
    MessengerCacheService::init(boxes);
    MessengerRig rig(QStringLiteral("http://127.0.0.1:9"), clock, boxes);
    const QString c = QStringLiteral("c-huge");
    const QString small = QStringLiteral("c-small");
    const Instant start = Instant::fromUtc(2025, 6, 1);
    std::vector<ConversationEntity> conversations;
    for (const QString& id : {c, small}) {
        ConversationEntity conversation;
        conversation.id = id;
        conversation.participantIds = {QStringLiteral("me"), QStringLiteral("u-ann")};
        conversation.otherUserId = QStringLiteral("u-ann");
        conversation.otherUserName = QStringLiteral("Ann");
        conversations.push_back(conversation);
    }
    rig.cache.saveConversations(conversations);
    rig.bloc->add(LoadConversations{});
    settle(500);
    // The allocator's limits as the program sets them once its start-up is over.
    host::endHeapWarmUp();
    const long untouched = residentKiB();
    // A user reaches a big chat after reading others: the code, fonts and shaping tables a room
    // uses the first time belong to the program, not to the big chat.
    for (int i = 0; i < 200; ++i)
        rig.bloc->add(MessageReceived{message(small, i, start)});
    readThrough(rig, clock, small);
    settle(2000);
    const long before = residentKiB();
    const long anonBefore = residentKiB("RssAnon:");
    const HeapFigures heapBefore = heapFigures();
    // As a user scrolling up gets them: every page of the chat loaded into the store.
    for (int i = 0; i < 10000; ++i)
        rig.bloc->add(MessageReceived{message(c, i, start)});
    // The rig records every notification; the program shows them and keeps none.
    rig.desktop.payloads = QStringList();
    readThrough(rig, clock, c, [&](const Room& room) {
        const HeapFigures heapScrolled = heapFigures();
        std::printf("part three: resident %.1f MB with no room shown yet, %.1f MB after a 200-message chat was read "
                    "and closed (%.1f MB anonymous; heap %.1f MB in use, %.1f MB free), %.1f MB after opening and "
                    "scrolling %d rows (%.1f MB anonymous; heap %.1f in use, %.1f free)\n",
                    untouched / 1024.0, before / 1024.0, anonBefore / 1024.0, heapBefore.inUseMB, heapBefore.freeMB,
                    residentKiB() / 1024.0, room.rows(), residentKiB("RssAnon:") / 1024.0, heapScrolled.inUseMB,
                    heapScrolled.freeMB);
    });
    settle(3000);
    const HeapFigures heapClosed = heapFigures();
    std::printf("part three: resident %.1f MB 3 s after closing the chat (%.1f MB anonymous; heap %.1f MB in use, "
                "%.1f MB free; %zu messages kept loaded)\n",
                residentKiB() / 1024.0, residentKiB("RssAnon:") / 1024.0, heapClosed.inUseMB, heapClosed.freeMB,
                rig.bloc->messages(c).size());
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
    FakeClock clock;
    const QStringList args = app.arguments();
    const int only = args.indexOf(QStringLiteral("--conversations"));
    if (only >= 0) {
        partTwo(dir, 1000, 1000, std::max(1, args.value(only + 1).toInt()));
        return 0;
    }
    if (args.contains(QStringLiteral("--memory-only"))) {
        partThree(dir);
        return 0;
    }
    const bool onlyTwo = args.contains(QStringLiteral("--burst-only"));
    if (!onlyTwo)
        partOne(dir, clock);
    if (!args.contains(QStringLiteral("--room-only"))) {
        partTwo(dir, 1000, 1000, 22);
        partTwo(dir, 1000, 1000, 5000);
    }
    if (!onlyTwo && !args.contains(QStringLiteral("--room-only")))
        partThree(dir);
    return 0;
}
