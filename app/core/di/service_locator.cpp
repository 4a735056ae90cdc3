#include "app/core/di/service_locator.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>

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

ServiceLocator::Instances::~Instances()
{
    // Last made first: a later instance may use an earlier one until it is gone.
    while (!made.empty())
        made.pop_back();
}

std::shared_ptr<void> ServiceLocator::keep(Scope& scope, std::shared_ptr<void> instance)
{
    void* raw = instance.get();
    scope.instances->made.push_back(std::move(instance));
    return std::shared_ptr<void>(scope.instances, raw);
}

const ServiceLocator::Entry* ServiceLocator::find(const Key& key) const
{
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
        auto it = scope->entries.find(key);
        if (it != scope->entries.end())
            return &it->second;
    }
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

bool ServiceLocator::erase(const Key& key)
{
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
        if (scope->entries.erase(key) != 0)
            return true;
    return entries_.erase(key) != 0;
}

std::shared_ptr<void> ServiceLocator::resolve(const Key& key, const QString& typeName, const QString& instanceName)
{
    // The scope that holds the registration, innermost first; -1 for the root scope.
    int level = int(scopes_.size()) - 1;
    std::map<Key, Entry>::iterator it;
    for (; level >= 0; --level) {
        it = scopes_[size_t(level)].entries.find(key);
        if (it != scopes_[size_t(level)].entries.end())
            break;
    }
    if (level < 0) {
        it = entries_.find(key);
        if (it == entries_.end())
            throw NotRegisteredError(typeName, instanceName);
    }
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
        const QString scopeName = level < 0 ? QString() : scopes_[size_t(level)].name;
        std::shared_ptr<void> made = create();
        // Look again: the creation function may have changed the map, or closed the scope.
        const bool scopeStillOpen =
            level < int(scopes_.size()) && (level < 0 || scopes_[size_t(level)].name == scopeName);
        if (!scopeStillOpen)
            return made;
        std::map<Key, Entry>& entries = level < 0 ? entries_ : scopes_[size_t(level)].entries;
        auto again = entries.find(key);
        if (again != entries.end() && again->second.kind == Kind::Lazy && !again->second.instance) {
            if (level >= 0)
                made = keep(scopes_[size_t(level)], std::move(made));
            again->second.instance = made;
        }
        return made;
    }
    }
    return {};
}

void ServiceLocator::add(const Key& key, const QString& typeName, const QString& instanceName, Entry entry)
{
    if (find(key))
        throw AlreadyRegisteredError(typeName, instanceName);
    if (!scopes_.empty() && entry.kind == Kind::Eager)
        entry.instance = keep(scopes_.back(), std::move(entry.instance));
    innermost().emplace(key, std::move(entry));
}

void ServiceLocator::pushScope(const QString& name)
{
    Scope scope;
    scope.name = name;
    scopes_.push_back(std::move(scope));
}

void ServiceLocator::popScope()
{
    if (scopes_.empty())
        throw std::logic_error("sl: the root scope cannot be closed");
    // Taken out first: a destructor may look something up, and must find the scope closed.
    Scope closed = std::move(scopes_.back());
    scopes_.pop_back();
    closed.entries.clear();
}

QString ServiceLocator::scopeName() const { return scopes_.empty() ? QString() : scopes_.back().name; }

int ServiceLocator::registrationCount() const
{
    size_t count = entries_.size();
    for (const Scope& scope : scopes_)
        count += scope.entries.size();
    return static_cast<int>(count);
}

void ServiceLocator::reset()
{
    while (!scopes_.empty())
        popScope();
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
