#include "app/features/call_history/data/call_history_cache_service.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace zorva {

namespace {

const QString kHistoryKey = QStringLiteral("history");
const QString kPersonalRoomKey = QStringLiteral("personal_room");

std::optional<QJsonDocument> storedDocument(const Box* box, const QString& key)
{
    if (!box)
        return std::nullopt;
    try {
        const std::optional<QJsonValue> value = box->get(key);
        if (!value || !value->isString())
            return std::nullopt;
        QJsonParseError error{};
        QJsonDocument doc = QJsonDocument::fromJson(value->toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            return std::nullopt;
        return doc;
    } catch (const BoxError&) {
        return std::nullopt;
    }
}

}  // namespace

void CallHistoryCacheService::init() { box_ = &boxes_.openBoxOrRecreate(QString::fromLatin1(kBoxName)); }

std::optional<QList<QJsonObject>> CallHistoryCacheService::getHistory() const
{
    const std::optional<QJsonDocument> doc = storedDocument(box_, kHistoryKey);
    if (!doc || !doc->isArray())
        return std::nullopt;
    QList<QJsonObject> items;
    for (const QJsonValue& item : doc->array()) {
        if (!item.isObject())
            return std::nullopt;
        items.append(item.toObject());
    }
    return items;
}

void CallHistoryCacheService::saveHistory(const QList<QJsonObject>& items)
{
    if (!box_)
        return;
    QJsonArray array;
    for (const QJsonObject& item : items)
        array.append(item);
    box_->putText(kHistoryKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

std::optional<QJsonObject> CallHistoryCacheService::getPersonalRoom() const
{
    const std::optional<QJsonDocument> doc = storedDocument(box_, kPersonalRoomKey);
    if (!doc || !doc->isObject())
        return std::nullopt;
    return doc->object();
}

void CallHistoryCacheService::savePersonalRoom(const QJsonObject& room)
{
    if (!box_)
        return;
    box_->putText(kPersonalRoomKey, QString::fromUtf8(QJsonDocument(room).toJson(QJsonDocument::Compact)));
}

void CallHistoryCacheService::clear()
{
    if (box_)
        box_->clear();
}

}  // namespace zorva
