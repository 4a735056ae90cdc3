/*
 * Runs both directions of a call's audio. Captured samples go through onFrame() to the encoder and
 * out by signal, while packets placed in jitter() are pulled by onTick(), decoded and pushed to
 * playback. start() and stop() suspend while the devices respond, so they check afterwards whether
 * the engine still exists. stopped_ is never cleared.
 */
#include "app/features/mesh/data/voice/mesh_voice_audio_engine.h"

#include "app/core/utils/clock.h"
#include "app/features/mesh/domain/mesh_errors.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVariant>

namespace zorva {

Q_LOGGING_CATEGORY(lcMeshVoiceAudio, "zorva.mesh.voice.audio")

namespace {

[[noreturn]] void noNativeSide(const char* method, const char* channel)
{
    throw MeshStateError(std::string("MissingPluginException(No implementation found for method ") + method
                         + " on channel " + channel + ")");
}

QString engineErrorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

void AudioCapture::listen(OnFrame onFrame, OnError onError)
{
    onFrame_ = std::move(onFrame);
    onError_ = std::move(onError);
}

QCoro::Task<> AudioCapture::start()
{
    noNativeSide("start", kChannel);
    // Never reached, but it makes this function a coroutine: the exception is kept in the task and
    // surfaces at co_await, not at the call.
    co_return;
}

QCoro::Task<> AudioCapture::stop()
{
    noNativeSide("stop", kChannel);
    co_return;
}

void AudioCapture::onEvent(const QVariant& event)
{
    if (event.typeId() != QMetaType::QByteArray) {
        if (onError_)
            onError_(QStringLiteral("frame event is not a byte array"));
        return;
    }
    if (onFrame_)
        onFrame_(samplesFromLittleEndian(event.toByteArray()));
}

QCoro::Task<> AudioPlayback::start()
{
    noNativeSide("start", kChannel);
    co_return;
}

QCoro::Task<> AudioPlayback::stop()
{
    noNativeSide("stop", kChannel);
    co_return;
}

void AudioPlayback::push(const QList<std::int16_t>&) { noNativeSide("push", kChannel); }

MeshVoiceAudioEngine::MeshVoiceAudioEngine(std::unique_ptr<PcmFrameCapture> capture,
                                           std::unique_ptr<PcmFramePlayback> playback, Clock& clock, QObject* parent)
    : QObject(parent), capture_(std::move(capture)), playback_(std::move(playback)), clock_(clock)
{
}

MeshVoiceAudioEngine::~MeshVoiceAudioEngine()
{
    // The callback holds a raw this, and capture_ is destroyed after the codecs because members go
    // in reverse order.
    if (capture_)
        capture_->listen({}, {});
}

QCoro::Task<> MeshVoiceAudioEngine::start()
{
    // Turns null if the engine is deleted during a suspension; no member may be touched before it
    // is checked.
    QPointer<MeshVoiceAudioEngine> self(this);
    co_await capture_->start();
    if (!self)
        co_return;
    co_await playback_->start();
    // stop() may have run during the wait. Going on would install a listener and timer that no
    // later stop() removes, since it returns early once stopped_ is set.
    if (!self || stopped_)
        co_return;
    capture_->listen([this](const QList<std::int16_t>& pcm) { onFrame(pcm); },
                     [](const QString& error) {
                         qCWarning(lcMeshVoiceAudio).noquote()
                             << "[MeshVoiceAudioEngine] capture stream error: " + error;
                     });
    playout_ = clock_.startTimer(kPlayoutInterval, true, [this] { onTick(); });
}

QCoro::Task<> MeshVoiceAudioEngine::stop()
{
    if (stopped_)
        co_return;
    // Set before the first suspension, so a repeated stop() returns at once and a pending start()
    // sees it.
    stopped_ = true;
    QPointer<MeshVoiceAudioEngine> self(this);
    playout_.reset();
    capture_->listen({}, {});
    co_await capture_->stop();
    if (!self)
        co_return;
    co_await playback_->stop();
    if (!self)
        co_return;
    // The codecs go last, after the timer and listener that use them have been dropped.
    encoder_.dispose();
    decoder_.dispose();
    emit outboundClosed();
}

void MeshVoiceAudioEngine::onFrame(const QList<std::int16_t>& pcm)
{
    QByteArray packet;
    try {
        packet = encoder_.encode(pcm);
    } catch (const std::exception& error) {
        qCWarning(lcMeshVoiceAudio).noquote() << "[MeshVoiceAudioEngine] encode error: " + engineErrorText(error)
                + " (pcm.len=" + QString::number(pcm.size()) + ")";
        // A failed encode loses this frame only; the next one is tried as usual.
        return;
    }
    emit outbound(packet);
}

void MeshVoiceAudioEngine::onTick()
{
    // Before the first packet there is no frame, so nothing is pushed.
    const std::optional<JitterFrame> frame = jitter_.pull();
    if (!frame)
        return;
    try {
        QList<std::int16_t> samples;
        // A gap goes to the decoder as an empty packet with the full frame length: 320 samples at
        // 16000 Hz fill one 20 ms tick.
        if (frame->kind == JitterFrameKind::plc)
            samples = decoder_.decode(QByteArray(), kFrameSamples);
        else if (frame->bytes)
            samples = decoder_.decode(*frame->bytes, kFrameSamples);
        else
            samples = QList<std::int16_t>(kFrameSamples, 0);
        playback_->push(samples);
    } catch (const std::exception& error) {
        qCWarning(lcMeshVoiceAudio).noquote() << "[MeshVoiceAudioEngine] decode/push error: " + engineErrorText(error);
    }
}

std::unique_ptr<MeshVoiceAudioEngine> defaultMeshVoiceAudioEngine(Clock& clock)
{
    return std::make_unique<MeshVoiceAudioEngine>(std::make_unique<AudioCapture>(), std::make_unique<AudioPlayback>(),
                                                  clock);
}

}  // namespace zorva
