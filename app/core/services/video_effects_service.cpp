/*
 * Sends video effect commands by method name through a channel callback and keeps track of the
 * current effect. Both commands go through invokeIgnoringFailure(), which logs a standard
 * exception and does not pass it on.
 */
#include "app/core/services/video_effects_service.h"
#include "app/core/utils/log.h"

#include <exception>
#include <stdexcept>

namespace zorva {

Q_LOGGING_CATEGORY(lcVideoEffects, "zorva.videoeffects")

QString videoEffectText(VideoEffect effect)
{
    // Without a default, compilers can warn about an enumerator that is not handled.
    switch (effect) {
    case VideoEffect::None: return QStringLiteral("VideoEffect.none");
    }
    return {};
}

VideoEffectsService::VideoEffectsService(ChannelCall channel) : channel_(std::move(channel)) {}

QCoro::Task<> VideoEffectsService::invokeIgnoringFailure(QString method)
{
    try {
        if (!channel_)
            throw std::runtime_error("no native side for the video effects channel");
        // An answer that carries an error is as good as none.
        co_await channel_(method);
    } catch (const std::exception& caught) {
        logHandled(lcVideoEffects, QStringLiteral("[VideoEffects] call not answered"), caught);
    }
}

QCoro::Task<> VideoEffectsService::stopEffect()
{
    co_await invokeIgnoringFailure(QStringLiteral("stopProcessing"));
    // Reached even when the call failed, so a later reattach() does nothing.
    effect_ = VideoEffect::None;
}

QCoro::Task<> VideoEffectsService::reattach()
{
    if (effect_ == VideoEffect::None)
        co_return;
    co_await invokeIgnoringFailure(QStringLiteral("reattach"));
}

}  // namespace zorva
