/*
 * Keeps actions as JSON text in a box under rising numeric keys and rebuilds them from the box on
 * every read, with no copy in memory. init has to run first: it opens the box and moves the
 * counter past the keys already there. Reading, the emptiness test and removal by condition all go
 * through entries, so a record it cannot decode is invisible to them and only clearAll reaches it.
 */
#include "app/features/messenger/data/pending_action_queue.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/log.h"
#include "app/core/utils/uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace zorva {

namespace {

// Keys are the action's sequence number, zero-padded, so the plain key order is the order made.
constexpr int kKeyDigits = 16;

// Sequence 9 gives "0000000000000009" and 10 gives "0000000000000010", which sort correctly as
// text; unpadded, "10" would come before "9".
QString keyOf(quint64 sequence) { return QString::number(sequence).rightJustified(kKeyDigits, QLatin1Char('0')); }

}  // namespace

// Returns the first match. An absent name gives a null string, so isEmpty alone does not tell it
// from a field stored empty.
QString PendingAction::field(const QString& key) const
{
    for (const auto& [name, value] : fields)
        if (name == key)
            return value;
    return {};
}

OrderedJson PendingAction::payload() const
{
    OrderedJson o = OrderedJson::object();
    for (const auto& [name, value] : fields)
        o.set(name, value);
    o.set(QStringLiteral("clientActionId"), id);
    return o;
}

PendingActionQueue::PendingActionQueue(BoxStore& boxes) : boxes_(boxes) {}

void PendingActionQueue::init()
{
    box_ = &boxes_.openBoxOrRecreate(QString::fromLatin1(kBoxName));
    // With stored keys 3 and 7 the counter ends at 8; starting again at 1 could put a new action
    // under a key still in use. A key that is not a number parses as 0 and leaves the counter at 1
    // or higher.
    for (const QString& key : box_->keys())
        nextSequence_ = std::max(nextSequence_, key.toULongLong() + 1);
}

QString PendingActionQueue::enqueue(const QString& event, QList<QPair<QString, QString>> fields)
{
    // The id is made before the box is checked, so the caller gets a usable id even when nothing
    // is stored.
    const QString id = newUuidV4();
    if (!box_)
        return id;
    // The stored form: {"id", "event", "fields": [[key, value], ...]}, the fields in wire order.
    OrderedJson pairs = OrderedJson::array();
    // Pairs in an array keep their order through storage; a JSON object would come back with its
    // keys sorted, because QJsonObject orders them.
    for (const auto& [name, value] : fields)
        pairs.append(OrderedJson::array().append(name).append(value));
    const OrderedJson record = OrderedJson::object()
                                   .set(QStringLiteral("id"), id)
                                   .set(QStringLiteral("event"), event)
                                   .set(QStringLiteral("fields"), std::move(pairs));
    box_->putText(keyOf(nextSequence_++), QString::fromUtf8(record.toJson()));
    return id;
}

std::vector<PendingActionQueue::Entry> PendingActionQueue::entries() const
{
    std::vector<Entry> out;
    if (!box_)
        return out;
    QStringList keys = box_->keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : keys) {
        std::optional<QJsonValue> stored;
        // Caught per key, so one damaged record does not hide the actions after it.
        try {
            stored = box_->get(key);
        } catch (const BoxError& caught) {
            logHandled(lcMessenger, QStringLiteral("[PendingActions] stored action unreadable; skipped"), caught);
            continue;
        }
        if (!stored || !stored->isString())
            continue;
        // Text that does not parse gives an empty object, hence an empty id, and is rejected by
        // the check below.
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toString().toUtf8());
        const QJsonObject o = doc.object();
        PendingAction action{o.value(QLatin1String("id")).toString(), o.value(QLatin1String("event")).toString(), {}};
        bool readable = !action.id.isEmpty() && !action.event.isEmpty() && o.value(QLatin1String("fields")).isArray();
        for (const QJsonValue& pair : o.value(QLatin1String("fields")).toArray()) {
            const QJsonArray kv = pair.toArray();
            // One malformed pair rejects the whole action, so a payload with some fields missing
            // is never handed out. An empty fields array is accepted.
            if (kv.size() != 2 || !kv[0].isString() || !kv[1].isString()) {
                readable = false;
                break;
            }
            action.fields.append({kv[0].toString(), kv[1].toString()});
        }
        if (readable)
            out.push_back({key, std::move(action)});
    }
    return out;
}

std::vector<PendingAction> PendingActionQueue::all() const
{
    std::vector<PendingAction> out;
    for (Entry& entry : entries())
        out.push_back(std::move(entry.action));
    return out;
}

bool PendingActionQueue::isEmpty() const { return entries().empty(); }

void PendingActionQueue::remove(const QString& actionId)
{
    removeIf([&](const PendingAction& a) { return a.id == actionId; });
}

int PendingActionQueue::removeIf(const std::function<bool(const PendingAction&)>& drop)
{
    // Keys are gathered first and then dropped in a single write. With no open box entries returns
    // nothing, so keys stays empty and the null box_ is not dereferenced.
    QStringList keys;
    for (const Entry& entry : entries())
        if (drop(entry.action))
            keys << entry.key;
    if (!keys.isEmpty())
        box_->write({}, keys);
    return int(keys.size());
}

void PendingActionQueue::clearAll()
{
    if (box_)
        box_->clear();
}

}  // namespace zorva
