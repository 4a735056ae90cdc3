#include "app/features/messenger/data/messenger_cache_service.h"

#include "app/core/storage/box/box_error.h"
#include "app/core/storage/box/box_store.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/json_reader.h"
#include "app/core/utils/log.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcMessengerCache, "zorva.messenger.cache")

namespace zorva {

namespace {

const QString kListKey = QStringLiteral("list");
const QString kTimestampKey = QStringLiteral("timestamp");

QString name(const char* box) { return QString::fromLatin1(box); }

// A stored array of objects, each copied; none for anything else.
std::optional<QList<QJsonObject>> objectsOf(const std::optional<QJsonValue>& stored)
{
    if (!stored || !stored->isString())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    const QJsonArray items = doc.array();
    out.reserve(items.size());
    for (const auto& item : items) {
        if (!item.isObject())
            return std::nullopt;
        out.append(item.toObject());
    }
    return out;
}

std::optional<QJsonValue> readLeniently(const Box& box, const QString& key)
{
    try {
        return box.get(key);
    } catch (const BoxError& caught) {
        logHandled(lcMessengerCache, QStringLiteral("[MessengerCache] cached value unreadable"), caught);
        return std::nullopt;  // a value that cannot be read back counts as none
    }
}

}  // namespace

MessengerCacheService::MessengerCacheService(BoxStore& boxes, Clock& clock)
    : boxes_(boxes), clock_(clock), flushContext_(std::make_unique<QObject>())
{
    // Not at destruction: the box store may be gone by then.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, flushContext_.get(), [this] { flush(); });
}

MessengerCacheService::~MessengerCacheService() = default;

void MessengerCacheService::hold(const QString& conversationId, Change change)
{
    heldBack_[conversationId].push_back(std::move(change));
    if (flushQueued_)
        return;
    flushQueued_ = true;
    QMetaObject::invokeMethod(
        flushContext_.get(), [this] { flush(); }, Qt::QueuedConnection);
}

void MessengerCacheService::flush()
{
    flushQueued_ = false;
    while (!heldBack_.empty()) {
        flushConversation(heldBack_.begin()->first);
    }
}

void MessengerCacheService::flushConversation(QString conversationId) const
{
    const auto held = heldBack_.find(conversationId);
    if (held == heldBack_.end())
        return;
    const std::vector<Change> changes = std::move(held->second);
    heldBack_.erase(held);
    try {
        // What this service wrote last is the stored list: a burst of single changes then costs
        // no reading and decoding of the list per change.
        QList<Entry> entries;
        if (const auto known = written_.find(conversationId); known != written_.end()) {
            entries = known->second;
        } else {
            for (const auto& cached : readMessages(conversationId).value_or(QList<QJsonObject>{})) {
                // Written back in the writer's key order; an entry our reader refuses stays as it was.
                const QString id = cached.value(QStringLiteral("id")).toString();
                try {
                    entries.append({id, MessageEntity::fromJson(cached).toJson().toJson()});
                } catch (const JsonDecodeError& caught) {
                    logHandled(lcMessengerCache,
                               QStringLiteral("[MessengerCache] cached message does not decode; kept as stored"),
                               caught);
                    entries.append({id, OrderedJson(cached).toJson()});
                }
            }
        }
        for (const Change& change : changes) {
            const QString& id = change.put ? change.put->id : change.removedId;
            entries.removeIf([&](const Entry& entry) { return entry.first == id; });
            if (change.put)
                entries.append({id, change.put->toJson().toJson()});
        }
        writeMessages(conversationId, std::move(entries));
    } catch (const std::exception& e) {
        written_.erase(conversationId);
        qCWarning(lcMessengerCache).noquote() << "[MessengerCache] held-back message write failed:" << e.what();
    }
}

void MessengerCacheService::init(BoxStore& boxes)
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    const auto openAll = [&] {
        boxes.openBox(name(kConversationsBox));
        boxes.openBox(name(kMessagesBox));
        boxes.openBox(name(kMeshBox), texts);
    };
    try {
        openAll();
        return;
    } catch (const BoxError& e) {
        qCWarning(lcMessengerCache).noquote() << "[MessengerCache] boxes unreadable, recreating:" << e.message();
    }
    for (const char* box : {kConversationsBox, kMessagesBox, kMeshBox})
        boxes.deleteBoxFromDisk(name(box));
    openAll();
}

void MessengerCacheService::saveConversations(const std::vector<ConversationEntity>& conversations)
{
    OrderedJson list = OrderedJson::array();
    for (const auto& conversation : conversations)
        list.append(conversation.toJson());
    Box& box = boxes_.openedBox(name(kConversationsBox));
    box.putText(kListKey, QString::fromUtf8(list.toJson()));
    box.put(kTimestampKey, QJsonValue(static_cast<qint64>(clock_.now().millisecondsSinceEpoch())));
}

std::optional<QList<QJsonObject>> MessengerCacheService::getConversations() const
{
    return objectsOf(readLeniently(boxes_.openedBox(name(kConversationsBox)), kListKey));
}

std::optional<ConversationEntity> MessengerCacheService::getConversationById(const QString& conversationId) const
{
    try {
        const auto conversations = getConversations();
        if (!conversations)
            return std::nullopt;
        for (const auto& conversation : *conversations)
            if (conversation.value(QStringLiteral("id")).toString() == conversationId)
                return ConversationEntity::fromJson(conversation);
    } catch (const std::exception& caught) {
        logHandled(lcMessengerCache, QStringLiteral("[MessengerCache] cached conversation unreadable"), caught);
        // A cache that is closed or does not read is no answer.
    }
    return std::nullopt;
}

void MessengerCacheService::writeMessages(const QString& conversationId, QList<Entry> entries) const
{
    if (entries.size() > kMaxMessages)
        entries.remove(0, entries.size() - kMaxMessages);
    // The array's text is its entries' texts between brackets, as the ordered writer puts them.
    QByteArray text("[");
    for (const Entry& entry : std::as_const(entries)) {
        if (text.size() > 1)
            text.append(',');
        text.append(entry.second);
    }
    text.append(']');
    written_.erase(conversationId);
    boxes_.openedBox(name(kMessagesBox)).putText(conversationId, QString::fromUtf8(text));
    written_[conversationId] = std::move(entries);
}

void MessengerCacheService::saveMessages(const QString& conversationId, const std::vector<MessageEntity>& messages)
{
    // The whole list replaces whatever was held back for it.
    heldBack_.erase(conversationId);
    QList<Entry> entries;
    const std::size_t first = messages.size() > kMaxMessages ? messages.size() - kMaxMessages : 0;
    entries.reserve(static_cast<qsizetype>(messages.size() - first));
    for (std::size_t i = first; i < messages.size(); ++i)
        entries.append({messages[i].id, messages[i].toJson().toJson()});
    writeMessages(conversationId, std::move(entries));
}

std::optional<QList<QJsonObject>> MessengerCacheService::readMessages(const QString& conversationId) const
{
    return objectsOf(readLeniently(boxes_.openedBox(name(kMessagesBox)), conversationId));
}

std::optional<QList<QJsonObject>> MessengerCacheService::getMessages(const QString& conversationId) const
{
    flushConversation(conversationId);
    return readMessages(conversationId);
}

void MessengerCacheService::appendMessage(const QString& conversationId, const MessageEntity& message)
{
    hold(conversationId, Change{message, QString()});
}

void MessengerCacheService::removeMessage(const QString& conversationId, const QString& messageId)
{
    hold(conversationId, Change{std::nullopt, messageId});
}

QList<QJsonObject> MessengerCacheService::getMeshMessagesFor(const QString& conversationId) const
{
    try {
        const Box* box = boxes_.box(name(kMeshBox));
        if (!box)
            return {};
        auto messages = objectsOf(readLeniently(*box, QStringLiteral("mesh_history_") + conversationId));
        if (!messages)
            return {};
        const auto timeOf = [](const QJsonObject& m) {
            const auto parsed = Instant::parse(m.value(QStringLiteral("sentAt")).toString());
            return parsed ? parsed->microsecondsSinceEpoch() : std::numeric_limits<std::int64_t>::min();
        };
        std::stable_sort(messages->begin(), messages->end(),
                         [&](const QJsonObject& a, const QJsonObject& b) { return timeOf(a) < timeOf(b); });
        return *messages;
    } catch (const std::exception& caught) {
        logHandled(lcMessengerCache, QStringLiteral("[MessengerCache] cached messages unreadable"), caught);
        return {};
    }
}

void MessengerCacheService::clearAll()
{
    heldBack_.clear();
    written_.clear();
    for (const char* box : {kConversationsBox, kMessagesBox, kMeshBox}) {
        try {
            if (Box* open = boxes_.box(name(box)))
                open->clear();
        } catch (const std::exception& e) {
            qCWarning(lcMessengerCache).noquote() << "[MessengerCache] could not clear" << box << e.what();
        }
    }
}

}  // namespace zorva
