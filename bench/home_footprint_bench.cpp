// The real program at rest: memory and CPU of the signed-in home, of a round of every section, and of
// pages that have nothing to do. Prints figures next to their goals; never fails on them.
//
//   build/home_footprint_bench [rounds]      (default 30 rounds of the activity bar)
//
// ZORVA_BENCH_MEMORY_ONLY=1 leaves the idle CPU lines out (a run of memory figures only);
// ZORVA_BENCH_SMAPS=<prefix> copies /proc/<pid>/smaps at each memory line to <prefix>-<when>.smaps, and
// ZORVA_BENCH_PROBE=<program> runs that program there with the pid and the moment as its arguments.
// ZORVA_BENCH_WRAP="<program> <arguments>" runs zorvadesk under that program.
//
// It starts the dev server on the port the program was built for (with the demo home: unread rows
// among its conversations), signs the demo user in by seeding tokens into a fresh home, and runs the
// program under X: the display in DISPLAY, or an Xvfb of its own when none is set. The activity bar
// is clicked with xdotool. CPU comes from /proc over 10 s after the page has been left alone for
// 12 s; memory is VmRSS: the home's 10 s after the program's first frame, a round's 4 s after a page
// opened.
//
// It runs in a keyring session as on a user's desktop (bench_support.h's KeyringSession: the box's
// key is kept and read there, which maps the keyring's client code), and says so; with
// ZORVA_BENCH_NO_KEYRING=1, or where no keyring daemon is installed, without one (the key then
// comes from the key file beside the box).

#include "bench/bench_support.h"
#include "bench/dev_server_requests.h"

#include <zorva/build_config.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using zorva::bench::residentKiB;
using zorva::bench::spin;

constexpr int kIdleMs = 10000;
constexpr int kSettleMs = 4000;
constexpr int kAfterFirstFrameMs = 10000;
// A page left alone this long has no business drawing: its pulses have come to rest.
constexpr int kLeftAloneMs = 12000;
constexpr int kSectionSettleMs = 700;
constexpr int kTimeoutMs = 30000;
// The window's activity bar: under the 44 px title bar a 12 px gap, then 64 px cells.
constexpr int kCellX = 32;
constexpr int kFirstCellY = 44 + 12 + 32;
constexpr int kCell = 64;
const QStringList kRoutes = {
    QStringLiteral("/dashboard/messenger"),
    QStringLiteral("/dashboard/call-history"),
    QStringLiteral("/dashboard/assistant"),
    QStringLiteral("/dashboard/calendar"),
    QStringLiteral("/dashboard/billing/wallet"),
    QStringLiteral("/dashboard/notes"),
    QStringLiteral("/mail"),
    QStringLiteral("/dashboard/contacts"),
    QStringLiteral("/dashboard/profile"),
    QStringLiteral("/dashboard/settings/ai-toggles"),
    QStringLiteral("/dashboard/settings"),
};

std::optional<QJsonObject> call(QNetworkAccessManager& net, const QString& url, const QJsonObject* body)
{
    return zorva::bench::call(net, url, body, 5000);
}

bool memoryOnly() { return qEnvironmentVariableIntValue("ZORVA_BENCH_MEMORY_ONLY") != 0; }

void copySmaps(qint64 pid, const char* when)
{
    const QString prefix = qEnvironmentVariable("ZORVA_BENCH_SMAPS");
    if (!prefix.isEmpty()) {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
        QFile copy(prefix + QLatin1Char('-') + QLatin1String(when) + QStringLiteral(".smaps"));
        if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(smaps.readAll());
    }
    const QString probe = qEnvironmentVariable("ZORVA_BENCH_PROBE");
    if (!probe.isEmpty()) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(probe, {QString::number(pid), QLatin1String(when)});
        run.waitForFinished(kTimeoutMs);
    }
}

// The resident memory of a process by what is mapped (from /proc/<pid>/smaps), in the groups the
// memory notes compare, and which of the libraries only calls need are mapped.
void printResidentByGroup(qint64 pid, const char* when)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    static const QStringList kCallLibraries{QStringLiteral("libgst"),          QStringLiteral("libnice"),
                                            QStringLiteral("libgupnp"),        QStringLiteral("libsoup"),
                                            QStringLiteral("libgnutls"),       QStringLiteral("libprotobuf"),
                                            QStringLiteral("libzorva_livekit")};
    QMap<QString, long> groups;
    QStringList callsMapped;
    QString group;
    for (const QByteArray& raw : smaps.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        static const QRegularExpression kMapping(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\S+ *(.*)$"));
        const QRegularExpressionMatch mapping = kMapping.match(line);
        if (mapping.hasMatch()) {
            const QString path = mapping.captured(1).trimmed();
            const QString file = path.section(QLatin1Char('/'), -1);
            if (path.isEmpty() || path == QLatin1String("[heap]") || path.startsWith(QLatin1String("[anon")))
                group = QStringLiteral("heap and anonymous");
            else if (file == QLatin1String("app.so"))
                group = QStringLiteral("app.so");
            else if (file.startsWith(QLatin1String("libQt6")))
                group = QStringLiteral("Qt libraries");
            else if (std::any_of(kCallLibraries.begin(), kCallLibraries.end(),
                                 [&](const QString& prefix) { return file.startsWith(prefix); })) {
                group = QStringLiteral("call libraries");
                const QString name = file.section(QLatin1Char('.'), 0, 0);
                if (!callsMapped.contains(name))
                    callsMapped.append(name);
            } else if (path.startsWith(QLatin1String("/SYSV")) || path.startsWith(QLatin1String("/memfd")))
                group = QStringLiteral("shared memory (X)");
            else if (path.startsWith(QLatin1Char('[')))
                group = QStringLiteral("other");
            else
                group = QStringLiteral("other files");
        } else if (line.startsWith(QLatin1String("Rss:"))) {
            groups[group] += line.mid(4).trimmed().section(QLatin1Char(' '), 0, 0).toLong();
        }
    }
    std::printf("  resident by mapping %s:", when);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        std::printf(" %s %.1f MiB;", qPrintable(it.key()), it.value() / 1024.0);
    std::printf("\n  call libraries mapped %s: %s\n", when,
                callsMapped.isEmpty() ? "none" : qPrintable(callsMapped.join(QLatin1String(", "))));
}

// User and system CPU of a process (all its threads, those ended too), in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

class Program {
public:
    explicit Program(QProcess& process) : process_(process) {}

    // Reads what the program said until `needle` shows up after `from`, or the time-out.
    bool waitFor(const QByteArray& needle, qsizetype from = 0, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && process_.state() == QProcess::Running) {
            log_ += process_.readAllStandardError();
            if (log_.indexOf(needle, from) >= 0)
                return true;
            process_.waitForReadyRead(20);
        }
        log_ += process_.readAllStandardError();
        return log_.indexOf(needle, from) >= 0;
    }
    void drain()
    {
        process_.waitForReadyRead(1);
        log_ += process_.readAllStandardError();
    }
    qsizetype logSize() const { return log_.size(); }
    const QByteArray& log() const { return log_; }
    qint64 pid() const { return process_.processId(); }

    // Lets the program run for `ms` while its output is read.
    void idle(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            process_.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(200, ms - clock.elapsed()))));
            log_ += process_.readAllStandardError();
        }
    }

    // Share of one core the program used over `ms`.
    double cpuShare(int ms)
    {
        const double before = cpuSeconds(pid());
        QElapsedTimer wall;
        wall.start();
        idle(ms);
        const double used = cpuSeconds(pid()) - before;
        return 100.0 * used / (double(wall.elapsed()) / 1000.0);
    }

private:
    QProcess& process_;
    QByteArray log_;
};

int run(const QProcessEnvironment& display, int rounds)
{
    const QUrl base(QString::fromUtf8(zorva::build::kApiBaseUrl.data(), qsizetype(zorva::build::kApiBaseUrl.size())));
    if (base.host() != QStringLiteral("127.0.0.1") && base.host() != QStringLiteral("localhost")) {
        std::printf("home_footprint_bench: the program is built for %s, not a local dev server; nothing measured\n",
                    qPrintable(base.toString()));
        return 0;
    }
    const QString root = QStringLiteral(ZORVA_SOURCE_DIR);
    const QString dir = QCoreApplication::applicationDirPath();

    QProcess server;
    server.setWorkingDirectory(root);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("devserver"), QStringLiteral("--port"),
                  QString::number(base.port()), QStringLiteral("--seed"), QStringLiteral("demo-home")});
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
        std::printf("home_footprint_bench: the dev server did not start on port %d (is it in use?)\n", base.port());
        server.kill();
        server.waitForFinished();
        return 0;
    }
    QJsonObject who{{QStringLiteral("userId"), demo->value(QStringLiteral("userId"))}};
    const std::optional<QJsonObject> tokens = call(net, origin + QStringLiteral("/__test__/tokens"), &who);

    QTemporaryDir home;
    zorva::bench::KeyringSession keyring;
    QString withoutKeyring = QStringLiteral("ZORVA_BENCH_NO_KEYRING=1");
    if (qEnvironmentVariableIntValue("ZORVA_BENCH_NO_KEYRING") == 0)
        withoutKeyring = keyring.start(home.filePath(QStringLiteral("data")));
    QProcessEnvironment env = display;
    if (withoutKeyring.isEmpty()) {
        keyring.addTo(env);
        std::printf("in a keyring session (gnome-keyring-daemon on a session bus of its own, unlocked)\n");
    } else {
        // No session bus at all: the program must not find the machine's.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        std::printf("without a keyring (%s): the box's key comes from the key file\n", qPrintable(withoutKeyring));
    }
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorva.host.debug=true;zorva.router.debug=true"));
    QProcess seed;
    seed.setProcessEnvironment(env);
    seed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    seed.start(
        dir + QStringLiteral("/seed_secure_store"),
        QStringList(withoutKeyring.isEmpty() ? QStringList{QStringLiteral("--keyring")} : QStringList())
            + QStringList{QStringLiteral("access_token=") + tokens->value(QStringLiteral("accessToken")).toString(),
                          QStringLiteral("refresh_token=") + tokens->value(QStringLiteral("refreshToken")).toString(),
                          QStringLiteral("user_id=") + tokens->value(QStringLiteral("userId")).toString(),
                          QStringLiteral("onboarding_seen=true"), QStringLiteral("app_language=en"),
                          QStringLiteral("app_theme=light")});
    seed.waitForFinished(kTimeoutMs);
    if (seed.exitStatus() != QProcess::NormalExit || seed.exitCode() != 0) {
        std::printf("home_footprint_bench: the secure store was not seeded; nothing measured\n");
        server.kill();
        server.waitForFinished();
        return 0;
    }

    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer started;
    started.start();
    // ZORVA_BENCH_WRAP runs the program under another (heaptrack, perf): the memory lines then count the
    // wrapper, and the clicks may not find the window; what the wrapper records is what counts.
    QStringList wrap = qEnvironmentVariable("ZORVA_BENCH_WRAP").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wrap.isEmpty())
        process.start(dir + QStringLiteral("/zorvadesk"), {});
    else
        process.start(wrap.takeFirst(), wrap << dir + QStringLiteral("/zorvadesk"));
    process.waitForStarted(kTimeoutMs);
    Program program(process);
    if (!program.waitFor("[host] first frame")) {
        std::printf("home_footprint_bench: no first frame; the program said:\n%s\n", program.log().constData());
        server.kill();
        server.waitForFinished();
        return 0;
    }
    const double firstFrameMs = double(started.elapsed());
    const QByteArray homeLine = "[router] location: " + kRoutes[0].toUtf8();
    if (!program.waitFor(homeLine)) {
        std::printf("home_footprint_bench: the signed-in home did not open; the program said:\n%s\n",
                    program.log().constData());
        process.kill();
        server.kill();
        process.waitForFinished();
        server.waitForFinished();
        return 0;
    }
    program.idle(int(std::max<qint64>(0, qint64(firstFrameMs) + kAfterFirstFrameMs - started.elapsed())));
    const long homeKiB = residentKiB(program.pid());
    std::printf("first frame %.0f ms after start\n", firstFrameMs);
    std::printf("signed-in home: resident %.1f MiB %d s after the first frame (goal at most 60 MiB) %s\n",
                homeKiB / 1024.0, kAfterFirstFrameMs / 1000, homeKiB <= 60 * 1024 ? "met" : "MISSED");
    printResidentByGroup(program.pid(), "at the home");
    copySmaps(program.pid(), "home");
    std::fflush(stdout);
    if (!memoryOnly()) {
        program.idle(std::max(0, kLeftAloneMs - kAfterFirstFrameMs));
        const double homeIdle = program.cpuShare(kIdleMs);
        std::printf("signed-in home with unread rows, idle: %.2f%% of a core over %d s (goal under 1%%) %s\n", homeIdle,
                    kIdleMs / 1000, homeIdle < 1 ? "met" : "MISSED");
        std::fflush(stdout);
    }

    // The activity bar, by xdotool.
    QProcess find;
    find.setProcessEnvironment(env);
    find.start(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(program.pid())});
    find.waitForFinished(kTimeoutMs);
    const QString window = QString::fromLatin1(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
    if (window.isEmpty()) {
        std::printf("home_footprint_bench: the window was not found by xdotool (is it installed?)\n");
        process.kill();
        server.kill();
        process.waitForFinished();
        server.waitForFinished();
        return 0;
    }
    const auto visit = [&](int section) {
        const qsizetype from = program.logSize();
        QProcess click;
        click.setProcessEnvironment(env);
        click.start(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(kCellX),
                     QString::number(kFirstCellY + section * kCell), QStringLiteral("click"), QStringLiteral("1")});
        click.waitForFinished(kTimeoutMs);
        const bool arrived = program.waitFor("[router] location: " + kRoutes[section].toUtf8(), from, 10000);
        program.idle(kSectionSettleMs);
        return arrived;
    };
    const auto round = [&] {
        bool all = true;
        for (int section = 1; section < kRoutes.size(); ++section)
            all = visit(section) && all;
        return visit(0) && all;
    };
    if (!round())
        std::printf("(not every section answered its click)\n");
    program.idle(kSettleMs);
    const long oneKiB = residentKiB(program.pid());
    std::printf("after every section once and back: resident %.1f MiB, %+.1f MiB over the home (goal within 10 MiB) "
                "%s\n",
                oneKiB / 1024.0, (oneKiB - homeKiB) / 1024.0, oneKiB - homeKiB <= 10 * 1024 ? "met" : "MISSED");
    printResidentByGroup(program.pid(), "after one round");
    copySmaps(program.pid(), "one-round");
    std::fflush(stdout);
    for (int i = 1; i < rounds; ++i)
        round();
    program.idle(kSettleMs);
    const long manyKiB = residentKiB(program.pid());
    std::printf("after %d rounds: resident %.1f MiB, %+.1f MiB over one round, %.3f MiB a round (goal within 5 MiB) "
                "%s\n",
                rounds, manyKiB / 1024.0, (manyKiB - oneKiB) / 1024.0,
                rounds > 1 ? (manyKiB - oneKiB) / 1024.0 / (rounds - 1) : 0.0,
                manyKiB - oneKiB <= 5 * 1024 ? "met" : "MISSED");
    if (rounds > 1) {
        printResidentByGroup(program.pid(), "after the rounds");
        copySmaps(program.pid(), "rounds");
    }
    std::fflush(stdout);

    // Pages with nothing to do.
    const QList<int> idlePages = memoryOnly() ? QList<int>{} : QList<int>{5, 2, 0};
    for (int section : idlePages) {
        visit(section);
        program.idle(kLeftAloneMs);
        const double share = program.cpuShare(kIdleMs);
        std::printf("%s idle: %.2f%% of a core over %d s (goal under 1%%) %s\n", qPrintable(kRoutes[section]), share,
                    kIdleMs / 1000, share < 1 ? "met" : "MISSED");
        std::fflush(stdout);
    }

    process.terminate();
    if (!process.waitForFinished(kTimeoutMs))
        process.kill();
    process.waitForFinished();
    server.terminate();
    if (!server.waitForFinished(kTimeoutMs))
        server.kill();
    server.waitForFinished();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    return zorva::bench::onDisplay("home_footprint_bench",
                                   [&](const QProcessEnvironment& display) { return run(display, rounds); });
}
