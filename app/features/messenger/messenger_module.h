#pragma once

#include "app/core/di/feature_module.h"

#include <QString>

class QWidget;

namespace zorva {

class Clock;

namespace engine {
class PluginRegistry;
}

// The messenger: its stores on disk (conversations, messages, drafts, unsent messages) and its side
// of the mesh for the whole run; for the signed-in account its server access and realtime
// connection, its repository, its state holder and the holders that follow it (the analyst stream,
// the pending call invite, the groups, the contact requests); the screens of the signed-in shell,
// which hands those state holders to its frame and its pages.
class MessengerModule final : public FeatureModule {
public:
    QList<DeclaredBox> boxes() const override;
    QCoro::Task<> registerServices(ModuleContext& context) override;
    void registerAccountServices(ModuleContext& context) override;
    void addAccountSteps(AccountSteps& steps, ServiceLocator& locator) override;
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
