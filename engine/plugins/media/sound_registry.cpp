/*
 * Decides whether GStreamer's plug-in registry is out of date by comparing file times, and if so
 * has a helper program rebuild it. The environment yields the registry file and the plug-in
 * folders, and isStale() weighs one against the other. buildAside() starts the helper only on a
 * stale registry, and a normal exit, a crash or a failed start all lead to finish(), which emits
 * built(). That signal therefore tells that the build is over, not that it succeeded.
 */
#include "engine/plugins/media/sound_registry.h"

#include "engine/engine_project.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

namespace zorva::engine {

namespace {

Q_LOGGING_CATEGORY(lcSoundRegistry, "zorva.engine.sound", QtWarningMsg)

// GStreamer reads each setting from its versioned name first.
QString setting(const char* versioned, const char* plain)
{
    const QString value = qEnvironmentVariable(versioned);
    return value.isEmpty() ? qEnvironmentVariable(plain) : value;
}

// GLib's folders of the user, which GStreamer asks for.
QString userFolder(const char* variable, const QString& underHome)
{
    const QString set = qEnvironmentVariable(variable);
    return set.isEmpty() ? QDir(QDir::homePath()).filePath(underHome) : set;
}

// The registry file: the one named by the environment, else the newest "registry.<machine>.bin"
// of the cache folder; none when there is no such file.
QFileInfo registryFile()
{
    const QString named = setting("GST_REGISTRY_1_0", "GST_REGISTRY");
    // A named file is returned even if it does not exist; isStale() then reports true.
    if (!named.isEmpty())
        return QFileInfo(named);
    const QFileInfoList files =
        QDir(SoundRegistry::cacheFolder()).entryInfoList({QStringLiteral("registry.*.bin")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QFileInfo() : files.first();
}

}  // namespace

QString SoundRegistry::cacheFolder()
{
    return QDir(userFolder("XDG_CACHE_HOME", QStringLiteral(".cache"))).filePath(QStringLiteral("gstreamer-1.0"));
}

QStringList SoundRegistry::pluginFolders()
{
    QStringList folders = setting("GST_PLUGIN_PATH_1_0", "GST_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString system = setting("GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH");
    // A system path that is set replaces the two default folders instead of adding to them.
    if (!system.isEmpty()) {
        folders += system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    } else {
        folders += QDir(userFolder("XDG_DATA_HOME", QStringLiteral(".local/share")))
                       .filePath(QStringLiteral("gstreamer-1.0/plugins"));
        folders += QStringLiteral(ZORVA_GST_PLUGINS_DIR);
    }
    return folders;
}

bool SoundRegistry::isStale()
{
    const QFileInfo registry = registryFile();
    if (!registry.isFile())
        return true;
    const QDateTime written = registry.lastModified();
    for (const QString& folder : pluginFolders()) {
        const QFileInfo info(folder);
        // Folders that do not exist are skipped, and equal times count as fresh: a registry of
        // 12:00:00 is stale only against a folder changed after that.
        if (info.isDir() && info.lastModified() > written)
            return true;
    }
    return false;
}

void SoundRegistry::buildAside()
{
    if (process_ || !isStale())
        return;
    // Owned by the application, which ends it when it quits before the build has.
    process_ = new QProcess(QCoreApplication::instance());
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    clock_.start();
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        qCDebug(lcSoundRegistry).noquote()
            << "[engine] sound plug-in registry built aside in" << clock_.elapsed()
            << "ms:" << (status == QProcess::NormalExit && code == 0 ? "done" : "failed");
        finish();
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash is followed by finished(), which ends the build above; a failed start never is,
        // so it must be ended here.
        if (error != QProcess::FailedToStart)
            return;
        qWarning().noquote() << "[engine] the sound plug-in registry cannot be built aside:" << process_->errorString();
        finish();
    });
    process_->start(QDir(engineLibraryDirectory()).filePath(QStringLiteral("zorva_sound_registry")), {});
}

void SoundRegistry::awaitBuilt(int limitMs)
{
    // The wait itself delivers finished(), so finish() may have run already and this second call
    // then does nothing. After a timeout the build goes on and built() comes later.
    if (process_ && process_->waitForFinished(limitMs))
        finish();
}

void SoundRegistry::finish()
{
    if (!process_)
        return;
    process_->disconnect(this);
    // Deferred, since this can run inside a signal of the process itself.
    process_->deleteLater();
    // Cleared before the signal, so that a slot of built() sees isBuilding() false and can start
    // another build.
    process_ = nullptr;
    emit built();
}

}  // namespace zorva::engine
