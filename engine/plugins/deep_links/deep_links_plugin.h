#pragma once

#include "engine/plugin_registry.h"

#include <QObject>
#include <QString>

namespace zorva::engine {

// Links that open the program. On the desktop every link starts a new process and arrives as the
// initial link: the first entry-point argument that is an absolute URL. Links while running would
// arrive through linkReceived.
class DeepLinksPlugin : public QObject, public Plugin {
    Q_OBJECT
public:
    static constexpr const char* kRegistrarName = "deep_links";

    // The link the program was started with, or an empty string.
    virtual QString initialLink() const = 0;

signals:
    void linkReceived(const QString& link);
};

void registerDeepLinksPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
