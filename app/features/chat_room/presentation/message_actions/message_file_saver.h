#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace zorva {

class AppLocalizations;
class Clock;

// Saves a message's file where the user chooses: "Saving..." for 1 s, the bytes fetched by a
// plain GET (only http and https; no token, no retries), the system's save dialog offering a safe
// name, then the bytes written atomically and "File saved: <path>" for 3 s. A cancelled dialog
// says nothing; a failure says "No permission to save" (3 s) when its text names access, else
// "File save error" (2 s). UI thread only.
class MessageFileSaver : public QObject {
    Q_OBJECT
public:
    struct Setup {
        Clock* clock = nullptr;
        std::function<QCoro::Task<QByteArray>(QUrl url)> download;
        // The chosen path, or none when the user cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)> askSavePath;
        std::function<void(QString text, std::chrono::milliseconds shownFor, bool error)> showBar;
        std::function<const AppLocalizations*()> texts;
    };

    explicit MessageFileSaver(Setup setup, QObject* parent = nullptr);

    QCoro::Task<> save(MessageEntity message);

private:
    void fail(const QString& errorText);

    Setup setup_;
};

}  // namespace zorva
