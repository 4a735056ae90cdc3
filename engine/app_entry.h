#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

class QWidget;

namespace zorva::engine {

class PluginRegistry;

// What the engine hands the app library's entry point: the view to build the app into, the
// plugins, the entry-point arguments and a way to be told when a frame has been drawn.
struct AppContext {
    QWidget* view = nullptr;
    PluginRegistry* plugins = nullptr;
    QList<QByteArray> arguments;
    // Runs `callback` once, after the next frame of the view has been drawn.
    std::function<void(std::function<void()> callback)> addNextFrameCallback;
    // Frames (and with the first one the window) wait while the app has deferred them: an app that
    // builds its root view after asynchronous start-up work defers at its entry and allows frames
    // once the root view exists. Each defer needs one allow.
    std::function<void()> deferFirstFrame;
    std::function<void()> allowFirstFrame;
};

// The app library exports one C function of this type under kAppEntrySymbol.
using AppEntryFunction = void (*)(AppContext* context);
inline constexpr const char kAppEntrySymbol[] = "zorva_app_main";

}  // namespace zorva::engine
