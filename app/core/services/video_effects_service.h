#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

namespace zorva {

// The effect applied to the outgoing camera picture; only `none` exists.
enum class VideoEffect { None };
// "VideoEffect.none".
QString videoEffectText(VideoEffect effect);

// The client of the native video-effects processor on the app channel "zorva_id/video_effects".
// The desktop has no native side: calls on the channel fail, and those failures are ignored.
class VideoEffectsService {
public:
    static constexpr const char* kChannel = "zorva_id/video_effects";
    // Invokes a method without arguments on the channel and waits for the answer; throws when
    // nothing answers.
    using ChannelCall = std::function<QCoro::Task<QVariant>(QString method)>;

    explicit VideoEffectsService(ChannelCall channel = {});

    VideoEffect currentEffect() const { return effect_; }
    // Asks the processor to stop ("stopProcessing"), then the effect is none whatever happened.
    QCoro::Task<> stopEffect();
    // Re-attaches the processor ("reattach") after a camera switch; nothing to do without effect.
    QCoro::Task<> reattach();

private:
    QCoro::Task<> invokeIgnoringFailure(QString method);

    ChannelCall channel_;
    VideoEffect effect_ = VideoEffect::None;
};

}  // namespace zorva
