#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace zorva::engine {
class DeepLinksPlugin;
}

namespace zorva {

class AppRouter;

// Follows the program's own links: the link the program was started with and every later one go,
// when UrlSchemePaths translates them, to their location through the router. No duplicate filter.
// Without a link receiver it does nothing.
class UrlSchemeHandler : public QObject {
    Q_OBJECT
public:
    UrlSchemeHandler(engine::DeepLinksPlugin* receiver, AppRouter& router, QObject* parent = nullptr);

    // Handles the initial link, then listens for later ones. Called once at start-up.
    QCoro::Task<> initialize();
    void handle(const QString& link);

private:
    QPointer<engine::DeepLinksPlugin> receiver_;
    AppRouter& router_;
    bool initialized_ = false;
};

}  // namespace zorva
