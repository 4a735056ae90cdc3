#pragma once

#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace zorva::engine {

// One file recording of the default sound source, readied before the press so that the press only
// starts it (see SoundTake, the GStreamer pipeline behind it). The recorder of the media library
// holds takes through this interface: the pipeline's code lives in a library of its own
// ("zorva_sound_take" beside the engine), loaded when the first take is made, so that the sound
// framework it links is mapped only once somebody is about to record a voice note.
// UI thread only; the reports come on the UI thread.
class VoiceTake : public QObject {
public:
    using Report = std::function<void(const QString&)>;

    using QObject::QObject;

    // Whether this take, not yet started, records such files.
    virtual bool fits(const QString& suffix, const RecordingFormat& format) const = 0;
    // Starts capturing into `path`; false, with refusal(), when the pipeline does not run (the take
    // then reports nothing). `written` gets the file once complete, `failed` why there is none.
    virtual bool begin(const QString& path, Report written, Report failed) = 0;
    // Empty while the pipeline can run; otherwise why it cannot.
    virtual const QString& refusal() const = 0;
    virtual bool isRecording() const = 0;
    // Ends the take with the sound of the time held; `written` or `failed` follows.
    virtual void release() = 0;
    // Ends the take and deletes its file; no report. The take deletes itself afterwards.
    virtual void cancel() = 0;
    // Sound of a fed take (see makeVoiceTake), from its begin until its source has ended; ignored
    // by a take of the sound server's source.
    virtual void feed(const QByteArray& pcm) = 0;
};

// A take ready to start, for files with the extension `suffix` ("m4a", "ogg", "wav") in `format`,
// owned by `parent`; its library is loaded on the first call and kept for the rest of the process.
// With `fedRate`, the take records what `feed` hands over (signed 16-bit PCM at that rate, one
// channel) instead of the sound server's source. Null, with the reason in `why`, when that library
// cannot be loaded (logged once).
VoiceTake* makeVoiceTake(const QString& suffix, const RecordingFormat& format, QObject* parent, QString* why,
                         int fedRate = 0);

// Loads the take library and the sound framework's plug-ins a take for files with the extension
// `suffix` is made of, so that `makeVoiceTake` then only builds the pipeline: loading them (the
// codec libraries above all) takes a fifth of a second. For a worker thread; a take made meanwhile
// on the UI thread waits for the parts it shares.
void loadVoiceTakeParts(const QString& suffix);

// Writes `out` from the picture of `picture` and the sound of the WAV file `sound` (see
// VideoMediaPlugin::joinSound) with the take library's sound framework; false, with `error`, when it
// cannot, `out` then removed. Blocks until the file is written: for a worker thread.
bool joinPictureAndSound(const QString& picture, const QString& sound, const QString& out, QString* error);

// The take library's entry points.
inline constexpr const char* kVoiceTakeEntry = "zorva_voice_take";
using VoiceTakeEntry = VoiceTake* (*)(const QString& suffix, const RecordingFormat& format, QObject* parent,
                                      int fedRate);
inline constexpr const char* kVoiceTakeLoadEntry = "zorva_voice_take_load";
using VoiceTakeLoadEntry = void (*)(const QString& suffix);
inline constexpr const char* kSoundJoinEntry = "zorva_sound_join";
using SoundJoinEntry = bool (*)(const QString& picture, const QString& sound, const QString& out, QString* error);

}  // namespace zorva::engine
