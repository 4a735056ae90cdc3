#pragma once

#include "engine/plugins/media/voice_take.h"

#include <QString>
#include <QTimer>

#include <memory>

namespace zorva::engine {

// One file recording of the default sound source, in a GStreamer pipeline of its own, so that a
// new one can begin while the last is still being written.
//
// The source is the one the sound server calls its default at the moment the take starts (the
// server is asked anew for every take). It is asked for blocks of a hundredth of a second, and its
// ring holds seconds: a source that keeps to large blocks of its own loses nothing either. The file
// holds the source's samples counted from the start, stamped by their count, up to as many as the
// time held. A take is built before the press (see `fits`), so that the press only starts it.
// It lives in a library of its own (see voice_take.h). UI thread only; `written` and `failed` come
// on the UI thread.
class SoundTake final : public VoiceTake {
public:
    // A take ready to start, for files with the extension `suffix` ("m4a", "ogg", "wav") in
    // `format`: the pipeline is built and connected to the sound server, and nothing is captured.
    // With `fedRate`, the take records what `feed` hands over (signed 16-bit PCM at that rate, one
    // channel) instead of the sound server's source.
    SoundTake(const QString& suffix, const RecordingFormat& format, QObject* parent, int fedRate = 0);
    ~SoundTake() override;

    // Whether this take, not yet started, records such files.
    bool fits(const QString& suffix, const RecordingFormat& format) const override;
    // Starts capturing into `path`; false, with refusal(), when the pipeline does not run (the take
    // then reports nothing). `written` gets the file once complete, `failed` why there is none.
    bool begin(const QString& path, Report written, Report failed) override;

    // Empty while the pipeline can run; otherwise why it cannot.
    const QString& refusal() const override { return refusal_; }
    bool isRecording() const override { return started_ && refusal_.isEmpty() && !released_; }

    // Ends the take with the sound of the time held: as many samples as the time from the start to
    // now, however late the source delivers them (or what came, once it has fallen silent).
    void release() override;
    // Ends the take and deletes its file; no report.
    void cancel() override;
    // Sound of a fed take, from its begin until its source has ended; ignored otherwise.
    void feed(const QByteArray& pcm) override;

    struct Pipeline;

private:
    // Ends the source's stream, once: the file is closed when the end has gone through.
    void endSource();
    void finish(bool ok, const QString& message);

    QString suffix_;
    RecordingFormat format_;
    int fedRate_ = 0;
    QString path_;
    Report written_;
    Report failed_;
    QString refusal_;
    bool started_ = false;
    bool released_ = false;
    bool done_ = false;
    QTimer patience_;
    std::unique_ptr<Pipeline> pipeline_;
};

// Loads the GStreamer plug-ins a take for files with the extension `suffix` is made of (GStreamer
// started first if need be), so that making one afterwards only builds its pipeline. Any thread: a
// take made meanwhile on another waits for the plug-ins it shares.
void loadTakePlugins(const QString& suffix);

}  // namespace zorva::engine
