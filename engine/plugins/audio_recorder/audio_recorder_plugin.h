#pragma once

#include "engine/plugin_registry.h"

#include <QObject>
#include <QString>

namespace zorva::engine {

// Records the default microphone into a file; the container and codec follow the file's
// extension (".m4a" AAC, ".ogg"/".opus" Opus, ".wav" PCM). One recording at a time.
class AudioRecorderPlugin : public QObject, public Plugin {
    Q_OBJECT
public:
    static constexpr const char* kRegistrarName = "audio_recorder";

    virtual bool hasInputDevice() const = 0;
    // False with `error` when there is no microphone or recording is already running.
    virtual bool start(const QString& filePath, QString* error = nullptr) = 0;
    // Ends the recording; `finished` follows with the file.
    virtual void stop() = 0;
    // Ends the recording and deletes its file; no `finished`.
    virtual void cancel() = 0;
    virtual bool isRecording() const = 0;

signals:
    void finished(const QString& filePath);
    void errorOccurred(const QString& message);
};

void registerAudioRecorderPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
