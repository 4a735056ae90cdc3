#include "engine/plugins/deep_links/deep_links_plugin.h"

#include <QUrl>

#include <memory>

namespace zorva::engine {

bool looksLikeLink(const QString& argument)
{
    const QUrl url(argument, QUrl::StrictMode);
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

namespace {

class DesktopDeepLinks final : public DeepLinksPlugin {
public:
    explicit DesktopDeepLinks(const QList<QByteArray>& arguments) : initialLink_(firstLinkOf(arguments)) {}

    QString initialLink() const override { return initialLink_; }

private:
    QString initialLink_;
};

}  // namespace

void registerDeepLinksPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<DesktopDeepLinks>(registrar->entrypointArguments()));
}

}  // namespace zorva::engine
