#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zorva::engine {

// GStreamer keeps what each of its plug-ins offers in a file of the user's cache (its registry).
// Without that file, or once a plug-in folder has changed since it was written, the first
// GStreamer start of a process looks into every plug-in again: about a second, on the thread that
// starts it, which for a voice note is the UI thread. `buildAside` has the file written by a
// short-lived program of ours ("zorva_sound_registry" beside the engine) at a moment nobody waits
// for, so this process maps no media library for it; the media library is loaded only once such a
// build has ended (MediaBackendLoader::backend). UI thread only.
class SoundRegistry final : public QObject {
    Q_OBJECT
public:
    SoundRegistry() = default;

    // Where GStreamer keeps its registry file, and the folders it looks for plug-ins in, as the
    // environment of this process sets them for GStreamer.
    static QString cacheFolder();
    static QStringList pluginFolders();
    // Whether the registry file is missing or older than one of the plug-in folders.
    static bool isStale();

    // Starts the build when the registry is stale and none is under way; returns at once.
    void buildAside();
    bool isBuilding() const { return process_ != nullptr; }
    // Holds the calling thread until a build under way has ended, at most `limitMs`.
    void awaitBuilt(int limitMs);

signals:
    // A build under way has ended, well or not.
    void built();

private:
    void finish();

    QPointer<QProcess> process_;
    QElapsedTimer clock_;
};

}  // namespace zorva::engine
