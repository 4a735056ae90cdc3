#include "host/host_main.h"

#include "host/engine_host_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace zorva::host {

namespace {

// Qt aborts when it cannot reach a display; say so plainly and leave with the window-failure code.
bool displayAvailable()
{
#if defined(Q_OS_LINUX)
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

QString programDirectoryFromArgv0(const char* argv0)
{
    return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteDir().absolutePath();
}

}  // namespace

int hostMain(int argc, char** argv)
{
    if (!displayAvailable()) {
        std::fprintf(stderr, "zorvadesk: no display available (set DISPLAY or WAYLAND_DISPLAY)\n");
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvadesk"));
    QApplication::setOrganizationName(QStringLiteral("zorva"));
    const QString programDirectory = QCoreApplication::applicationDirPath().isEmpty()
                                         ? programDirectoryFromArgv0(argv[0])
                                         : QCoreApplication::applicationDirPath();

    auto project = engine::EngineProject::forDataDirectory(QStringLiteral("data"));
    for (int i = 1; i < argc; ++i)
        project.entrypointArguments.append(QByteArray(argv[i]));

    int exitCode = 1;
    {
        EngineHostWindow window(project, programDirectory);
        if (!window.openWindow(QStringLiteral("zorvadesk"), QPoint(10, 10), QSize(1280, 720))) {
            std::fprintf(stderr, "zorvadesk: cannot start: %s\n", qPrintable(window.errorString()));
            return 1;
        }
        window.setQuitOnDestroy(true);
        app.exec();
        exitCode = 0;
    }
    return exitCode;
}

}  // namespace zorva::host
