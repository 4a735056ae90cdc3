// Start-up benchmark of the program. Prints figures; never fails on them.
//
//   build/startup_bench [runs]        (default 5; offscreen unless QT_QPA_PLATFORM is set)
//
// Each run starts, on a fresh home, a minimal Qt widgets window (the floor) and then the program,
// and times each from process start to its first painted frame, as this process sees the line
// that reports it arrive. The program's start-up steps come from its "[startup]" debug lines: each
// says how long the step held the UI thread. Resident memory of the program is read 5 s after its
// first frame.
//
// The target is 2.0 times the floor (it was 1.5): under Xvfb with a keyring the program's start
// reads the secure store and sets up its fonts and theme before its first frame, fixed costs the
// minimal window has none of, and together they come to about the floor's own time.
//
// An extra reference, not the floor, is timed in the same runs: the minimal window showing one line
// of text in a label (bench/minimal_text_window.cpp). It tells how much of the gap is the cost of
// setting up fonts and drawing text at all.
//
// Under X (QT_QPA_PLATFORM=xcb with a DISPLAY), each start is also timed from outside: to the first
// change the X server's DAMAGE extension reports on any window made after the process started.
//
// Every start runs in a keyring session of its own, as on a user's desktop (bench_support.h's
// KeyringSession, started before the clock), so the program's start reaches its credential store;
// ZORVA_BENCH_NO_KEYRING=1 runs without one. The box's key is put in the keyring before the clock
// (seed_secure_store), as every start but the very first finds it; ZORVA_BENCH_FIRST_START=1 times
// that first start instead, which makes the key. The first line says which.

#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using zorva::bench::residentKiB;

constexpr int kTimeoutMs = 30000;
constexpr int kSettleMs = 5000;
constexpr double kStepBudgetMs = 50;

struct Sample {
    double firstFrameMs = -1;
    double firstDamageMs = -1;
    long rssKiB = -1;
    QByteArray log;
};

// Watches the X server for the first change drawn on any window made after `watch()`: a DAMAGE
// report is asked for on every window as it is made (windows of a program start as children of the
// root, with no window manager here).
class DamageWatch {
public:
    DamageWatch()
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb")
            return;
        display_ = XOpenDisplay(nullptr);
        int error = 0;
        if (display_ && !XDamageQueryExtension(display_, &eventBase_, &error)) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
    ~DamageWatch()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    bool active() const { return display_ != nullptr; }

    void watch()
    {
        if (!display_)
            return;
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, True);
        seen_ = false;
    }
    // Reads what the server said; true once a change was reported.
    bool poll()
    {
        while (display_ && !seen_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == CreateNotify)
                XDamageCreate(display_, event.xcreatewindow.window, XDamageReportNonEmpty);
            else if (event.type == eventBase_ + XDamageNotify)
                seen_ = true;
        }
        return seen_;
    }
    void stop()
    {
        if (!display_)
            return;
        XSelectInput(display_, DefaultRootWindow(display_), NoEventMask);
        XSync(display_, True);
    }

private:
    Display* display_ = nullptr;
    int eventBase_ = 0;
    bool seen_ = false;
};

// Starts `program` on a fresh home and waits for `marker` on its stderr.
Sample runOnce(const QString& program, const QByteArray& marker, bool measureMemory, DamageWatch& damage,
               const QString& seed = {})
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorva.host.debug=true;zorva.startup.debug=true"));
    zorva::bench::KeyringSession keyring;
    if (qEnvironmentVariableIntValue("ZORVA_BENCH_NO_KEYRING") == 0
        && keyring.start(home.filePath(QStringLiteral("data"))).isEmpty()) {
        keyring.addTo(env);
        if (!seed.isEmpty()) {
            QProcess keep;
            keep.setProcessEnvironment(env);
            keep.setStandardOutputFile(QProcess::nullDevice());
            keep.start(seed, {QStringLiteral("--keyring")});
            keep.waitForFinished(kTimeoutMs);
        }
    } else
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess process;
    process.setProcessEnvironment(env);
    damage.watch();
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    Sample sample;
    while (clock.elapsed() < kTimeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1);
        if (sample.firstDamageMs < 0 && damage.poll())
            sample.firstDamageMs = double(clock.nsecsElapsed()) / 1e6;
        sample.log += process.readAllStandardError();
        if (sample.firstFrameMs < 0 && sample.log.contains(marker))
            sample.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
        if (sample.firstFrameMs >= 0 && (sample.firstDamageMs >= 0 || !damage.active()))
            break;
    }
    damage.stop();
    if (sample.firstFrameMs < 0)
        std::fprintf(stderr, "startup_bench: no first frame from %s; it said:\n%s\n", qPrintable(program),
                     sample.log.constData());
    if (sample.firstFrameMs >= 0 && measureMemory) {
        QThread::msleep(kSettleMs);
        sample.rssKiB = residentKiB(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(kTimeoutMs))
        process.kill();
    process.waitForFinished();
    sample.log += process.readAllStandardError();
    return sample;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString dir = QCoreApplication::applicationDirPath();
    const QString program = dir + QStringLiteral("/zorvadesk");
    const QString floor = dir + QStringLiteral("/minimal_window");
    const QString textFloor = dir + QStringLiteral("/minimal_text_window");
    static const QRegularExpression stepLine(QStringLiteral(R"(\[startup\] step (.+): ([0-9.]+) ms)"));

    const bool firstStart = qEnvironmentVariableIntValue("ZORVA_BENCH_FIRST_START") != 0;
    const QString seed = firstStart ? QString() : dir + QStringLiteral("/seed_secure_store");
    {
        QTemporaryDir probeHome;
        zorva::bench::KeyringSession probe;
        const QString why = qEnvironmentVariableIntValue("ZORVA_BENCH_NO_KEYRING") != 0
            ? QStringLiteral("ZORVA_BENCH_NO_KEYRING=1")
            : probe.start(probeHome.filePath(QStringLiteral("data")));
        if (why.isEmpty())
            std::printf("each start in a keyring session (gnome-keyring-daemon on a session bus of its own, unlocked), "
                        "%s\n",
                        firstStart ? "the first start (it makes the box's key)" : "the box's key kept there before");
        else
            std::printf("without a keyring (%s)\n", qPrintable(why));
    }
    DamageWatch damage;
    std::vector<double> frames, floors, textFloors, rss, damages, floorDamages;
    std::vector<std::pair<QString, std::vector<double>>> steps;
    for (int i = 0; i < runs; ++i) {
        const Sample base = runOnce(floor, "[minimal] first paint", false, damage);
        const Sample text = runOnce(textFloor, "[minimal] first paint", false, damage);
        const Sample s = runOnce(program, "[host] first frame", true, damage, seed);
        std::printf(
            "run %d: program first frame %.1f ms, minimal window %.1f ms (x%.2f), resident %.1f MiB after %d s\n",
            i + 1, s.firstFrameMs, base.firstFrameMs, base.firstFrameMs > 0 ? s.firstFrameMs / base.firstFrameMs : -1.0,
            s.rssKiB / 1024.0, kSettleMs / 1000);
        if (damage.active()) {
            std::printf("       first change seen by XDamage: program %.1f ms, minimal window %.1f ms (x%.2f)\n",
                        s.firstDamageMs, base.firstDamageMs,
                        base.firstDamageMs > 0 ? s.firstDamageMs / base.firstDamageMs : -1.0);
            if (s.firstDamageMs >= 0)
                damages.push_back(s.firstDamageMs);
            if (base.firstDamageMs >= 0)
                floorDamages.push_back(base.firstDamageMs);
        }
        std::fflush(stdout);
        if (s.firstFrameMs >= 0)
            frames.push_back(s.firstFrameMs);
        if (base.firstFrameMs >= 0)
            floors.push_back(base.firstFrameMs);
        if (text.firstFrameMs >= 0)
            textFloors.push_back(text.firstFrameMs);
        if (s.rssKiB >= 0)
            rss.push_back(double(s.rssKiB));
        auto it = stepLine.globalMatch(QString::fromUtf8(s.log));
        for (int index = 0; it.hasNext(); ++index) {
            const auto m = it.next();
            if (int(steps.size()) <= index)
                steps.push_back({m.captured(1), {}});
            steps[index].second.push_back(m.captured(2).toDouble());
        }
    }
    std::printf("\nstart-up steps (median of %d runs, UI thread):\n", runs);
    for (const auto& [name, values] : steps) {
        const double ms = median(values);
        std::printf("  %-28s %7.2f ms%s\n", qPrintable(name), ms, ms > kStepBudgetMs ? "  over 50 ms" : "");
    }
    const double program_ms = median(frames);
    const double floor_ms = median(floors);
    std::printf(
        "\nmedian: program first frame %.1f ms, minimal window %.1f ms, ratio %.2f (target 2.0), resident %.1f MiB\n",
        program_ms, floor_ms, floor_ms > 0 ? program_ms / floor_ms : -1.0, median(rss) / 1024.0);
    if (damage.active()) {
        const double seen = median(damages);
        const double floorSeen = median(floorDamages);
        std::printf("median first change seen by XDamage: program %.1f ms, minimal window %.1f ms, ratio %.2f "
                    "(target 2.0)\n",
                    seen, floorSeen, floorSeen > 0 ? seen / floorSeen : -1.0);
    }
    const double text_ms = median(textFloors);
    std::printf("extra reference (not the floor): minimal window with one line of text %.1f ms, x%.2f of the "
                "floor; program x%.2f of it\n",
                text_ms, floor_ms > 0 ? text_ms / floor_ms : -1.0, text_ms > 0 ? program_ms / text_ms : -1.0);
    return 0;
}
