#pragma once

#include "app/core/di/feature_module.h"
#include "app/features/assistant/data/analyst_events.h"
#include "app/features/assistant/domain/analyst_feed.h"

namespace zorva {

// The assistant: the boxes of its draft, its instructions and the wake-phrase settings, the
// services over them, and the analyst's realtime events.
class AssistantModule final : public FeatureModule {
public:
    QList<DeclaredBox> boxes() const override;
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
};

// The analyst's realtime events as its state holder hears them: the reply as it is written and
// the account of how it was made.
inline void feedAnalyst(AnalystEvents& events, AnalystFeed& feed)
{
    QObject::connect(&events, &AnalystEvents::analystChunk, &feed, &AnalystFeed::chunkReceived);
    QObject::connect(&events, &AnalystEvents::analystSeam, &feed, &AnalystFeed::seamReceived);
}

}  // namespace zorva
