/*
 * Stores unconfirmed messages as JSON text in a box, keyed by temporary id, and reads them back as
 * plain JSON objects rather than as the record type. init must come first, since save, remove and
 * the readers check the box pointer it sets. getForConversation filters the result of getAll, so
 * both skip the same unreadable records.
 */
#include "app/features/messenger/data/pending_message_service.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/log.h"

#include <QJsonDocument>

#include <algorithm>

namespace zorva {

// The order of the set calls is the order of the stored keys. The attachment writes its keys
// straight into this object, between content and topicId, not into a nested one.
OrderedJson PendingMessageRecord::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o.set(QStringLiteral("conversationId"), conversationId).set(QStringLiteral("content"), content);
    attachment.writeTo(o);
    o.set(QStringLiteral("topicId"), topicId)
        .set(QStringLiteral("sentAt"), sentAt.toLocal())
        .set(QStringLiteral("senderId"), senderId);
    if (forwardedFromId)
        o.set(QStringLiteral("forwardedFromId"), *forwardedFromId);
    if (forwardedFromName)
        o.set(QStringLiteral("forwardedFromName"), *forwardedFromName);
    return o;
}

PendingMessageService::PendingMessageService(BoxStore& boxes) : boxes_(boxes) {}

// If opening throws, box_ is not assigned and a service that was closed stays closed.
void PendingMessageService::init() { box_ = &boxes_.openBoxOrRecreate(QString::fromLatin1(kBoxName)); }

void PendingMessageService::save(const QString& tempId, const PendingMessageRecord& record)
{
    // The temporary id is only the key and is not part of the stored JSON; getAll puts it back as
    // "id".
    if (box_)
        box_->putText(tempId, QString::fromUtf8(record.toJson().toJson()));
}

void PendingMessageService::remove(const QString& tempId)
{
    if (box_)
        box_->remove(tempId);
}

QList<QJsonObject> PendingMessageService::getAll() const
{
    QList<QJsonObject> records;
    if (!box_)
        return records;
    QStringList keys = box_->keys();
    std::sort(keys.begin(), keys.end());  // plain character order, whatever the box's own order
    for (const QString& key : keys) {
        std::optional<QJsonValue> stored;
        try {
            // A failed read is logged and costs this one record, not the whole list.
            stored = box_->get(key);
        } catch (const BoxError& caught) {
            logHandled(lcMessenger, QStringLiteral("[PendingMessages] stored message unreadable; skipped"), caught);
            continue;
        }
        if (!stored || !stored->isString())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toString().toUtf8(), &error);
        // Broken JSON, or valid JSON of another shape such as an array, is skipped without a log
        // entry.
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        QJsonObject record = doc.object();
        record.insert(QStringLiteral("id"), key);
        records.append(record);
    }
    return records;
}

QList<QJsonObject> PendingMessageService::getForConversation(const QString& conversationId) const
{
    QList<QJsonObject> records = getAll();
    records.removeIf([&](const QJsonObject& r) {
        // toString also gives an empty string for a missing or non-text value, so a search for an
        // empty id would match such records; the isString test keeps them out.
        return r.value(QStringLiteral("conversationId")).toString() != conversationId
            || !r.value(QStringLiteral("conversationId")).isString();
    });
    return records;
}

void PendingMessageService::clearAll()
{
    if (box_)
        box_->clear();
}

}  // namespace zorva
