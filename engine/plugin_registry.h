#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <typeinfo>

namespace zorva::engine {

// Base of every plugin object the engine keeps. Plugins are looked up by registrar name.
class Plugin {
public:
    virtual ~Plugin() = default;
};

class PluginRegistry;

// The handle a plugin's registration entry receives: the plugin stores its object here.
class PluginRegistrar {
public:
    PluginRegistrar(PluginRegistry& registry, QString name) : registry_(registry), name_(std::move(name)) {}
    const QString& name() const { return name_; }
    void addPlugin(std::unique_ptr<Plugin> plugin);

private:
    PluginRegistry& registry_;
    QString name_;
};

// The plugins of one engine. Each registrar name is handed out once; the registry remembers the
// order in which plugins were registered so that it can be checked.
class PluginRegistry {
public:
    PluginRegistry();
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;

    PluginRegistrar* registrarForPlugin(const QString& name);

    Plugin* find(const QString& name) const;

    template <typename T>
    T* find(const QString& name) const
    {
        return dynamic_cast<T*>(find(name));
    }

    // The plugin registered under `name`, or null when there is none of that type.
    template <typename T>
    T* get() const
    {
        return find<T>(QString::fromLatin1(T::kRegistrarName));
    }

    QStringList registrationOrder() const { return order_; }

    // The registry of the running engine, for code that has no engine at hand (the app's services).
    static PluginRegistry* current();

private:
    friend class PluginRegistrar;
    void store(const QString& name, std::unique_ptr<Plugin> plugin);

    std::map<QString, std::unique_ptr<PluginRegistrar>> registrars_;
    std::map<QString, std::unique_ptr<Plugin>> plugins_;
    QStringList order_;
};

}  // namespace zorva::engine
