#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace zorva {

// A lookup of a type (and instance name) that nothing registered.
class NotRegisteredError : public std::logic_error {
public:
    NotRegisteredError(const QString& typeName, const QString& instanceName);
    QString typeName() const { return typeName_; }
    QString instanceName() const { return instanceName_; }

private:
    QString typeName_;
    QString instanceName_;
};

// Registering a type (and instance name) that is already registered.
class AlreadyRegisteredError : public std::logic_error {
public:
    AlreadyRegisteredError(const QString& typeName, const QString& instanceName);
};

// The process-wide service locator: maps a type, or a type and an instance name, to one
// registration of one of three kinds.
//
// - eager singleton: an instance made before registration; every lookup returns it;
// - lazy singleton: a creation function run at the first lookup; the result is kept. A creation
//   function that throws passes its error to the caller and keeps nothing, so the next lookup
//   tries again;
// - factory: a creation function run on every lookup, a new instance each time.
//
// Interfaces are registered under the interface type with the implementation as the instance:
//   sl().registerLazySingleton<IAuthRepository>([] { return std::make_shared<AuthRepositoryImpl>(...); });
// Lookups return shared pointers.
//
// Scopes: the root scope holds what lives for the whole process. pushScope() opens a named scope
// over it (the signed-in account's services, for one); registrations made while it is open go into
// it, lookups see it first and the scopes below it after. A type and instance name is registered
// once across every open scope. popScope() drops the scope's registrations at once, so the next
// lookup no longer finds them; the singletons it made stay alive together while anyone still holds
// one of them (a pointer handed out keeps its whole scope, so they may hold each other by
// reference), and are then destroyed in the reverse order of their creation.
// Used only on the UI thread.
class ServiceLocator {
public:
    ServiceLocator() = default;
    ServiceLocator(const ServiceLocator&) = delete;
    ServiceLocator& operator=(const ServiceLocator&) = delete;

    template <typename T> std::shared_ptr<T> get(const QString& instanceName = {})
    {
        return std::static_pointer_cast<T>(resolve(key<T>(instanceName), typeName<T>(), instanceName));
    }

    // The instance as a reference, for singletons that the caller does not keep.
    template <typename T> T& ref(const QString& instanceName = {}) { return *get<T>(instanceName); }

    template <typename T> bool isRegistered(const QString& instanceName = {}) const
    {
        return find(key<T>(instanceName)) != nullptr;
    }

    // The singleton when it has been made already, else null: never makes one (for "reset it if it
    // exists" without bringing it to life). A factory registration has no instance to give.
    template <typename T> std::shared_ptr<T> existing(const QString& instanceName = {}) const
    {
        const Entry* entry = find(key<T>(instanceName));
        return entry ? std::static_pointer_cast<T>(entry->instance) : nullptr;
    }

    template <typename T> void registerSingleton(std::shared_ptr<T> instance, const QString& instanceName = {})
    {
        Entry e;
        e.kind = Kind::Eager;
        e.instance = std::move(instance);
        add(key<T>(instanceName), typeName<T>(), instanceName, std::move(e));
    }

    template <typename T, typename Create> void registerLazySingleton(Create create, const QString& instanceName = {})
    {
        addCreator<T>(Kind::Lazy, std::move(create), instanceName);
    }

    template <typename T, typename Create> void registerFactory(Create create, const QString& instanceName = {})
    {
        addCreator<T>(Kind::Factory, std::move(create), instanceName);
    }

    // Removes the registration, from whichever open scope holds it; answers whether there was one.
    // A singleton instance stays alive while someone still holds it.
    template <typename T> bool unregister(const QString& instanceName = {}) { return erase(key<T>(instanceName)); }

    // Opens a scope named `name` over the open ones; registrations go into it until it is closed.
    void pushScope(const QString& name);
    // Closes the innermost scope (see above). Closing the root scope is a logic error.
    void popScope();
    // The innermost open scope's name; the root scope's is empty.
    QString scopeName() const;
    // How many scopes are open over the root scope.
    int scopeDepth() const { return static_cast<int>(scopes_.size()); }

    // Closes every scope and drops every registration (tests and process shutdown).
    void reset();

    int registrationCount() const;

private:
    enum class Kind { Eager, Lazy, Factory };
    struct Entry {
        Kind kind = Kind::Eager;
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>()> create;
    };
    using Key = std::pair<std::type_index, QString>;

    template <typename T> static Key key(const QString& instanceName)
    {
        return {std::type_index(typeid(T)), instanceName};
    }
    template <typename T> static QString typeName() { return demangle(typeid(T).name()); }
    static QString demangle(const char* name);

    template <typename T, typename Create> void addCreator(Kind kind, Create create, const QString& instanceName)
    {
        Entry e;
        e.kind = kind;
        e.create = [create = std::move(create)]() -> std::shared_ptr<void> {
            std::shared_ptr<T> made = create();
            return made;
        };
        add(key<T>(instanceName), typeName<T>(), instanceName, std::move(e));
    }

    // The instances one scope made, destroyed last to first when the last pointer to any of them
    // goes.
    struct Instances {
        ~Instances();
        std::vector<std::shared_ptr<void>> made;
    };
    struct Scope {
        QString name;
        std::map<Key, Entry> entries;
        std::shared_ptr<Instances> instances = std::make_shared<Instances>();
    };

    std::shared_ptr<void> resolve(const Key& key, const QString& typeName, const QString& instanceName);
    void add(const Key& key, const QString& typeName, const QString& instanceName, Entry entry);
    const Entry* find(const Key& key) const;
    bool erase(const Key& key);
    std::map<Key, Entry>& innermost() { return scopes_.empty() ? entries_ : scopes_.back().entries; }
    // An instance made in a scope: kept by the scope, handed out as a pointer that keeps the scope.
    static std::shared_ptr<void> keep(Scope& scope, std::shared_ptr<void> instance);

    std::map<Key, Entry> entries_;  // the root scope
    std::vector<Scope> scopes_;     // innermost last
};

// The one locator of the process.
ServiceLocator& sl();

}  // namespace zorva
