#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QEvent;
class QWidget;

namespace zorva::engine {

// Base of every plugin object the engine keeps. Plugins are looked up by registrar name.
class Plugin {
public:
    virtual ~Plugin() = default;
};

class PluginRegistry;
class MediaBackendLoader;

// Sees every event of the top-level window before the host does; true means handled, and the
// event goes no further.
using TopLevelEventDelegate = std::function<bool(QWidget* window, QEvent* event)>;

// The handle a plugin's registration entry receives: the plugin stores its object here.
class PluginRegistrar {
public:
    PluginRegistrar(PluginRegistry& registry, QString name) : registry_(registry), name_(std::move(name)) {}
    const QString& name() const { return name_; }
    void addPlugin(std::unique_ptr<Plugin> plugin);
    void addTopLevelEventDelegate(TopLevelEventDelegate delegate);
    // Work the plugin leaves until the first frame has been drawn (see PluginRegistry).
    void afterFirstFrame(std::function<void()> work);
    // The engine's view. Plugins are registered before the view is placed in its window, so a
    // plugin that needs the window asks `view()->window()` when it is called, not at registration.
    QWidget* view() const;
    // What the engine was started with: the entry-point arguments and the assets directory.
    const QList<QByteArray>& entrypointArguments() const;
    const QString& assetsDirectory() const;
    // The media library of this engine, loaded by the first plugin that needs it.
    MediaBackendLoader& mediaBackend() const;

private:
    PluginRegistry& registry_;
    QString name_;
};

// The plugins of one engine. Each registrar name is handed out once; the registry remembers the
// order in which plugins were registered so that it can be checked. The app reaches it only
// through its entry point's context (AppContext::plugins), never through a global.
class PluginRegistry {
public:
    PluginRegistry();
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    PluginRegistrar* registrarForPlugin(const QString& name);

    Plugin* find(const QString& name) const;

    template <typename T> T* find(const QString& name) const { return dynamic_cast<T*>(find(name)); }

    // The plugin registered under `name`, or null when there is none of that type.
    template <typename T> T* get() const { return find<T>(QString::fromLatin1(T::kRegistrarName)); }

    QStringList registrationOrder() const { return order_; }

    void setView(QWidget* view) { view_ = view; }
    QWidget* view() const { return view_; }
    void setEntrypointArguments(QList<QByteArray> arguments) { arguments_ = std::move(arguments); }
    const QList<QByteArray>& entrypointArguments() const { return arguments_; }
    void setAssetsDirectory(QString directory) { assetsDirectory_ = std::move(directory); }
    const QString& assetsDirectory() const { return assetsDirectory_; }
    // The media library the sound and media-device plugins share, loaded on their first call.
    MediaBackendLoader& mediaBackend() const { return *mediaBackend_; }

    // Offers a top-level window event to the plugins' delegates, in registration order; true when
    // one of them handled it.
    bool offerTopLevelEvent(QWidget* window, QEvent* event) const;

    // Work a plugin leaves until the first frame has been drawn: what the first screen does not
    // need (a platform watcher, say) then costs nothing before it. Work added after that frame
    // runs at once.
    void afterFirstFrame(std::function<void()> work);
    // The view controller's report that the first frame is drawn: runs the waiting work in order.
    void firstFrameDrawn();

private:
    friend class PluginRegistrar;
    void store(const QString& name, std::unique_ptr<Plugin> plugin);

    // Declared first, so that it outlives the plugins that use it.
    std::unique_ptr<MediaBackendLoader> mediaBackend_;
    std::map<QString, std::unique_ptr<PluginRegistrar>> registrars_;
    std::map<QString, std::unique_ptr<Plugin>> plugins_;
    QStringList order_;
    std::vector<TopLevelEventDelegate> delegates_;
    std::vector<std::function<void()>> afterFirstFrame_;
    bool firstFrameDrawn_ = false;
    QWidget* view_ = nullptr;
    QList<QByteArray> arguments_;
    QString assetsDirectory_;
};

}  // namespace zorva::engine
