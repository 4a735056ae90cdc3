#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace zorva {

class BoxStore;
class Clock;
class IMessengerRepository;
class SecureStorageService;

// Moves the messages of the older local store of saved messages (the box "saved_messages") into
// the user's saved-messages conversation on the server, once per installation.
//
// Nothing is lost and nothing goes twice: the migration waits for the realtime connection, sends
// the entries one by one, oldest first, each with its own client id, and removes an entry from the
// box only once the server has acknowledged it. The box is deleted and "saved_migrated_v1" set to
// "true" only when the box is empty. A failure (no acknowledgement in time, a dropped connection,
// an entry of the wrong shape, no saved conversation) stops the run with a log line; what is still
// in the box goes at the next start. UI thread only.
class HiveFavoritesMigrationService {
public:
    static constexpr const char* kBoxName = "saved_messages";
    static constexpr const char* kDoneFlag = "saved_migrated_v1";
    static constexpr std::chrono::milliseconds kAckTimeout{30000};

    HiveFavoritesMigrationService(IMessengerRepository& repository, SecureStorageService& secure, BoxStore& boxes,
                                  Clock& clock);

    // Completes when the migration has finished, was found done, or failed; never fails.
    QCoro::Task<> runOnce();

private:
    struct Entry {
        QString key;
        QString content;
        std::optional<QString> fileUrl, fileName, fileType;
        std::optional<qint64> fileSize;
        QString sortKey;
    };

    QCoro::Task<> run();
    static std::vector<Entry> readEntries(const QStringList& keys,
                                          const std::function<QJsonValue(const QString&)>& get);
    QCoro::Task<> waitForConnection();
    // True once the server acknowledged the entry; false when the connection dropped or time ran out.
    QCoro::Task<bool> send(QString conversationId, Entry entry);

    IMessengerRepository& repository_;
    SecureStorageService& secure_;
    BoxStore& boxes_;
    Clock& clock_;
};

}  // namespace zorva
