#include "engine/engine_project.h"

#include <QDir>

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

}  // namespace zorva::engine
