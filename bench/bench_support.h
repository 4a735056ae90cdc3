#pragma once

// Small measuring tools the benchmarks share.

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include <unistd.h>

namespace zorva::bench {

// Lets the event loop run for `ms`.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// VmRSS of a process in KiB, or -1.
inline long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The middle value of a run's samples; 0 when there are none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// CPU time the calling thread has used, in milliseconds: unlike wall time it leaves out the time
// other processes on a loaded machine take from it.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest gap between two turns of the event loop since the last reset.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.nsecsElapsed());
            clock_.restart();
        });
    }
    void reset()
    {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    double longestMs()
    {
        timer_.stop();
        return double(std::max(longest_, clock_.nsecsElapsed())) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Counts how often the calling thread's event loop wakes up (each turn that follows a wait).
class WakeCounter {
public:
    WakeCounter()
    {
        connection_ = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                       [this] { ++wakes_; });
    }
    ~WakeCounter() { QObject::disconnect(connection_); }
    WakeCounter(const WakeCounter&) = delete;
    WakeCounter& operator=(const WakeCounter&) = delete;
    void reset() { wakes_ = 0; }
    int wakes() const { return wakes_; }

private:
    QMetaObject::Connection connection_;
    int wakes_ = 0;
};

// Runs `run` with the environment's display, or with an X server of its own (1600x1000) for the
// run when there is none. Without either nothing is measured: `bench` says so, and 0 is returned.
inline int onDisplay(const char* bench, const std::function<int(const QProcessEnvironment&)>& run)
{
    QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
    QProcess xvfb;
    if (!display.contains(QStringLiteral("DISPLAY"))) {
        // The server tells its display number on the given descriptor.
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return 0;
        xvfb.setChildProcessModifier([pipeFds] { ::close(pipeFds[0]); });
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QString::number(pipeFds[1]), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
        ::close(pipeFds[1]);
        char number[16] = {};
        const ssize_t got = ::read(pipeFds[0], number, sizeof number - 1);
        ::close(pipeFds[0]);
        if (got <= 0) {
            std::printf("%s: no DISPLAY and Xvfb did not start; nothing measured\n", bench);
            return 0;
        }
        display.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number).trimmed());
    }
    const int status = run(display);
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished();
    }
    return status;
}

// A desktop session's keyring for one run: a session bus of its own (which starts nothing on
// demand) and a GNOME keyring daemon on it, its login keyring made in `dataHome` and unlocked with
// a known password, as a log-in leaves it. A program run with `environment()` keeps its key there
// as on a user's desktop. `start()` says why not when it cannot (no dbus-daemon or
// gnome-keyring-daemon installed); the run then goes on without a keyring and should say so.
class KeyringSession {
public:
    KeyringSession() = default;
    ~KeyringSession() { stop(); }
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // Empty when the keyring answers on the bus, otherwise why it does not.
    QString start(const QString& dataHome)
    {
        const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busDaemon.isEmpty() || keyringDaemon.isEmpty())
            return QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed");
        if (!dir_.isValid() || !QDir().mkpath(dataHome))
            return QStringLiteral("no folder for the session bus or the keyring");
        const QString config = dir_.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write %1").arg(config);
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><keep_umask/><listen>unix:dir="
                   + dir_.path().toUtf8()
                   + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        bus_.start(busDaemon,
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!bus_.waitForStarted() || !bus_.waitForReadyRead(10000))
            return QStringLiteral("the session bus did not start");
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("HOME"), dir_.path());
        keyring_.setProcessEnvironment(env);
        keyring_.setProcessChannelMode(QProcess::MergedChannels);
        keyring_.setStandardOutputFile(dir_.filePath(QStringLiteral("keyring.log")));
        // --unlock reads the login password from its input and makes the login keyring the default.
        keyring_.start(
            keyringDaemon,
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!keyring_.waitForStarted())
            return QStringLiteral("gnome-keyring-daemon did not start");
        keyring_.write("bench-login");
        keyring_.waitForBytesWritten();
        keyring_.closeWriteChannel();
        QElapsedTimer wait;
        wait.start();
        QString answer;
        while (wait.elapsed() < 10000 && keyring_.state() == QProcess::Running) {
            QProcess ask;
            ask.setProcessEnvironment(env);
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.secrets"),
                       QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                       QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                       QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Locked")});
            ask.waitForFinished(5000);
            const QByteArray said = ask.readAllStandardOutput();
            if (ask.exitCode() == 0 && said.contains("boolean false"))
                return {};
            answer = QString::fromUtf8(said + ask.readAllStandardError()).trimmed();
            QThread::msleep(50);
        }
        QFile log(dir_.filePath(QStringLiteral("keyring.log")));
        log.open(QIODevice::ReadOnly);
        return QStringLiteral("the keyring did not answer unlocked on the session bus (%1; %2)")
            .arg(answer, QString::fromUtf8(log.read(2000)).trimmed());
    }

    // What a program of the session needs to find the keyring.
    void addTo(QProcessEnvironment& env) const { env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_); }

    void stop()
    {
        for (QProcess* process : {&keyring_, &bus_}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished();
        }
    }

private:
    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QString address_;
};

}  // namespace zorva::bench
