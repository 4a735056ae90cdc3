#pragma once

#include "app/core/di/feature_module.h"

namespace zorva {

// The chat room: its page, the senders that carry attachments up and out for the signed-in account
// (a send outlives its room), and the viewers the conversation's shared media borrow from it.
class ChatRoomModule final : public FeatureModule {
public:
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

}  // namespace zorva
