// The real program opening a 10,000-message chat from its home: the time from the click on the
// chat's row to the first paint of its message list, measured from outside the program. Prints
// figures next to their goal (under 50 ms); never fails on them.
//
//   build/chat_open_bench [openings]      (default 10, the first printed apart)
//
// It starts the dev server on the port the program was built for (`--seed demo-home`), adds a
// direct chat of the demo user with 10,000 messages (the newest chat, so the first of the list's
// chats), signs the demo user in by seeding tokens into a fresh home, and runs `zorvadesk` under X
// (DISPLAY, or an Xvfb of its own). Once the program has taken the chat's messages in (its sync
// has gone quiet), the row is clicked through XTEST; the program tells the moment its chat list's
// first paint is done, just before the window is flushed, on the monotonic clock (the log category
// zorva.chatroom.paint, which only this benchmark switches on), and this process reads the same
// clock as it hands the click to the X server. Between openings the chat's back arrow leads home, so
// that each opening builds its room anew. The program also tells the longest its UI thread was held
// in the 2 s after that paint (a press made then waits as long), and this process counts the pages
// the program touched for the first time from the click until it read that paint (its minor page
// faults, each 20-40 us on a virtual machine). The home is fresh: the first opening is the first of
// a new install (GStreamer, for instance, had no plug-in registry; the program has it built aside
// once its start is over, and the quiet waited for includes that build's line).
// ZORVA_BENCH_SHOTS=<folder> saves a picture of the screen after each step; ZORVA_BENCH_PERF=<file>
// records the first opening (ZORVA_BENCH_PERF_OPENING=<n>: the n-th) with perf, from a second
// before the click to 2 s after the first paint.

#include "bench/bench_support.h"
#include "bench/dev_server_requests.h"

#include <zorva/build_config.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using zorva::bench::spin;

constexpr int kMessages = 10000;
constexpr int kTimeoutMs = 30000;
// The sync has taken everything in once the program has said nothing for this long.
constexpr int kQuietMs = 3000;
// In the program's 1280 x 800 window, the home's list (a column in the middle) shows the demo's
// contact request, the two assistants and the saved messages above the newest chat, which is the
// big one. An open chat fills the window; its bar's back arrow leads home.
constexpr int kRowX = 412;
constexpr int kBigChatY = 480;
constexpr int kBackX = 90;
constexpr int kBackY = 71;

std::optional<QJsonObject> call(QNetworkAccessManager& net, const QString& url, const QJsonObject* body)
{
    return zorva::bench::call(net, url, body, kTimeoutMs);
}

// Clicks the first button where the pointer is through the X server's XTEST extension, and says
// when the click left this process: xdotool spends a hundred milliseconds and more starting up and
// sends the click at an unknown moment of its run.
class Clicker {
public:
    explicit Clicker(const QByteArray& display)
    {
        connection_ = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_query_extension_reply_t* test = xcb_get_extension_data(connection_, &extension_);
        ready_ = test && test->present;
    }
    ~Clicker() { xcb_disconnect(connection_); }
    bool ready() const { return ready_; }

    // The time on the monotonic clock, in microseconds, at which the press was handed to the server.
    qint64 click()
    {
        fake(kButtonPress);
        xcb_flush(connection_);
        const qint64 at =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        fake(kButtonRelease);
        xcb_flush(connection_);
        return at;
    }

private:
    static constexpr quint8 kButtonPress = 4;
    static constexpr quint8 kButtonRelease = 5;
    // The FakeInput request of XTEST (minor opcode 2), after its major opcode and length.
    struct FakeInput {
        quint8 major = 0;
        quint8 minor = 2;
        quint16 length = 0;
        quint8 type = 0;
        quint8 detail = 1;
        quint16 unused = 0;
        quint32 time = 0;  // now
        quint32 root = 0;  // where the pointer is
        quint8 unused2[8] = {};
        qint16 rootX = 0;
        qint16 rootY = 0;
        quint8 unused3[7] = {};
        quint8 device = 0;
    };
    static_assert(sizeof(FakeInput) == 36);

    void fake(quint8 type)
    {
        FakeInput request;
        request.type = type;
        iovec parts[4];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof request;
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        const xcb_protocol_request_t kind{2, &extension_, 2, 1};
        xcb_send_request(connection_, 0, parts + 2, &kind);
    }

    xcb_extension_t extension_{"XTEST", 0};
    xcb_connection_t* connection_ = nullptr;
    bool ready_ = false;
};

// The process's minor page faults so far: each is a page of memory touched for the first time.
qint64 minorFaults(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(4096);
    // The fields after the command's closing parenthesis: state is the first, minflt the eighth.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 7 ? fields.at(7).toLongLong() : 0;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class Program {
public:
    explicit Program(QProcess& process) : process_(process) {}

    // Reads what the program said until `pattern` matches after `from`, or the time-out.
    QRegularExpressionMatch waitFor(const QRegularExpression& pattern, qsizetype from, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            log_ += process_.readAllStandardError();
            const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(log_.mid(from)));
            if (match.hasMatch() || clock.elapsed() > timeoutMs || process_.state() != QProcess::Running)
                return match;
            process_.waitForReadyRead(5);
        }
    }
    // Waits until the program has said nothing for `quietMs`, at most `timeoutMs`.
    void waitQuiet(int quietMs, int timeoutMs)
    {
        QElapsedTimer clock, quiet;
        clock.start();
        quiet.start();
        while (quiet.elapsed() < quietMs && clock.elapsed() < timeoutMs) {
            process_.waitForReadyRead(50);
            const QByteArray more = process_.readAllStandardError();
            if (!more.isEmpty()) {
                log_ += more;
                quiet.restart();
            }
        }
    }
    qsizetype logSize() const { return log_.size(); }
    const QByteArray& log() const { return log_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess& process_;
    QByteArray log_;
};

int run(const QProcessEnvironment& display, int openings)
{
    const QUrl base(QString::fromUtf8(zorva::build::kApiBaseUrl.data(), qsizetype(zorva::build::kApiBaseUrl.size())));
    if (base.host() != QStringLiteral("127.0.0.1") && base.host() != QStringLiteral("localhost")) {
        std::printf("chat_open_bench: the program is built for %s, not a local dev server; nothing measured\n",
                    qPrintable(base.toString()));
        return 0;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    QProcess server;
    server.setWorkingDirectory(QStringLiteral(ZORVA_SOURCE_DIR));
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("devserver"), QStringLiteral("--port"),
                  QString::number(base.port()), QStringLiteral("--seed"), QStringLiteral("demo-home")});
    const auto stopServer = [&] {
        server.terminate();
        if (!server.waitForFinished(kTimeoutMs))
            server.kill();
        server.waitForFinished();
    };
    QNetworkAccessManager net;
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(base.port());
    std::optional<QJsonObject> demo;
    QElapsedTimer wait;
    wait.start();
    while (!demo && wait.elapsed() < kTimeoutMs && server.state() != QProcess::NotRunning) {
        spin(100);
        if (call(net, origin + QStringLiteral("/health"), nullptr))
            demo = call(net, origin + QStringLiteral("/__test__/demo"), nullptr);
    }
    if (!demo) {
        std::printf("chat_open_bench: the dev server did not start on port %d (is it in use?)\n", base.port());
        stopServer();
        return 0;
    }
    const QString me = demo->value(QStringLiteral("userId")).toString();

    // The big chat: a person of its own and 10,000 messages, the newest of the home.
    const QJsonObject crowdAsk{
        {QStringLiteral("userId"), me}, {QStringLiteral("count"), 1}, {QStringLiteral("groupEvery"), 0}};
    const std::optional<QJsonObject> crowd = call(net, origin + QStringLiteral("/__test__/messenger/crowd"), &crowdAsk);
    const QString chat = crowd ? crowd->value(QStringLiteral("conversationIds")).toArray().at(0).toString() : QString();
    const QString peer = crowd ? crowd->value(QStringLiteral("peerIds")).toArray().at(0).toString() : QString();
    static const QStringList texts = {
        QStringLiteral("ok"), QStringLiteral("See you tomorrow at ten, and bring the report please"),
        QStringLiteral("A longer message that wraps over several lines of the bubble because it keeps going and "
                       "going with details about the plan, the budget and https://zorva.test/plan")};
    QJsonArray messages;
    for (int i = 0; i < kMessages; ++i)
        messages.append(QJsonObject{{QStringLiteral("conversationId"), chat},
                                    {QStringLiteral("senderId"), i % 3 ? peer : me},
                                    {QStringLiteral("content"), texts.at(i % texts.size())}});
    const QJsonObject seedAsk{{QStringLiteral("messages"), messages}};
    if (chat.isEmpty() || !call(net, origin + QStringLiteral("/__test__/messenger/seed"), &seedAsk)) {
        std::printf("chat_open_bench: the dev server did not make the big chat\n");
        stopServer();
        return 0;
    }
    const QJsonObject who{{QStringLiteral("userId"), me}};
    const std::optional<QJsonObject> tokens = call(net, origin + QStringLiteral("/__test__/tokens"), &who);

    QTemporaryDir home;
    QProcessEnvironment env = display;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("zorva.host.debug=true;zorva.router.debug=true;zorva.messenger.sync.debug=true;"
                              "zorva.chatroom.paint.debug=true;zorva.engine.sound.debug=true"));
    QProcess seed;
    seed.setProcessEnvironment(env);
    seed.start(dir + QStringLiteral("/seed_secure_store"),
               {QStringLiteral("access_token=") + tokens->value(QStringLiteral("accessToken")).toString(),
                QStringLiteral("refresh_token=") + tokens->value(QStringLiteral("refreshToken")).toString(),
                QStringLiteral("user_id=") + me, QStringLiteral("onboarding_seen=true"),
                QStringLiteral("app_language=en"), QStringLiteral("app_theme=light")});
    seed.waitForFinished(kTimeoutMs);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(dir + QStringLiteral("/zorvadesk"), {});
    process.waitForStarted(kTimeoutMs);
    Program program(process);
    const auto stopAll = [&] {
        process.terminate();
        if (!process.waitForFinished(kTimeoutMs))
            process.kill();
        process.waitForFinished();
        stopServer();
    };
    static const QRegularExpression homeLine(QStringLiteral("\\[router\\] location: /dashboard/messenger\\b"));
    if (!program.waitFor(homeLine, 0).hasMatch()) {
        std::printf("chat_open_bench: the signed-in home did not open; the program said:\n%s\n",
                    program.log().constData());
        stopAll();
        return 0;
    }
    program.waitQuiet(kQuietMs, 120000);

    QProcess find;
    find.setProcessEnvironment(env);
    find.start(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(program.pid())});
    find.waitForFinished(kTimeoutMs);
    const QString window = QString::fromLatin1(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
    if (window.isEmpty()) {
        std::printf("chat_open_bench: the window was not found by xdotool (is it installed?)\n");
        stopAll();
        return 0;
    }
    const QString shots = qEnvironmentVariable("ZORVA_BENCH_SHOTS");
    int shot = 0;
    const auto picture = [&] {
        if (shots.isEmpty())
            return;
        QProcess grab;
        grab.setProcessEnvironment(env);
        grab.start(QStringLiteral("import"),
                   {QStringLiteral("-window"), QStringLiteral("root"),
                    QStringLiteral("%1/open-%2.png").arg(shots).arg(++shot)});
        grab.waitForFinished(kTimeoutMs);
    };
    const auto xdotool = [&](const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(kTimeoutMs);
    };
    const auto pointAt = [&](int x, int y) {
        xdotool(
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y)});
    };
    picture();

    static const QRegularExpression painted(QStringLiteral("\\[paint\\] chat list first painted at (\\d+) us"));
    // The log hides ids: the chat is told apart by its row, checked on the pictures.
    static const QRegularExpression chatRoute(QStringLiteral("\\[router\\] location: /dashboard/messenger/\\S"));
    Clicker clicker(env.value(QStringLiteral("DISPLAY")).toLocal8Bit());
    if (!clicker.ready()) {
        std::printf("chat_open_bench: the X server has no XTEST extension\n");
        stopAll();
        return 0;
    }
    static const QRegularExpression longestBlock(
        QStringLiteral("\\[paint\\] longest UI block in the 2 s after the first paint: (\\d+) us"));
    std::vector<double> fromClick;
    std::vector<double> held;
    for (int opening = 0; opening < openings; ++opening) {
        // Home again: each opening makes the room anew.
        if (opening > 0) {
            pointAt(kBackX, kBackY);
            clicker.click();
            program.waitQuiet(1000, 5000);
        }
        pointAt(kRowX, kBigChatY);
        spin(300);
        program.waitQuiet(300, 2000);
        // With ZORVA_BENCH_PERF=<file> the first opening (or the one ZORVA_BENCH_PERF_OPENING counts
        // from 1) is recorded by perf (call graphs) into <file>.
        QProcess perf;
        const QString perfFile = qEnvironmentVariable("ZORVA_BENCH_PERF");
        const int perfOpening = std::max(1, qEnvironmentVariableIntValue("ZORVA_BENCH_PERF_OPENING"));
        if (opening + 1 == perfOpening && !perfFile.isEmpty()) {
            perf.start(QStringLiteral("perf"),
                       {QStringLiteral("record"), QStringLiteral("--call-graph"), QStringLiteral("dwarf,16384"),
                        QStringLiteral("-F"), QStringLiteral("1000"), QStringLiteral("-o"), perfFile,
                        QStringLiteral("-p"), QString::number(program.pid())});
            perf.waitForStarted();
            spin(1000);
        }
        const qsizetype from = program.logSize();
        const qint64 faultsBefore = minorFaults(program.pid());
        const qint64 clicked = clicker.click();
        const QRegularExpressionMatch paint = program.waitFor(painted, from, 10000);
        const qint64 faults = minorFaults(program.pid()) - faultsBefore;
        const bool opened = program.waitFor(chatRoute, from, 1000).hasMatch();
        // Up to the end of the 2 s after the first paint, when the program tells its longest block.
        const QRegularExpressionMatch block =
            paint.hasMatch() ? program.waitFor(longestBlock, from, 10000) : QRegularExpressionMatch();
        if (perf.state() != QProcess::NotRunning) {
            perf.terminate();
            perf.waitForFinished(kTimeoutMs);
        }
        if (!paint.hasMatch() || !opened) {
            std::printf("opening %d: the click on the big chat's row opened no chat (%s); the program said:\n%s\n",
                        opening + 1, paint.hasMatch() ? "no route" : "no list painted",
                        program.log().mid(from).constData());
            picture();
            stopAll();
            return 0;
        }
        const double ms = double(paint.captured(1).toLongLong() - clicked) / 1000.0;
        fromClick.push_back(ms);
        const double blockMs = block.hasMatch() ? double(block.captured(1).toLongLong()) / 1000.0 : -1;
        held.push_back(blockMs);
        std::printf("opening %d: %.1f ms from the click to the list's first paint (%lld pages first touched by "
                    "then); the UI thread held at most %.1f ms in the 2 s after it\n",
                    opening + 1, ms, faults, blockMs);
        std::fflush(stdout);
        program.waitQuiet(500, 5000);
        picture();
    }
    const double first = fromClick.front();
    std::vector<double> later(fromClick.begin() + 1, fromClick.end());
    const double laterMs = median(later);
    std::printf("10,000-message chat, click to first list paint: first %.1f ms, later ones median %.1f ms "
                "(goal under 50 ms) %s\n",
                first, laterMs, std::max(first, laterMs) < 50 ? "met" : "MISSED");
    std::printf("longest UI block in the 2 s after the first paint: first opening %.1f ms, later ones median "
                "%.1f ms\n",
                held.front(), median(std::vector<double>(held.begin() + 1, held.end())));
    stopAll();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int openings = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
    return zorva::bench::onDisplay("chat_open_bench",
                                   [&](const QProcessEnvironment& display) { return run(display, openings); });
}
