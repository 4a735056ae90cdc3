#pragma once

#include "engine/plugin_registry.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace zorva::engine {

// One sound being played (a voice note, a ringtone, a recording).
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused, Completed };
    Q_ENUM(State)

    using QObject::QObject;

    // Starts playing `source` (a file or network URL) from the beginning.
    virtual void play(const QUrl& source) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void setVolume(double volume) = 0;  // 0..1
    virtual void setLooping(bool looping) = 0;
    // Playing speed, 1.0 normal; a player that cannot change it plays at normal speed.
    virtual void setPlaybackRate(double rate) { Q_UNUSED(rate); }
    virtual State state() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;

signals:
    void stateChanged(zorva::engine::AudioPlayer::State state);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void errorOccurred(const QString& message);
};

// Makes audio players; each player is independent.
class AudioPlayerPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "audio_player";

    virtual AudioPlayer* createPlayer(QObject* parent) = 0;
    // Readies the media library's decoders on a worker thread, once per process, so that the first
    // player made later starts without holding the UI thread while the library scans its plug-ins.
    // Returns at once; calling it again does nothing.
    virtual void prepare() {}
};

void registerAudioPlayerPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
