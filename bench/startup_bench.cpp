// Start-up benchmark of the program: time from process start to the first frame, and resident
// memory 5 s later. Prints figures; never fails on them.
//
//   build/startup_bench [runs]        (default 5; offscreen unless QT_QPA_PLATFORM is set)
//
// The program reports its first frame on a debug logging line, switched on here through
// QT_LOGGING_RULES; the time is taken by this process when the line arrives, so it includes
// process creation, library loading and the engine start.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTimeoutMs = 30000;
constexpr int kSettleMs = 5000;

// VmRSS of a process in KiB, or -1.
long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Sample {
    double firstFrameMs = -1;
    long rssKiB = -1;
};

Sample runOnce(const QString& program)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorva.host.debug=true"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    Sample sample;
    QByteArray err;
    while (clock.elapsed() < kTimeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
        if (err.contains("[host] first frame")) {
            sample.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (sample.firstFrameMs >= 0) {
        QThread::msleep(kSettleMs);
        sample.rssKiB = residentKiB(process.processId());
    } else {
        std::fprintf(stderr, "startup_bench: no first frame; program said:\n%s\n", err.constData());
    }
    process.terminate();
    if (!process.waitForFinished(kTimeoutMs))
        process.kill();
    process.waitForFinished();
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
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/zorvadesk");
    std::vector<double> frames;
    std::vector<double> rss;
    for (int i = 0; i < runs; ++i) {
        const Sample s = runOnce(program);
        std::printf("run %d: first frame %.1f ms, resident %.1f MiB after %d s\n", i + 1, s.firstFrameMs,
                    s.rssKiB / 1024.0, kSettleMs / 1000);
        std::fflush(stdout);
        if (s.firstFrameMs >= 0)
            frames.push_back(s.firstFrameMs);
        if (s.rssKiB >= 0)
            rss.push_back(double(s.rssKiB));
    }
    std::printf("median: first frame %.1f ms, resident %.1f MiB (%zu of %d runs)\n", median(frames),
                median(rss) / 1024.0, frames.size(), runs);
    return 0;
}
