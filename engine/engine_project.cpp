/*
 * Builds the relative paths of a project's files and resolves them against a program directory.
 * Building only joins strings and checks no disk, so a missing file shows up when its path is
 * used.
 */
#include "engine/engine_project.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace zorva::engine {

EngineProject EngineProject::forDataDirectory(const QString& dataDirectory)
{
    EngineProject project;
    project.assetsPath = dataDirectory + QStringLiteral("/assets");
    project.icuDataPath = dataDirectory + QStringLiteral("/icudtl.dat");
    project.appLibraryPath = dataDirectory + QStringLiteral("/app.so");
    return project;
}

QString EngineProject::resolve(const QString& relativePath, const QString& programDirectory)
{
    if (QDir::isAbsolutePath(relativePath))
        return QDir::cleanPath(relativePath);
    return QDir::cleanPath(QDir(programDirectory).filePath(relativePath));
}

QString engineLibraryDirectory()
{
#if defined(Q_OS_UNIX)
    Dl_info info{};
    // The address of this very function identifies the library that holds it; a failed lookup
    // falls through to the program's directory.
    if (::dladdr(reinterpret_cast<void*>(&engineLibraryDirectory), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QCoreApplication::applicationDirPath();
}

}  // namespace zorva::engine
