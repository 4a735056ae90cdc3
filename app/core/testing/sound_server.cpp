/*
 * Runs a private PulseAudio for a test and points this process's sound clients at its socket.
 * start() writes the configuration into the temporary folder, launches the server through a small
 * shell script, and polls its log until startup is reported; only then does it set PULSE_SERVER.
 * control() depends on that variable, because the pactl it spawns inherits it. stop() clears the
 * variable and closes the script's input, which is the signal that ends the server.
 */
#include "app/core/testing/sound_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace zorva::testing {

namespace {

// Bounds two waits in turn, the shell's launch and the server's startup line, so start() can block
// for about 40 seconds.
constexpr int kSoundStartTimeoutMs = 20000;
constexpr int kSoundStopTimeoutMs = 5000;

// The microphone is loaded before the tone, so that it is the first input a client lists (Qt takes
// the first one when the server names no default it knows).
QByteArray configuration(const QString& socket)
{
    // The order matters: a module can only name devices loaded before it, so the speaker precedes
    // the microphone made from its monitor, and the tone precedes the loopback that plays it.
    return QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                          "load-module module-null-sink sink_name=speaker\n"
                          "load-module module-remap-source master=speaker.monitor source_name=%2\n"
                          "load-module module-sine-source source_name=tone frequency=440\n"
                          "load-module module-loopback source=tone sink=speaker\n"
                          "set-default-sink speaker\n"
                          "set-default-source %2\n")
        .arg(socket, QString::fromLatin1(SoundServer::kMicrophone))
        .toUtf8();
}

// Runs the server until its input closes, which happens when the test process ends in any way.
constexpr const char* kWatchScript = R"(pulseaudio "$@" &
server=$!
cat >/dev/null
kill "$server" 2>/dev/null
wait "$server"
)";

}  // namespace

SoundServer::SoundServer() = default;

SoundServer::~SoundServer() { stop(); }

bool SoundServer::start()
{
    // Makes a second start() a restart; without a running process it does nothing.
    stop();
    error_.clear();
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
        error_ = QStringLiteral("pulseaudio is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no folder for the sound server");
        return false;
    }
    const QString runtime = dir_.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // Owner-only access (0700) matters because the socket in this folder accepts clients without
    // authentication.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = runtime + QStringLiteral("/native");
    const QString config = dir_.filePath(QStringLiteral("server.pa"));
    const QString log = dir_.filePath(QStringLiteral("server.log"));
    QFile file(config);
    // The test's own lines come last, so they can refer to the devices above and override the
    // defaults. They stay in extra_ and apply again on a restart.
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(socket) + extra_) < 0) {
        error_ = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // Flushes the buffered text to disk before the server reads it.
    file.close();

    process_ = std::make_unique<QProcess>();
    process_->setProgram(QStringLiteral("/bin/sh"));
    // After "-c" and the script, "sound-server" becomes $0 and the rest becomes "$@", the server's
    // own arguments. "-n" skips the default configuration, leaving the file given with "-F", and
    // the idle time of -1 keeps the server up while no client is connected.
    process_->setArguments({QStringLiteral("-c"), QString::fromLatin1(kWatchScript), QStringLiteral("sound-server"),
                            QStringLiteral("-n"), QStringLiteral("-F"), config, QStringLiteral("--daemonize=no"),
                            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                            QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=file:") + log,
                            QStringLiteral("--log-level=info")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home, runtime, configuration and state all move into the temporary folder, so the user's own
    // PulseAudio setup is neither read nor changed.
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process_->setProcessEnvironment(env);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The write channel must stay open: the script's cat blocks on it, and end of input makes the
    // script kill the server.
    process_->start(QIODevice::ReadWrite);
    if (!process_->waitForStarted(kSoundStartTimeoutMs)) {
        error_ = QStringLiteral("cannot start the sound server: %1").arg(process_->errorString());
        process_.reset();
        return false;
    }

    // The server says so once every module of its configuration is loaded.
    const QDeadlineTimer deadline(kSoundStartTimeoutMs);
    QByteArray said;
    while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
        QFile written(log);
        if (written.open(QIODevice::ReadOnly))
            said = written.readAll();
        if (said.contains("Daemon startup complete.")) {
            // For a temporary folder /tmp/x this gives unix:/tmp/x/run/native.
            qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
            return true;
        }
        QThread::msleep(20);
    }
    error_ = QStringLiteral("the sound server did not start:\n%1").arg(QString::fromLocal8Bit(said.right(2000)));
    stop();
    return false;
}

bool SoundServer::control(const QStringList& arguments)
{
    if (!process_) {
        error_ = QStringLiteral("the sound server is not running");
        return false;
    }
    QProcess pactl;
    pactl.setProcessChannelMode(QProcess::MergedChannels);
    pactl.start(QStringLiteral("pactl"), arguments);
    // A missing pactl also lands here, since waiting for a process that never started fails.
    if (!pactl.waitForFinished(kSoundStopTimeoutMs) || pactl.exitStatus() != QProcess::NormalExit
        || pactl.exitCode() != 0) {
        error_ = QStringLiteral("pactl %1: %2")
                     .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(pactl.readAll()).trimmed());
        return false;
    }
    return true;
}

void SoundServer::stop()
{
    if (!process_)
        return;
    // Cleared before the shutdown, so that no new client is sent to a server that is going away.
    qunsetenv("PULSE_SERVER");
    if (process_->state() != QProcess::NotRunning) {
        // Ends the script's cat; the script then kills the server and waits for it, so the shell's
        // exit normally means the server is gone too.
        process_->closeWriteChannel();
        if (!process_->waitForFinished(kSoundStopTimeoutMs)) {
            process_->kill();
            process_->waitForFinished(kSoundStopTimeoutMs);
        }
    }
    process_.reset();
}

}  // namespace zorva::testing
