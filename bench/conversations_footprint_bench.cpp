// The real program's messenger home with a busy account: resident memory of the signed-in home with
// the demo home's conversations and with 5,000 more, and what a burst of 1,000 incoming messages
// (1,000 a second, into one chat of the list) costs it with each: the longest time its UI thread
// took to answer, and the program's CPU per message. Prints figures next to their goals; never fails
// on them.
//
//   build/conversations_footprint_bench [conversations]     (default 5000 more than the demo home's)
//
// It starts the dev server on the port the program was built for (`--seed demo-home`), adds the
// crowd of conversations (`/__test__/messenger/crowd`: people with names and pictures, groups, an
// everyday last message, about 8 MB of list answer for 5,000), signs the demo user in by seeding
// tokens into a fresh home and runs `zorvadesk` under X (DISPLAY, or an Xvfb of its own). Memory is
// VmRSS once the list has been answered and the home has been left alone for 8 s. The UI thread's
// answer time comes from the window manager's ping (_NET_WM_PING), sent every 5 ms while the burst
// runs: the program answers it from its UI thread, so a reply that takes long is a UI thread that
// was busy that long. With ZORVA_BENCH_PERF=<file>, perf records the program during each burst.

#include "bench/bench_support.h"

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
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

using zorva::bench::residentKiB;
using zorva::bench::spin;

constexpr int kTimeoutMs = 60000;
constexpr int kHomeSettleMs = 8000;
constexpr int kBurstCount = 1000;
constexpr int kBurstPerSecond = 1000;
constexpr double kGoalMemoryMiB = 20;
constexpr double kGoalBlockMs = 50;
// "Near" the small home's cost per message.
constexpr double kGoalCpuRatio = 1.2;
// Often enough to see every block over 5 ms, seldom enough that answering costs the program little.
constexpr int kPingSpacingUs = 5000;

std::optional<QByteArray> call(QNetworkAccessManager& net, const QString& url, const QJsonObject* body,
                               const QByteArray& bearer = {}, int timeoutMs = 10000)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply =
        body ? net.post(request, QJsonDocument(*body).toJson(QJsonDocument::Compact)) : net.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError;
    const QByteArray data = ok ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (!ok)
        return std::nullopt;
    return data;
}

std::optional<QJsonObject> callJson(QNetworkAccessManager& net, const QString& url, const QJsonObject* body,
                                    int timeoutMs = 10000)
{
    const std::optional<QByteArray> data = call(net, url, body, {}, timeoutMs);
    if (!data)
        return std::nullopt;
    return QJsonDocument::fromJson(*data).object();
}

// User and system CPU of a process (all its threads), in milliseconds.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return 1000.0 * (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Pings a window the way a window manager does and keeps the longest wait for each answer.
class UiPinger {
public:
    bool open(const QByteArray& display, xcb_window_t window)
    {
        connection_ = xcb_connect(display.constData(), &screenNumber_);
        if (!connection_ || xcb_connection_has_error(connection_))
            return false;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber_; ++i)
            xcb_screen_next(&it);
        root_ = it.data->root;
        window_ = window;
        protocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        // The answer goes to the root window for whoever listens to its children.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        return protocols_ && ping_;
    }
    ~UiPinger()
    {
        stop();
        if (connection_)
            xcb_disconnect(connection_);
    }

    // One ping, answered within `timeoutMs`: the answer time in ms, or -1.
    double pingOnce(int timeoutMs)
    {
        const auto sent = std::chrono::steady_clock::now();
        const uint32_t serial = ++serial_;
        send(serial);
        while (std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(timeoutMs)) {
            if (answered(serial))
                return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
            usleep(100);
        }
        return -1;
    }

    void start()
    {
        longestMs_ = 0;
        answers_ = 0;
        over_ = 0;
        running_ = true;
        thread_ = std::thread([this] {
            while (running_) {
                const double ms = pingOnce(30000);
                if (ms < 0)
                    break;
                longestMs_ = std::max(longestMs_.load(), ms);
                ++answers_;
                if (ms > kGoalBlockMs)
                    ++over_;
                usleep(kPingSpacingUs);
            }
        });
    }
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    double longestMs() const { return longestMs_; }
    int answers() const { return answers_; }
    int over() const { return over_; }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        free(reply);
        return value;
    }
    void send(uint32_t serial)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window_;
        event.type = protocols_;
        event.data.data32[0] = ping_;
        event.data.data32[1] = serial;
        event.data.data32[2] = window_;
        xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }
    bool answered(uint32_t serial)
    {
        bool found = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->window == root_ && message->data.data32[0] == ping_ && message->data.data32[1] == serial)
                    found = true;
            }
            free(event);
        }
        return found;
    }

    xcb_connection_t* connection_ = nullptr;
    int screenNumber_ = 0;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_atom_t protocols_ = 0;
    xcb_atom_t ping_ = 0;
    uint32_t serial_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<double> longestMs_{0};
    std::atomic<int> answers_{0};
    std::atomic<int> over_{0};
};

struct Figures {
    bool ok = false;
    int conversations = 0;
    qint64 answerBytes = 0;
    double residentMiB = 0;
    double longestBlockMs = 0;
    int pings = 0;
    int pingsOver = 0;
    double cpuPerMessageMs = 0;
    double pingMsPerSecond = 0;
};

class Stopper {
public:
    explicit Stopper(QProcess& process) : process_(process) {}
    ~Stopper()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess& process_;
};

// Lets the program run for `ms`, reading what it says.
void idle(QProcess& process, QByteArray& log, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        process.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(200, ms - clock.elapsed()))));
        log += process.readAllStandardError();
    }
}

// Lets the program run until a second passes with under 3% of a core used beyond `baseMsPerSecond`
// (what answering the pings costs it), or `timeoutMs`.
void waitQuiet(QProcess& process, QByteArray& log, int timeoutMs, double baseMsPerSecond = 0)
{
    QElapsedTimer clock;
    clock.start();
    double last = cpuMs(process.processId());
    while (clock.elapsed() < timeoutMs) {
        idle(process, log, 1000);
        const double now = cpuMs(process.processId());
        const bool quiet = now - last < 30 + baseMsPerSecond;
        last = now;
        if (quiet)
            return;
    }
}

Figures measure(const QProcessEnvironment& display, int crowd)
{
    Figures figures;
    const QUrl base(QString::fromUtf8(zorva::build::kApiBaseUrl.data(), qsizetype(zorva::build::kApiBaseUrl.size())));
    const QString root = QStringLiteral(ZORVA_SOURCE_DIR);
    const QString dir = QCoreApplication::applicationDirPath();
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(base.port());
    QNetworkAccessManager net;
    if (callJson(net, origin + QStringLiteral("/health"), nullptr, 500)) {
        std::printf("conversations_footprint_bench: something already answers on port %d; nothing measured\n",
                    base.port());
        return figures;
    }

    QProcess server;
    server.setWorkingDirectory(root);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("devserver"), QStringLiteral("--port"),
                  QString::number(base.port()), QStringLiteral("--seed"), QStringLiteral("demo-home")});
    Stopper serverStopper(server);
    std::optional<QJsonObject> demo;
    QElapsedTimer wait;
    wait.start();
    while (!demo && wait.elapsed() < kTimeoutMs && server.state() != QProcess::NotRunning) {
        spin(100);
        if (callJson(net, origin + QStringLiteral("/health"), nullptr, 1000))
            demo = callJson(net, origin + QStringLiteral("/__test__/demo"), nullptr);
    }
    if (!demo) {
        std::printf("conversations_footprint_bench: the dev server did not start on port %d\n", base.port());
        return figures;
    }
    const QString userId = demo->value(QStringLiteral("userId")).toString();
    // The crowd, and one more direct chat that takes the burst.
    const QJsonObject crowdBody{{QStringLiteral("userId"), userId},
                                {QStringLiteral("count"), crowd + 1},
                                {QStringLiteral("groupEvery"), 2},
                                {QStringLiteral("groupSize"), 40}};
    const std::optional<QJsonObject> made =
        callJson(net, origin + QStringLiteral("/__test__/messenger/crowd"), &crowdBody, 300000);
    if (!made) {
        std::printf("conversations_footprint_bench: the dev server did not make the conversations\n");
        return figures;
    }
    const QString burstConversation = made->value(QStringLiteral("conversationIds")).toArray().last().toString();
    const QString burstSender = made->value(QStringLiteral("peerIds")).toArray().last().toString();
    const QJsonObject who{{QStringLiteral("userId"), userId}};
    const std::optional<QJsonObject> tokens = callJson(net, origin + QStringLiteral("/__test__/tokens"), &who);
    if (!tokens) {
        std::printf("conversations_footprint_bench: no tokens for the demo user\n");
        return figures;
    }

    QTemporaryDir home;
    QProcessEnvironment env = display;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorva.host.debug=true;zorva.router.debug=true"));
    QProcess seed;
    seed.setProcessEnvironment(env);
    seed.start(dir + QStringLiteral("/seed_secure_store"),
               {QStringLiteral("access_token=") + tokens->value(QStringLiteral("accessToken")).toString(),
                QStringLiteral("refresh_token=") + tokens->value(QStringLiteral("refreshToken")).toString(),
                QStringLiteral("user_id=") + userId, QStringLiteral("onboarding_seen=true"),
                QStringLiteral("app_language=en"), QStringLiteral("app_theme=light")});
    seed.waitForFinished(kTimeoutMs);

    // The list the program will be answered, as the server sends it (the demo home is made on the
    // server's first request, so it is in this answer too).
    const std::optional<QByteArray> list =
        call(net, origin + QStringLiteral("/messenger/conversations"), nullptr,
             tokens->value(QStringLiteral("accessToken")).toString().toUtf8(), kTimeoutMs);
    if (list) {
        figures.answerBytes = list->size();
        figures.conversations = int(QJsonDocument::fromJson(*list).array().size());
    }

    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(dir + QStringLiteral("/zorvadesk"), {});
    Stopper programStopper(process);
    process.waitForStarted(kTimeoutMs);
    QByteArray log;
    QElapsedTimer started;
    started.start();
    while (started.elapsed() < kTimeoutMs && process.state() == QProcess::Running
           && !log.contains("[router] location: /dashboard/messenger")) {
        process.waitForReadyRead(50);
        log += process.readAllStandardError();
    }
    if (!log.contains("[router] location: /dashboard/messenger")) {
        std::printf("conversations_footprint_bench: the signed-in home did not open; the program said:\n%s\n",
                    log.constData());
        return figures;
    }
    // The list has been answered (twice counting the one read above) and read.
    const auto listAnswers = [&] {
        const std::optional<QJsonObject> journal =
            callJson(net, origin + QStringLiteral("/__test__/journal?path=/messenger/conversations"), nullptr);
        int answered = 0;
        for (const QJsonValue& entry : journal ? journal->value(QStringLiteral("entries")).toArray() : QJsonArray())
            if (entry.toObject().contains(QStringLiteral("answeredEpoch")))
                ++answered;
        return answered;
    };
    while (started.elapsed() < kTimeoutMs && listAnswers() < 2)
        idle(process, log, 200);
    // Then until the program has come to rest (the list read, stored, a reload after the socket
    // connected): a second under 3% of a core, and the settling time after it.
    waitQuiet(process, log, kTimeoutMs);
    idle(process, log, kHomeSettleMs);
    figures.residentMiB = residentKiB(process.processId()) / 1024.0;

    // The window, by xdotool.
    QProcess find;
    find.setProcessEnvironment(env);
    find.start(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(process.processId())});
    find.waitForFinished(kTimeoutMs);
    const QString window = QString::fromLatin1(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
    UiPinger pinger;
    if (window.isEmpty() || !pinger.open(env.value(QStringLiteral("DISPLAY")).toUtf8(), xcb_window_t(window.toULong()))
        || pinger.pingOnce(5000) < 0) {
        std::printf("conversations_footprint_bench: the window was not found or does not answer pings (xdotool?)\n");
        return figures;
    }

    // With ZORVA_BENCH_PERF=<file> the burst is recorded by perf (call graphs) into <file>-<conversations>.
    QProcess perf;
    const QString perfFile = qEnvironmentVariable("ZORVA_BENCH_PERF");
    if (!perfFile.isEmpty()) {
        perf.start(QStringLiteral("perf"),
                   {QStringLiteral("record"), QStringLiteral("--call-graph"), QStringLiteral("dwarf,8192"),
                    QStringLiteral("-F"), QStringLiteral("250"), QStringLiteral("-o"),
                    perfFile + QLatin1Char('-') + QString::number(figures.conversations), QStringLiteral("-p"),
                    QString::number(process.processId())});
        perf.waitForStarted();
        spin(500);
    }
    // Answering a ping every 5 ms costs the program 20-40 ms of CPU a second by itself (its X thread
    // and its UI thread): measured first, it is taken out of the quiet test and of the burst's CPU, or
    // a tail of pings after the burst would count as the burst's work.
    pinger.start();
    const double pingStart = cpuMs(process.processId());
    QElapsedTimer pingClock;
    pingClock.start();
    idle(process, log, 3000);
    const double pingMsPerSecond = (cpuMs(process.processId()) - pingStart) * 1000.0 / double(pingClock.elapsed());
    QElapsedTimer burstClock;
    burstClock.start();
    const double cpuBefore = cpuMs(process.processId());
    const QJsonObject burst{{QStringLiteral("userId"), userId},
                            {QStringLiteral("conversationId"), burstConversation},
                            {QStringLiteral("senderId"), burstSender},
                            {QStringLiteral("count"), kBurstCount},
                            {QStringLiteral("perSecond"), kBurstPerSecond}};
    if (!callJson(net, origin + QStringLiteral("/__test__/messenger/burst"), &burst, 120000)) {
        pinger.stop();
        std::printf("conversations_footprint_bench: the burst was refused\n");
        return figures;
    }
    // Until the program has done what the burst gave it.
    waitQuiet(process, log, kTimeoutMs, pingMsPerSecond);
    const double last = cpuMs(process.processId());
    const double pingsMs = pingMsPerSecond * double(burstClock.elapsed()) / 1000.0;
    pinger.stop();
    if (perf.state() != QProcess::NotRunning) {
        perf.terminate();
        perf.waitForFinished(30000);
    }
    figures.cpuPerMessageMs = std::max(0.0, last - cpuBefore - pingsMs) / kBurstCount;
    figures.pingMsPerSecond = pingMsPerSecond;
    figures.longestBlockMs = pinger.longestMs();
    figures.pings = pinger.answers();
    figures.pingsOver = pinger.over();
    figures.ok = true;
    return figures;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

int run(const QProcessEnvironment& display, int crowd)
{
    const QUrl base(QString::fromUtf8(zorva::build::kApiBaseUrl.data(), qsizetype(zorva::build::kApiBaseUrl.size())));
    if (base.host() != QStringLiteral("127.0.0.1") && base.host() != QStringLiteral("localhost")) {
        std::printf("conversations_footprint_bench: the program is built for %s, not a local dev server\n",
                    qPrintable(base.toString()));
        return 0;
    }
    Figures runs[2];
    for (int i = 0; i < 2; ++i) {
        const Figures f = measure(display, i == 0 ? 0 : crowd);
        runs[i] = f;
        if (!f.ok)
            return 0;
        std::printf("home with %d conversations (list answer %.1f MB): resident %.1f MiB; burst of %d messages: "
                    "longest UI block %.1f ms (goal under %.0f ms) %s, %d of %d pings over it; CPU %.2f ms per "
                    "message (the pings' own %.0f ms a second taken out)\n",
                    f.conversations, f.answerBytes / 1e6, f.residentMiB, kBurstCount, f.longestBlockMs, kGoalBlockMs,
                    verdict(f.longestBlockMs < kGoalBlockMs), f.pingsOver, f.pings, f.cpuPerMessageMs,
                    f.pingMsPerSecond);
        std::fflush(stdout);
    }
    const double grown = runs[1].residentMiB - runs[0].residentMiB;
    std::printf("home with %d conversations over the home with %d: %+.1f MiB (goal within %.0f MiB) %s\n",
                runs[1].conversations, runs[0].conversations, grown, kGoalMemoryMiB, verdict(grown <= kGoalMemoryMiB));
    const double ratio = runs[0].cpuPerMessageMs > 0 ? runs[1].cpuPerMessageMs / runs[0].cpuPerMessageMs : 0;
    std::printf("CPU per message with %d conversations: %.2f ms, %.2fx the %.2f ms with %d (goal at most %.1fx) %s\n",
                runs[1].conversations, runs[1].cpuPerMessageMs, ratio, runs[0].cpuPerMessageMs, runs[0].conversations,
                kGoalCpuRatio, verdict(ratio <= kGoalCpuRatio));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int crowd = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    return zorva::bench::onDisplay("conversations_footprint_bench",
                                   [&](const QProcessEnvironment& display) { return run(display, crowd); });
}
