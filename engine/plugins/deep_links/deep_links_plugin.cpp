/*
 * Sorts the program's entry-point arguments into the first link and the existing local files. The
 * sorting runs once, while the plugin object is built during registration, and the getters return
 * the stored results. The link test also serves the file search, where it keeps links from being
 * tried as paths.
 */
#include "engine/plugins/deep_links/deep_links_plugin.h"

#include <QFileInfo>
#include <QUrl>

#include <memory>

namespace zorva::engine {

bool looksLikeLink(const QString& argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    // A bare name such as notes.txt parses as a relative URL with an empty scheme, so the length
    // test drops it as it drops C:/notes.txt, whose scheme is "c".
    return url.isValid() && url.scheme().size() > 1 && !url.isLocalFile();
}

QString firstLinkOf(const QList<QByteArray>& arguments)
{
    for (const QByteArray& argument : arguments) {
        const QString text = QString::fromUtf8(argument);
        if (looksLikeLink(text))
            return text;
    }
    return {};
}

QStringList localFilesOf(const QList<QByteArray>& arguments)
{
    QStringList files;
    for (const QByteArray& argument : arguments) {
        const QString text = QString::fromUtf8(argument);
        QString path;
        if (text.startsWith(QLatin1String("file:"))) {
            // A file manager may hand over a URL with its spaces unencoded.
            const QUrl url(text, QUrl::TolerantMode);
            if (url.isValid() && url.isLocalFile())
                path = url.toLocalFile();
        } else if (!text.startsWith(QLatin1Char('-')) && !looksLikeLink(text)) {
            // A file whose name begins with a dash is taken for an option unless it is given as
            // ./-name.
            path = text;
        }
        const QFileInfo info(path);
        if (!path.isEmpty() && info.isFile())
            files << info.absoluteFilePath();
    }
    return files;
}

namespace {

class DesktopDeepLinks final : public DeepLinksPlugin {
public:
    // Relative paths are resolved here, so a later change of working directory leaves the stored
    // ones alone.
    explicit DesktopDeepLinks(const QList<QByteArray>& arguments)
        : initialLink_(firstLinkOf(arguments)), initialFiles_(localFilesOf(arguments))
    {
    }

    QString initialLink() const override { return initialLink_; }
    QStringList initialFiles() const override { return initialFiles_; }

private:
    QString initialLink_;
    QStringList initialFiles_;
};

}  // namespace

void registerDeepLinksPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopDeepLinks>(registrar->entrypointArguments()));
}

}  // namespace zorva::engine
