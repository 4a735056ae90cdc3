/*
 * Drains a local box of saved messages into a conversation on the server. The public entry runs
 * the whole job and turns a failure into a log line. The job checks the done flag, reads and
 * checks the entries, sorts them, waits for the socket and then sends them one after another. The
 * box itself holds the progress: an entry leaves it after its acknowledgement, so what remains is
 * the work of a later run. The flag is written last.
 */
#include "app/features/messenger/data/hive_favorites_migration_service.h"

#include "app/core/storage/box/box.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log_redaction.h"
#include "app/core/utils/uuid.h"
#include "app/features/messenger/data/messenger_logging.h"
#include "app/features/messenger/domain/i_messenger_repository.h"

#include <QDebug>
#include <QJsonDocument>

#include <algorithm>
#include <stdexcept>

namespace zorva {

Q_LOGGING_CATEGORY(lcFavoritesMigration, "zorva.messenger.migration")

namespace {

// Absent and null both give nullopt; a value of another type throws, which ends the run. The entry
// key only serves the error text.
std::optional<QString> optionalText(const QJsonObject& o, const char* key, const QString& entryKey)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw std::runtime_error(
            QStringLiteral("saved message %1: \"%2\" is not a text").arg(entryKey, QLatin1String(key)).toStdString());
    return v.toString();
}

// The text form of "savedAt" as the sort key; absent or null sorts first.
QString sortKeyOf(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull())
        return QString();
    if (v.isString())
        return v.toString();
    // Seventeen significant digits keep different doubles different; 1767225600000 becomes
    // "1767225600000". The result is compared as text.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Only an array or an object gets this far. Its compact JSON serves as the key, so an odd
    // "savedAt" does not stop the run.
    return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
}

}  // namespace

HiveFavoritesMigrationService::HiveFavoritesMigrationService(IMessengerRepository& repository,
                                                             SecureStorageService& secure, BoxStore& boxes,
                                                             Clock& clock)
    : repository_(repository), secure_(secure), boxes_(boxes), clock_(clock)
{
}

QCoro::Task<> HiveFavoritesMigrationService::runOnce()
{
    try {
        co_await run();
    } catch (const std::exception& e) {
        // The error text can hold an entry's key, so it passes through redactText before it is
        // logged.
        qCWarning(lcFavoritesMigration).noquote()
            << "[HiveFavoritesMigration] failed: " + redactText(QString::fromUtf8(e.what())) + "\n";
    }
    // A run that throws after opening the box leaves it open; one that finished has closed it
    // already, hence the check.
    if (boxes_.isBoxOpen(QString::fromLatin1(kBoxName)))
        boxes_.closeBox(QString::fromLatin1(kBoxName));
}

QCoro::Task<> HiveFavoritesMigrationService::run()
{
    const QString flag = QString::fromLatin1(kDoneFlag);
    const QString yes = QStringLiteral("true");
    const std::optional<QString> done = co_await secure_.read(flag);
    // A missing flag, or one with any text other than "true", counts as not done.
    if (done == yes)
        co_return;
    const QString name = QString::fromLatin1(kBoxName);
    if (!boxes_.boxExists(name)) {
        co_await secure_.write(flag, yes);
        co_return;
    }
    // A key without a value reads as null here, which readEntries rejects as not being an object.
    Box& box = boxes_.openBox(name);
    // Every entry is checked before the first goes out, so a bad one sends nothing at all.
    std::vector<Entry> entries =
        readEntries(box.keys(), [&box](const QString& key) { return box.get(key).value_or(QJsonValue()); });
    // Entries with equal keys keep the order of the box, for example all those without "savedAt",
    // whose key is empty.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; });
    // An empty box needs neither the conversation nor a connection and goes straight to deletion.
    if (!entries.empty()) {
        const QString conversationId = co_await repository_.getOrCreateSavedConversation();
        co_await waitForConnection();
        for (const Entry& entry : entries) {
            // Waiting for each answer keeps one entry in flight, so the order holds and a failure
            // leaves this entry and the later ones in the box.
            const bool acknowledged = co_await send(conversationId, entry);
            if (!acknowledged)
                throw std::runtime_error("a saved message was not acknowledged; the rest stays for the next start");
            // Reopened by name: the store may have been closed while the entry travelled.
            boxes_.openBox(name).remove(entry.key);
        }
    }
    // Entries put into the box while this coroutine was suspended are not in the list read above;
    // deleting the box now would lose them.
    if (boxes_.openBox(name).length() != 0)
        throw std::runtime_error("saved messages appeared while migrating; they go at the next start");
    // The box goes before the flag is set. If the program ends between the two, the next run finds
    // no box and just sets the flag; the other way round, a leftover box would never be looked at
    // again.
    boxes_.closeBox(name);
    boxes_.deleteBoxFromDisk(name);
    co_await secure_.write(flag, yes);
}

// Throws at the first bad entry, so the caller gets either the full list or nothing.
std::vector<HiveFavoritesMigrationService::Entry>
HiveFavoritesMigrationService::readEntries(const QStringList& keys,
                                           const std::function<QJsonValue(const QString&)>& get)
{
    std::vector<Entry> out;
    for (const QString& key : keys) {
        const QJsonValue value = get(key);
        if (!value.isObject())
            throw std::runtime_error(QStringLiteral("saved message %1 is not an object").arg(key).toStdString());
        const QJsonObject o = value.toObject();
        Entry e;
        e.key = key;
        e.content = optionalText(o, "content", key).value_or(QString());
        e.fileUrl = optionalText(o, "fileUrl", key);
        e.fileName = optionalText(o, "fileName", key);
        e.fileType = optionalText(o, "fileType", key);
        const QJsonValue size = o.value(QLatin1String("fileSize"));
        if (!size.isUndefined() && !size.isNull()) {
            if (!size.isDouble())
                throw std::runtime_error(
                    QStringLiteral("saved message %1: \"fileSize\" is not a number").arg(key).toStdString());
            // The cast drops the fraction: 10.7 becomes 10.
            e.fileSize = qint64(size.toDouble());
        }
        e.sortKey = sortKeyOf(o.value(QLatin1String("savedAt")));
        out.push_back(std::move(e));
    }
    return out;
}

// Has no time limit: offline, the run stays suspended here until the repository reports a
// reconnect.
QCoro::Task<> HiveFavoritesMigrationService::waitForConnection()
{
    if (repository_.isSocketConnected())
        co_return;
    // The handler completes its own copy of the completer, so this wait relies on copies sharing
    // one state.
    Completer<bool> connected;
    const QMetaObject::Connection c =
        QObject::connect(&repository_, &IMessengerRepository::reconnectStream, &repository_,
                         [connected]() mutable { connected.complete(true); });
    co_await connected.wait();
    QObject::disconnect(c);
}

// The arguments are taken by value because the coroutine keeps using them after it has suspended.
QCoro::Task<bool> HiveFavoritesMigrationService::send(QString conversationId, Entry entry)
{
    // The acknowledgement brings this id back as "clientTempId", which tells it apart from answers
    // to other messages.
    const QString clientId = QStringLiteral("temp_") + newUuidV4();
    Completer<bool> answered;
    std::vector<QMetaObject::Connection> connections;
    // The handlers are connected before the message goes out, so a quick answer cannot be missed.
    connections.push_back(QObject::connect(&repository_, &IMessengerRepository::messageAckedStream, &repository_,
                                           [answered, clientId](const QJsonObject& ack) mutable {
                                               if (ack.value("clientTempId").toString() == clientId)
                                                   answered.complete(true);
                                           }));
    connections.push_back(QObject::connect(&repository_, &IMessengerRepository::disconnectStream, &repository_,
                                           [answered](const QString&) mutable { answered.complete(false); }));
    const std::unique_ptr<ClockTimer> timer =
        clock_.startTimer(kAckTimeout, false, [answered]() mutable { answered.complete(false); });
    // A socket that dropped before the handlers were connected may not report it again; without
    // this check the wait could last the full 30 seconds.
    if (!repository_.isSocketConnected()) {
        answered.complete(false);
    } else {
        OutgoingMessageFields fields;
        fields.attachment = {.fileUrl = entry.fileUrl,
                             .fileName = entry.fileName,
                             .fileSize = entry.fileSize,
                             .fileType = entry.fileType};
        fields.clientTempId = clientId;
        repository_.sendMessage(conversationId, entry.content, fields);
    }
    const bool ok = co_await answered.wait();
    // The handlers hang on the repository, which outlives this call; left connected, they would
    // pile up with each entry.
    for (const QMetaObject::Connection& c : connections)
        QObject::disconnect(c);
    co_return ok;
}

}  // namespace zorva
