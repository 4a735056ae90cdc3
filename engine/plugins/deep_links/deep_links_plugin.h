#pragma once

#include "engine/plugin_registry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace zorva::engine {

// Whether `argument` is a link: a valid "scheme:" URL that is no local file (a program path or an
// option is none; one-letter schemes are Windows drive letters).
bool looksLikeLink(const QString& argument);
// The first of `arguments` that is a link, or an empty string.
QString firstLinkOf(const QList<QByteArray>& arguments);

// Links that open the program. A link that starts the program arrives as the initial link: the
// first entry-point argument that is a link. A link opened while the program runs starts a second
// process, which hands it to the running one; it arrives through linkReceived.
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
