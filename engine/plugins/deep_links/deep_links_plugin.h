#pragma once

#include "engine/plugin_registry.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zorva::engine {

// Whether `argument` is a link: a valid "scheme:" URL that is no local file (a program path or an
// option is none; one-letter schemes are Windows drive letters).
bool looksLikeLink(const QString& argument);
// The first of `arguments` that is a link, or an empty string.
QString firstLinkOf(const QList<QByteArray>& arguments);
// The arguments that name existing local files (a path, relative to the working directory, or a
// "file:" URL), as absolute paths in their order; options, links and folders are left out.
QStringList localFilesOf(const QList<QByteArray>& arguments);

// Links and files that open the program. A link that starts the program arrives as the initial
// link: the first entry-point argument that is a link; files it is started with ("Open with",
// `zorvadesk FILE...`) as the initial files. A link or files opened while the program runs start a
// second process, which hands them to the running one; they arrive through linkReceived and
// filesReceived.
class DeepLinksPlugin : public QObject, public Plugin {
    Q_OBJECT
public:
    static constexpr const char* kRegistrarName = "deep_links";

    // The link the program was started with, or an empty string.
    virtual QString initialLink() const = 0;
    // The local files the program was started with (absolute paths), or none.
    virtual QStringList initialFiles() const { return {}; }

signals:
    void linkReceived(const QString& link);
    void filesReceived(const QStringList& paths);
};

void registerDeepLinksPlugin(PluginRegistrar* registrar);

}  // namespace zorva::engine
