#pragma once

#include "app/core/di/feature_module.h"

class QWidget;
#include "app/features/assistant/data/analyst_events.h"
#include "app/features/assistant/data/assistant_tools_executor.h"
#include "app/features/assistant/domain/analyst_feed.h"

#include <memory>

namespace zorva {

class AssistantConnectNotifier;
class ServiceLocator;

// The assistant: the boxes of its draft, its instructions and the wake-phrase settings, the
// services over them, the text thread's and the agent's clients, the analyst's realtime events,
// the thread's feed of new messages, and the agent shell's route. It owns the wake phrase's entry
// point and hands it to every assistant screen it makes.
class AssistantModule final : public FeatureModule {
public:
    AssistantModule();
    ~AssistantModule() override;
    QList<DeclaredBox> boxes() const override;
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;

private:
    std::shared_ptr<AssistantConnectNotifier> connectNotifier_;
};

// The analyst's realtime events as its state holder hears them: the reply as it is written and
// the account of how it was made.
inline void feedAnalyst(AnalystEvents& events, AnalystFeed& feed)
{
    QObject::connect(&events, &AnalystEvents::analystChunk, &feed, &AnalystFeed::chunkReceived);
    QObject::connect(&events, &AnalystEvents::analystSeam, &feed, &AnalystFeed::seamReceived);
}

// What the assistant's tools act through, for the screen that makes their executor. The messenger
// and the device's notifications are looked up at each call, so a tool run while no account is
// signed in answers its error instead of reaching a closed account.
AssistantToolServices assistantToolServices(ServiceLocator& locator, Clock& clock);

// The assistant's screen with everything it works with from the locator and the engine, and the
// module's wake-phrase entry point.
QWidget* makeAssistantScreen(RouteContext& context, std::shared_ptr<AssistantConnectNotifier> connectNotifier);

}  // namespace zorva
