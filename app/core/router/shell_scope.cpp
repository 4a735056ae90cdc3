/*
 * Lets pages reach the objects their shell shares, starting from a placed widget. The constructor
 * leaves the scope's pointer in a property of the host, of() climbs the parents to find it, and
 * resolve() fills entries on demand.
 */
#include "app/core/router/shell_scope.h"

#include <QVariant>
#include <QWidget>

#include <stdexcept>

namespace zorva {

namespace {
constexpr char kScopeProperty[] = "zorva_shell_scope";
}

ShellScope::ShellScope(QWidget* host) : QObject(host)
{
    // Stored as QObject*, the type of() reads back before its cast.
    host->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

ShellScope::~ShellScope() = default;

ShellScope* ShellScope::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kScopeProperty);
        if (value.isValid())
            return qobject_cast<ShellScope*>(value.value<QObject*>());
    }
    return nullptr;
}

std::shared_ptr<void> ShellScope::resolve(const Key& key, const char* typeName)
{
    auto it = entries_.find(key);
    if (it == entries_.end())
        throw std::logic_error(std::string("the shell provides no ") + typeName
                               + (key.second.isEmpty() ? std::string() : " named " + key.second.toStdString()));
    Entry& entry = it->second;
    // A source that returned null is asked again too.
    if (!entry.instance)
        entry.instance = entry.source();
    return entry.instance;
}

}  // namespace zorva
