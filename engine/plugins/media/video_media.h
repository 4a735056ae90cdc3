#pragma once

#include "engine/plugin_registry.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

namespace zorva::engine {

// One video being played (a file or an http(s) address), its frames handed out as pictures so a
// view can paint them however it clips them (a round video note). Made by the media backend;
// UI thread.
class VideoPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Loads `source`; one answer follows, `loaded` or `failed` (a loaded source may still fail
    // once while it plays). Network sources take no request headers.
    virtual void setSource(const QUrl& source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setLooping(bool looping) = 0;
    virtual bool isPlaying() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;
    // The natural size of the video; empty until known.
    virtual QSize videoSize() const = 0;
    // The last frame shown; null before the first.
    virtual QImage currentFrame() const = 0;

signals:
    void loaded();
    void failed(const QString& message);
    void frameChanged();
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void playingChanged(bool playing);
    // Played to its end (not looping).
    void ended();
};

// The camera a round video note is recorded with: the first front camera (else the first one),
// a medium resolution, live frames for the preview, and video with sound into a file.
class VideoCamera : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the machine has a camera at all.
    virtual bool hasCamera() const = 0;
    // Opens the camera; `ready` or `failed` follows.
    virtual void start() = 0;
    virtual bool isReady() const = 0;
    // Whether the recordings that start from now on take the device's microphone, as they do unless
    // told otherwise: a note whose sound comes from elsewhere records the picture alone.
    virtual void setDeviceSound(bool on) { (void)on; }
    // Records into `path` (its extension chooses the container); `recordingStarted` follows, or `failed`.
    virtual void startRecording(const QString& path) = 0;
    // Ends the recording; `recorded` follows with the file.
    virtual void stopRecording() = 0;
    virtual bool isRecording() const = 0;
    // Releases the camera.
    virtual void stop() = 0;
    virtual QImage currentFrame() const = 0;

signals:
    void ready();
    void failed(const QString& message);
    void frameChanged();
    void recordingStarted();
    void recorded(const QString& path);
};

// Video players and the note camera, from the media library loaded on first use. Without the
// library every player fails at once and there is no camera.
class VideoMediaPlugin : public Plugin {
public:
    static constexpr const char* kRegistrarName = "video_media";
    virtual VideoPlayback* createPlayback(QObject* parent) = 0;
    virtual VideoCamera* createCamera(QObject* parent) = 0;
    // Writes `out` (MP4: H.264 and AAC) from the picture of `picture` (an MP4 with H.264; any sound
    // it holds is left out) and the sound of `sound` (a WAV file), both from their start. `done`
    // follows on the UI thread unless `context` is gone: with an empty string once `out` is whole,
    // otherwise with what went wrong, `out` then removed. The inputs are left as they are.
    virtual void joinSound(const QString& picture, const QString& sound, const QString& out, QObject* context,
                           std::function<void(const QString& error)> done);
};

void registerVideoMediaPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
