#pragma once

#include "app/core/di/feature_module.h"

#include <QString>

class QWidget;

namespace zorva {

class Clock;

namespace engine {
class PluginRegistry;
}

// The conversation list and the people around it: the messenger home, contact requests, user
// search, another user's profile and shared media, the share target; and the signed-in frame with
// the messenger's half attached.
class ConversationsModule final : public FeatureModule {
public:
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

// The signed-in frame, for AppRouter::setShellFactory: the desktop shell with the messenger's half
// attached (the connection after the first frame, the reconnect after a drop, the incoming-call
// sheet), on the messenger state holder of the shell's scope.
QWidget* makeSignedInShell(AppRouter& router, QWidget* content, ServiceLocator& locator, Clock& clock);

// The shared media of a conversation as a page of its own (media, files and links), for a screen
// that opens it from a conversation id, such as a group's settings. Its back arrow pops the page
// stack or the navigator it is shown in.
QWidget* makeSharedMediaScreen(const QString& conversationId, ServiceLocator& locator, engine::PluginRegistry* plugins,
                               Clock& clock);

}  // namespace zorva
