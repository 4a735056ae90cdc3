#pragma once

#include "app/core/di/feature_module.h"
#include "app/features/calls/data/call_events.h"
#include "app/features/calls/domain/call_invite_feed.h"
#include "app/features/calls/domain/incoming_call_ring.h"
#include "app/features/calls/presentation/voice_call/return_to_call_banner.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace zorva::engine {
class AudioPlayerPlugin;
}

namespace zorva {

class Clock;

// Calls: the lines held across screens, and the call page.
class CallsModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void addAccountSteps(AccountSteps& steps, ServiceLocator& locator) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

// The calls' realtime events as the pending invitation hears them: its invitations and the calls
// answered or ended anywhere.
inline void feedCallInvites(CallEvents& events, CallInviteFeed& feed)
{
    QObject::connect(&events, &CallEvents::callInvite, &feed, &CallInviteFeed::inviteReceived);
    QObject::connect(&events, &CallEvents::callAnswered, &feed, &CallInviteFeed::callAnswered);
    QObject::connect(&events, &CallEvents::callEnded, &feed, &CallInviteFeed::callEnded);
}

// The strip above the signed-in screens that leads back to a call whose screen was left; `open`
// shows the call screen.
inline QWidget* makeReturnToCallBanner(CallStateService& calls, std::function<void()> open)
{
    return new ReturnToCallBanner(calls, std::move(open));
}

// The ring of an incoming call on the default sound output, through the engine's audio players,
// where the call's desktop notification does not ring by itself (`notificationRings`). The module
// registers it as a factory of IncomingCallRing.
std::shared_ptr<IncomingCallRing> makeIncomingCallRing(engine::AudioPlayerPlugin* players, Clock& clock,
                                                       std::function<QCoro::Task<bool>()> notificationRings);

}  // namespace zorva
