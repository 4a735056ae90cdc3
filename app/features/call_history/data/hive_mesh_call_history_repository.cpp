/*
 * Keeps mesh calls as JSON texts in a local box and gives them back as a list sorted newest first.
 * init() has to come first: until the box is open, reads give an empty list and writes are
 * dropped. Both add() and clear() change the box, then read the whole list back, remember it and
 * announce it, so listeners get what the box really holds.
 */
#include "app/features/call_history/data/hive_mesh_call_history_repository.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/json_reader.h"
#include "app/features/call_history/data/call_history_logging.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace zorva {

Q_LOGGING_CATEGORY(lcCallHistory, "zorva.callhistory")

namespace {

MeshCallHistoryEntry decode(const QJsonValue& value)
{
    if (!value.isString())
        throw JsonDecodeError(QStringLiteral("MeshCallHistoryEntry: stored value is not a text"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    // An array such as "[1]" parses without an error, so the object check is needed as well.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw JsonDecodeError(QStringLiteral("MeshCallHistoryEntry: stored value is not a JSON object"));
    return MeshCallHistoryEntry::fromJson(doc.object());
}

}  // namespace

HiveMeshCallHistoryRepository::HiveMeshCallHistoryRepository(BoxStore& boxes) : boxes_(boxes) {}

void HiveMeshCallHistoryRepository::init()
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    const QString name = QString::fromLatin1(kBoxName);
    try {
        // box_ is set only once openBox() has returned, so after a second failure it stays null
        // and the other methods keep doing nothing.
        box_ = &boxes_.openBox(name, texts);
    } catch (const BoxError& error) {
        qCWarning(lcCallHistory).noquote() << "[mesh-call-history] open failed: " + error.message() + " — recreating";
        boxes_.deleteBoxFromDisk(name);
        box_ = &boxes_.openBox(name, texts);
    }
    remembered_ = getAll();
}

QList<MeshCallHistoryEntry> HiveMeshCallHistoryRepository::getAll() const
{
    QList<MeshCallHistoryEntry> entries;
    if (!box_)
        return entries;
    for (const auto& [key, value] : box_->entries()) {
        try {
            entries.append(decode(value));
        } catch (const JsonDecodeError& error) {
            qCWarning(lcCallHistory).noquote() << "[mesh-call-history] skipping malformed entry: " + error.message();
        }
    }
    // Swapping a and b in the comparison puts the latest start first; calls with equal starts keep
    // the box's order.
    std::stable_sort(entries.begin(), entries.end(), [](const MeshCallHistoryEntry& a, const MeshCallHistoryEntry& b) {
        return b.startedAt.isBefore(a.startedAt);
    });
    return entries;
}

void HiveMeshCallHistoryRepository::add(const MeshCallHistoryEntry& entry)
{
    if (!box_)
        return;
    // Call 255 is stored under the key "255", while its history row has the id "mesh-ff".
    box_->putText(QString::number(entry.callId), QString::fromUtf8(entry.toJson()));
    refreshAndEmit();
}

std::unique_ptr<MeshCallHistoryWatch> HiveMeshCallHistoryRepository::watch() const
{
    return std::make_unique<MeshCallHistoryWatch>(*this, remembered_);
}

void HiveMeshCallHistoryRepository::clear()
{
    if (!box_)
        return;
    box_->clear();
    refreshAndEmit();
}

void HiveMeshCallHistoryRepository::refreshAndEmit()
{
    // Remembered before the signal goes out, so a watch opened from a connected slot already
    // starts with the new list.
    remembered_ = getAll();
    emit announced(remembered_);
}

}  // namespace zorva
