#include "app/core/di/service_locator.h"

#include <cxxabi.h>

#include <cstdlib>

namespace zorva {

namespace {

QString describe(const QString& typeName, const QString& instanceName)
{
    return instanceName.isEmpty() ? typeName : QStringLiteral("%1 (instance name \"%2\")").arg(typeName, instanceName);
}

}  // namespace

NotRegisteredError::NotRegisteredError(const QString& typeName, const QString& instanceName)
    : std::logic_error(QStringLiteral("sl: %1 is not registered").arg(describe(typeName, instanceName)).toStdString()),
      typeName_(typeName), instanceName_(instanceName)
{
}

AlreadyRegisteredError::AlreadyRegisteredError(const QString& typeName, const QString& instanceName)
    : std::logic_error(
        QStringLiteral("sl: %1 is already registered").arg(describe(typeName, instanceName)).toStdString())
{
}

QString ServiceLocator::demangle(const char* name)
{
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString result = status == 0 && out ? QString::fromLatin1(out) : QString::fromLatin1(name);
    std::free(out);
    return result;
}

std::shared_ptr<void> ServiceLocator::resolve(const Key& key, const QString& typeName, const QString& instanceName)
{
    auto it = entries_.find(key);
    if (it == entries_.end())
        throw NotRegisteredError(typeName, instanceName);
    switch (it->second.kind) {
    case Kind::Eager: return it->second.instance;
    case Kind::Factory: {
        auto create = it->second.create;  // the creation function may register or look up others
        return create();
    }
    case Kind::Lazy: {
        if (it->second.instance)
            return it->second.instance;
        auto create = it->second.create;
        std::shared_ptr<void> made = create();
        // Look again: the creation function may have changed the map.
        auto again = entries_.find(key);
        if (again != entries_.end() && again->second.kind == Kind::Lazy && !again->second.instance)
            again->second.instance = made;
        return made;
    }
    }
    return {};
}

void ServiceLocator::add(const Key& key, const QString& typeName, const QString& instanceName, Entry entry)
{
    if (entries_.count(key))
        throw AlreadyRegisteredError(typeName, instanceName);
    entries_.emplace(key, std::move(entry));
}

void ServiceLocator::reset()
{
    // Destroy outside the map: a destructor may look something up.
    std::map<Key, Entry> old;
    old.swap(entries_);
    old.clear();
}

ServiceLocator& sl()
{
    // Never destroyed: services may outlive static destruction order at exit.
    static ServiceLocator* locator = new ServiceLocator;
    return *locator;
}

}  // namespace zorva
