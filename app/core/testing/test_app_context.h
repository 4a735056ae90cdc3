#pragma once

#include "app/core/testing/fake_plugins.h"
#include "engine/app_entry.h"
#include "engine/plugin_registry.h"

namespace zorva::testing {

// What the engine hands the app, for tests of the composition root: a plugin registry holding the
// fake credential store and the fake connectivity plugin, and no view.
class TestAppContext {
public:
    TestAppContext()
    {
        auto credentials = std::make_unique<FakeSecureStoragePlugin>();
        credentials_ = credentials.get();
        registry_.registrarForPlugin(QString::fromLatin1(engine::SecureStoragePlugin::kRegistrarName))
            ->addPlugin(std::move(credentials));
        auto connectivity = std::make_unique<FakeConnectivityPlugin>();
        connectivity_ = connectivity.get();
        registry_.registrarForPlugin(QString::fromLatin1(engine::ConnectivityPlugin::kRegistrarName))
            ->addPlugin(std::move(connectivity));
        context_.plugins = &registry_;
    }

    engine::AppContext& context() { return context_; }
    FakeSecureStoragePlugin& credentials() { return *credentials_; }
    FakeConnectivityPlugin& connectivity() { return *connectivity_; }

private:
    engine::PluginRegistry registry_;
    engine::AppContext context_;
    FakeSecureStoragePlugin* credentials_ = nullptr;
    FakeConnectivityPlugin* connectivity_ = nullptr;
};

}  // namespace zorva::testing
