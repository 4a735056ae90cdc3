#include "host/host_main.h"

#include "engine/plugins/deep_links/deep_links_plugin.h"
#include "host/engine_host_window.h"
#include "host/instance_handover.h"
#include "host/profile_lock.h"
#include "zorva/build_config.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zorva::host {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

// Qt ends the process with abort() when it cannot reach a display or load its platform plugin.
// While the application object is built, such a fatal message becomes a plain line on stderr and
// the window-failure exit code instead.
void startupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "zorvadesk: cannot open the window: no usable display\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
}

bool displayConfigured()
{
#if defined(Q_OS_LINUX)
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

#if defined(Q_OS_UNIX)
// A termination request (logout, kill, Ctrl+C) ends the loop like a closed window, so the engine
// and the app shut down in order and the exit code is that of a normal close.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_signalPipe[1], &byte, 1);
}

void quitOnTerminationSignals(QObject* context)
{
    if (::pipe(g_signalPipe) != 0)
        return;
    for (int fd : g_signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte;
        [[maybe_unused]] auto read = ::read(g_signalPipe[0], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
#endif

// How long a later program looks for the running one: a program started a moment before may not
// listen yet.
constexpr int kFindRunningProgramMs = 3000;
constexpr int kLookAgainMs = 100;

// One program per profile. The first to lock it runs, and takes the links of later programs where
// it can listen for them; a later program hands its link over and ends, or, when the running one
// cannot be reached, says so and ends: it never opens the profile's stores beside it. The exit
// code of this program when it must end here; otherwise nothing, with `lock` held and `serving`
// listening when it could.
std::optional<int> takeProfileOrHandOver(const QString& message, std::unique_ptr<ProfileLock>& lock,
                                         std::unique_ptr<InstanceHandover>& serving)
{
    const QString profile = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    auto owned = std::make_unique<ProfileLock>(profile);
    const QStringList points = InstanceHandover::meetingPoints(profile);
    switch (owned->acquire()) {
    case ProfileLock::Result::Failed:
        std::fprintf(stderr, "zorvadesk: cannot start: %s\n", qPrintable(owned->errorString()));
        return 1;
    case ProfileLock::Result::Acquired: {
        lock = std::move(owned);
        auto handover = std::make_unique<InstanceHandover>();
        if (handover->serve(points))
            serving = std::move(handover);
        else
            qCWarning(lcHost).noquote() << "[host] later programs on this profile cannot hand over their links:"
                                        << handover->errorString();
        return std::nullopt;
    }
    case ProfileLock::Result::HeldByAnother: break;
    }

    InstanceHandover handover;
    QElapsedTimer looking;
    looking.start();
    InstanceHandover::Outcome outcome = handover.handOver(points, message);
    while (outcome == InstanceHandover::Outcome::NobodyListens && looking.elapsed() < kFindRunningProgramMs) {
        QThread::msleep(kLookAgainMs);
        outcome = handover.handOver(points, message);
    }
    switch (outcome) {
    case InstanceHandover::Outcome::HandedOver:
        if (!handover.errorString().isEmpty())
            std::fprintf(stderr, "zorvadesk: %s\n", qPrintable(handover.errorString()));
        qCDebug(lcHost).noquote() << "[host] handed over to the running program";
        return 0;
    case InstanceHandover::Outcome::NotAnswered:
    case InstanceHandover::Outcome::NobodyListens: break;
    }
    std::fprintf(stderr,
                 "zorvadesk: another zorvadesk is already running on this profile (%s) and cannot be reached "
                 "(%s); this one ends\n",
                 qPrintable(profile), qPrintable(handover.errorString()));
    return 1;
}

}  // namespace

int hostMain(int& argc, char** argv, const std::vector<std::string>& entrypointArguments,
             std::function<void(EngineHostWindow&)> afterFirstFrame)
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    if (!displayConfigured()) {
        std::fprintf(stderr, "zorvadesk: cannot open the window: no display (set DISPLAY or WAYLAND_DISPLAY)\n");
        return 1;
    }

    const QtMessageHandler previousHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setApplicationName(QStringLiteral("zorvadesk"));
    QApplication::setApplicationVersion(
        QString::fromUtf8(build::kAppVersion.data(), qsizetype(build::kAppVersion.size())));
    // The main window decides when the program ends: hiding every window (to the tray) does not.
    QApplication::setQuitOnLastWindowClosed(false);
#if defined(Q_OS_UNIX)
    quitOnTerminationSignals(&app);
#endif

    auto project = engine::EngineProject::forDataDirectory(QStringLiteral("data"));
    for (const std::string& argument : entrypointArguments)
        project.entrypointArguments.append(QByteArray::fromStdString(argument));

    // Before the app library loads and opens the profile's stores; the lock is held to the end.
    std::unique_ptr<ProfileLock> profileLock;
    std::unique_ptr<InstanceHandover> handover;
    // Files to send ("Open with", `zorvadesk FILE...`) go over before a link.
    const QStringList files = engine::localFilesOf(project.entrypointArguments);
    const QString message =
        files.isEmpty() ? engine::firstLinkOf(project.entrypointArguments) : InstanceHandover::filesMessage(files);
    if (std::optional<int> exitCode = takeProfileOrHandOver(message, profileLock, handover))
        return *exitCode;

    EngineHostWindow window(project, QCoreApplication::applicationDirPath(), sinceStart);
    if (handover) {
        QObject::connect(handover.get(), &InstanceHandover::linkHandedOver, &window,
                         [&window](const QString& link) { window.openHandedOverLink(link); });
        QObject::connect(handover.get(), &InstanceHandover::filesHandedOver, &window,
                         [&window](const QStringList& paths) { window.openHandedOverFiles(paths); });
    }
    if (afterFirstFrame)
        QObject::connect(
            &window, &EngineHostWindow::firstFrameShown, &window,
            [&window, run = std::move(afterFirstFrame)]() mutable { std::exchange(run, {})(window); },
            Qt::QueuedConnection);
    if (!window.openWindow(QStringLiteral("zorvadesk"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "zorvadesk: cannot start: %s\n", qPrintable(window.errorString()));
        return 1;
    }
    window.setQuitOnDestroy(true);
    return QApplication::exec();
}

}  // namespace zorva::host
