#pragma once

#include "engine/plugin_registry.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace zorva::engine {

// What a file recording asks of the microphone; 0 leaves a value to the device and codec.
struct RecordingFormat {
    int sampleRate = 0;
    int channelCount = 0;
    // Bits per second, constant where the codec allows.
    int bitRate = 0;
};

// Records the default microphone (the one the sound server names at each start) into a file;
// the container and codec follow the file's extension (".m4a" AAC, ".ogg"/".opus" Opus, ".wav"
// PCM). One recording at a time.
// Beside it, a raw PCM stream of the same microphone for the voice features: signed 16-bit
// little-endian, 24,000 Hz, one channel, handed out in `pcmChunk` as it arrives (on the UI
// thread), with no gain control, echo cancellation or noise suppression of its own.
class AudioRecorderPlugin : public QObject, public Plugin {
    Q_OBJECT
public:
    static constexpr const char* kRegistrarName = "audio_recorder";

    virtual bool hasInputDevice() const = 0;
    // False with `error` when there is no microphone or recording is already running.
    virtual bool start(const QString& filePath, const RecordingFormat& format, QString* error = nullptr) = 0;
    bool start(const QString& filePath, QString* error = nullptr) { return start(filePath, RecordingFormat{}, error); }
    // Ends the recording with the sound heard up to this moment (sound still on its way from the
    // microphone is kept; a silent one ends it after a second); `finished` follows with the file,
    // or `errorOccurred` when the microphone gave nothing. A new recording may start meanwhile.
    virtual void stop() = 0;
    // Readies the recording of files with the extension `suffix` in `format` (the media framework
    // loaded, the microphone's pipeline built, nothing captured), so that the next such start
    // records from the moment it is called. Optional; a start of another kind readies itself.
    virtual void prepare(const QString& suffix, const RecordingFormat& format)
    {
        Q_UNUSED(suffix);
        Q_UNUSED(format);
    }
    // Ends the recording and deletes its file; no `finished`.
    virtual void cancel() = 0;
    virtual bool isRecording() const = 0;

    // Starts a file recording, as `start` does, of sound the caller hands over with `feed` instead of
    // the microphone: signed 16-bit little-endian PCM at `pcmRate` Hz, one channel (a microphone the
    // app processes itself). `stop` ends it with the sound of the time held, which `feed` still
    // brings in after it; `cancel` as for any recording.
    virtual bool startFed(const QString& filePath, const RecordingFormat& format, int pcmRate,
                          QString* error = nullptr);
    // Sound for the fed recording, until its `finished` or `errorOccurred`; ignored when none runs.
    virtual void feed(const QByteArray& pcm) { Q_UNUSED(pcm); }

    // Starts the PCM stream; one already running is restarted. False with `error` when there is
    // no microphone or it cannot give that format.
    virtual bool startPcmStream(QString* error = nullptr);
    // Ends the PCM stream; no `pcmChunk` follows. A no-op when none runs.
    virtual void stopPcmStream() {}
    virtual bool isStreaming() const { return false; }

signals:
    void finished(const QString& filePath);
    void errorOccurred(const QString& message);
    void pcmChunk(const QByteArray& chunk);
};

void registerAudioRecorderPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
