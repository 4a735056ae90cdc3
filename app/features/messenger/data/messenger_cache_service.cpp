/*
 * Keeps the cached conversation list and message rows in boxes that are looked up by name on each
 * call. Single-message changes go from `hold` into `heldBack_`, and `flushHeld` later turns them
 * into one batch with the help of the row lists in `rows_`; `saveMessages` bypasses that queue and
 * discards what it held for its conversation. `saveConversations` compares fingerprints with those
 * of the previous save to choose the rows to write. What memory says about a box is trusted only
 * after a write has succeeded, and a failed one makes the next write read the box again. `init`
 * has to open the boxes before a save.
 */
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
#include <QSet>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcMessengerCache, "zorva.messenger.cache")

namespace zorva {

namespace {

// Where the whole list lay as one text in the earlier form; `saveConversations` removes it when it
// does not yet know what the box holds.
const QString kListKey = QStringLiteral("list");
// Does not start with the conversation prefix, so a range read of the rows leaves it out.
const QString kTimestampKey = QStringLiteral("timestamp");
// The conversation rows: the prefix and the first key past it.
const QString kConversationPrefix = QStringLiteral("conversation/");
// `0` is the character right after `/`, so a key that starts with "conversation/" sorts below this
// one whatever id follows.
const QString kConversationsEnd = QStringLiteral("conversation0");
// Between a conversation id and a message row's sequence; sorts before every printable character.
constexpr char16_t kRowSeparator = u'\x1f';
// Padding to one width makes text order equal number order; unpadded, "10" would sort before "9"
// and the oldest message would no longer come first.
constexpr int kSequenceDigits = 16;

QString name(const char* box) { return QString::fromLatin1(box); }

// A stored array of objects, each copied; none for anything else. The earlier form stored the array
// as a JSON text.
std::optional<QList<QJsonObject>> objectsOf(const std::optional<QJsonValue>& stored)
{
    // A missing key and a value of another type end the same way as a damaged text: none.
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
        // One item that is not an object voids the whole list, so a caller does not get a list
        // with silent gaps.
        if (!item.isObject())
            return std::nullopt;
        out.append(item.toObject());
    }
    // A stored empty array gives an empty list here, whereas the overload for rows answers none
    // when there are no rows.
    return out;
}

// Stored rows, each an object; none when there are none or one is not an object.
std::optional<QList<QJsonObject>> objectsOf(const QList<QPair<QString, QJsonValue>>& rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    QList<QJsonObject> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        if (!row.second.isObject())
            return std::nullopt;
        out.append(row.second.toObject());
    }
    return out;
}

// Swallows `BoxError` alone; any other exception passes on to the caller.
std::optional<QJsonValue> readLeniently(const Box& box, const QString& key)
{
    try {
        return box.get(key);
    } catch (const BoxError& caught) {
        logHandled(lcMessengerCache, QStringLiteral("[MessengerCache] cached value unreadable"), caught);
        return std::nullopt;  // a value that cannot be read back counts as none
    }
}

// For readers, a failed range counts as no rows, after which they try the earlier form. `rowsOf`
// reads its range directly instead, because a write must not go ahead on rows it could not read.
QList<QPair<QString, QJsonValue>> rangeLeniently(const Box& box, const QString& first, const QString& beyond)
{
    try {
        return box.entriesInRange(first, beyond);
    } catch (const BoxError& caught) {
        logHandled(lcMessengerCache, QStringLiteral("[MessengerCache] cached rows unreadable"), caught);
        return {};
    }
}

// The separator keeps ids apart that begin alike: the range for "c1" runs from "c1\x1f" up to, but
// not including, "c1\x20", so it takes in neither the rows of "c10" nor the bare key "c1" of the
// earlier form.
QString rowsBegin(const QString& conversationId) { return conversationId + QChar(kRowSeparator); }
QString rowsEnd(const QString& conversationId) { return conversationId + QChar(kRowSeparator + 1); }

}  // namespace

// The quit signal is tied to `flushContext_`, so the connection ends by itself when the service
// goes first. Without an application object no flush at quit is arranged.
MessengerCacheService::MessengerCacheService(BoxStore& boxes, Clock& clock)
    : boxes_(boxes), clock_(clock), flushContext_(std::make_unique<QObject>())
{
    // Not at destruction: the box store may be gone by then.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, flushContext_.get(), [this] { flush(); });
}

// Stands here because `flushTimer_` owns a type that the header only declares. Changes still held
// are let go unwritten; call `flush` first where they have to last.
MessengerCacheService::~MessengerCacheService() = default;

// "c1" and 42 give "c1\x1f0000000000000042". A number longer than the width is kept whole, not
// cut.
QString MessengerCacheService::rowKey(const QString& conversationId, quint64 sequence)
{
    return rowsBegin(conversationId) + QString::number(sequence).rightJustified(kSequenceDigits, QLatin1Char('0'));
}

// Queues a change and sees to it that one write is on its way: `flushQueued_` stays set until that
// write starts, and changes made in the meantime only join the list.
void MessengerCacheService::hold(const QString& conversationId, Change change)
{
    heldBack_[conversationId].push_back(std::move(change));
    if (flushQueued_)
        return;
    flushQueued_ = true;
    // With no flush so far the spacing counts as passed, so the first change goes out on the next
    // turn. If the last flush was 300 ms ago, the timer below waits the remaining 700 ms.
    const std::int64_t since =
        lastFlushMs_ ? clock_.monotonicMs() - *lastFlushMs_ : std::int64_t(kWriteBehindSpacing.count());
    // Posted rather than called, so that all changes made in the current turn end up in the same
    // commit.
    const auto flushSoon = [this] {
        QMetaObject::invokeMethod(
            flushContext_.get(), [this] { writeBehind(); }, Qt::QueuedConnection);
    };
    if (since >= kWriteBehindSpacing.count()) {
        flushSoon();
        return;
    }
    // Out of the timer's own call: the flush drops the timer.
    flushTimer_ = clock_.startTimer(std::chrono::milliseconds(kWriteBehindSpacing.count() - since), false, flushSoon);
}

// A `writeBehind` already posted to the event loop is not withdrawn; it runs later with whatever
// has come in since, possibly nothing.
void MessengerCacheService::flush()
{
    flushQueued_ = false;
    flushTimer_.reset();
    lastFlushMs_ = clock_.monotonicMs();
    flushHeld();
}

// With 600 conversations holding one change each, three turns write 256, 256 and 88 of them.
void MessengerCacheService::writeBehind()
{
    flushQueued_ = false;
    flushTimer_.reset();
    lastFlushMs_ = clock_.monotonicMs();
    flushHeld(kChangesPerCommit);
    // What `flushHeld` took has left `heldBack_` even if its write failed, so a box that keeps
    // failing cannot keep this going.
    if (heldBack_.empty())
        return;
    // Due already: the next turn, not a spacing later.
    flushQueued_ = true;
    // With the flag set above, `hold` only adds to the list and does not start a second chain of
    // turns.
    QMetaObject::invokeMethod(
        flushContext_.get(), [this] { writeBehind(); }, Qt::QueuedConnection);
}

// Hands out a copy. The caller edits it and stores it in `rows_` once the commit is through; the
// lookup itself stores nothing there.
MessengerCacheService::Rows MessengerCacheService::rowsOf(const QString& conversationId, Batch& batch) const
{
    if (const auto known = rows_.find(conversationId); known != rows_.end())
        return known->second;
    const Box& box = boxes_.openedBox(name(kMessagesBox));
    Rows rows;
    const auto stored = box.entriesInRange(rowsBegin(conversationId), rowsEnd(conversationId));
    for (const auto& [key, value] : stored) {
        // A stored value without a readable id is listed with an empty one, so its key still
        // counts towards the limit and can be removed.
        rows.rows.append({value.toObject().value(QStringLiteral("id")).toString(), key});
        // Skips the id and the separator. The range comes in key order, so the last row decides:
        // after sequence 41 the next is 42.
        rows.next = key.mid(conversationId.size() + 1).toULongLong() + 1;
    }
    if (!stored.isEmpty() || !box.containsKey(conversationId))
        return rows;
    // The earlier form: moved to rows, each entry written back in the writer's key order; an entry
    // our reader refuses stays as it was.
    for (const auto& cached : objectsOf(readLeniently(box, conversationId)).value_or(QList<QJsonObject>{})) {
        const QString id = cached.value(QStringLiteral("id")).toString();
        QByteArray text;
        try {
            text = MessageEntity::fromJson(cached).toJson().toJson();
        } catch (const JsonDecodeError& caught) {
            logHandled(lcMessengerCache,
                       QStringLiteral("[MessengerCache] cached message does not decode; kept as stored"), caught);
            text = OrderedJson(cached).toJson();
        }
        const QString key = rowKey(conversationId, rows.next++);
        batch.puts.append({key, text});
        rows.rows.append({id, key});
    }
    // The old text goes in the same commit that puts its rows. A text that did not read gives no
    // rows, yet its key is removed all the same and the conversation starts empty.
    batch.removes.append(conversationId);
    return rows;
}

// Const because `getMessages` needs it ahead of a read; it changes only mutable members and the
// box. A failure ends here as a log line and does not reach the caller.
void MessengerCacheService::flushHeld(std::size_t changeLimit) const
{
    std::map<QString, std::vector<Change>> held;
    std::size_t taken = 0;
    // The first conversation is taken whatever its size, and another one as long as the count is
    // below the limit, so the total can pass it: 200 and then 100 changes go out together as 300.
    while (!heldBack_.empty() && (held.empty() || taken < changeLimit)) {
        auto conversation = heldBack_.extract(heldBack_.begin());
        taken += conversation.mapped().size();
        held.insert(std::move(conversation));
    }
    if (held.empty())
        return;
    try {
        Batch batch;
        // Kept apart until the commit has succeeded, because `rows_` may only say what the box
        // holds.
        std::map<QString, Rows> written;
        for (const auto& [conversationId, changes] : held) {
            Rows rows = rowsOf(conversationId, batch);
            // Replayed in the order they were made: a put followed by a drop of the same id leaves
            // nothing, the reverse leaves the message.
            for (const Change& change : changes) {
                const QString& id = change.put ? change.put->id : change.removedId;
                for (qsizetype i = 0; i < rows.rows.size(); ++i)
                    if (rows.rows[i].first == id) {
                        batch.removes.append(rows.rows[i].second);
                        rows.rows.remove(i);
                        break;
                    }
                if (change.put) {
                    // A fresh sequence instead of the old key is what moves a replaced message to
                    // the end.
                    const QString key = rowKey(conversationId, rows.next++);
                    batch.puts.append({key, change.put->toJson().toJson()});
                    rows.rows.append({id, key});
                }
            }
            // A row put in this batch and dropped again is removed after the puts: it never stays.
            while (rows.rows.size() > kMaxMessages)
                batch.removes.append(rows.rows.takeFirst().second);
            // Kept for the session: a burst of thousands must not leave its room behind.
            if (rows.rows.capacity() > 2 * kMaxMessages)
                rows.rows.squeeze();
            written[conversationId] = std::move(rows);
        }
        // `rows_` takes over the new lists only past this call; if it throws, they are discarded.
        boxes_.openedBox(name(kMessagesBox)).writeJson(batch.puts, batch.removes);
        for (auto& [conversationId, rows] : written)
            rows_[conversationId] = std::move(rows);
    } catch (const std::exception& e) {
        // What the box holds for these conversations is uncertain now, so their rows are forgotten
        // and read again at the next change.
        for (const auto& entry : held)
            rows_.erase(entry.first);
        qCWarning(lcMessengerCache).noquote() << "[MessengerCache] held-back message write failed:" << e.what();
    }
}

BoxOptions MessengerCacheService::cacheBoxOptions()
{
    BoxOptions options;
    options.syncEachWrite = false;
    // A busy account's conversation list is megabytes of rows, written again in one batch; the
    // pages written need not stay in memory for the rest of the run.
    options.pageCacheKiB = 256;
    return options;
}

void MessengerCacheService::init(BoxStore& boxes)
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    const BoxOptions cache = cacheBoxOptions();
    const auto openAll = [&] {
        boxes.openBox(name(kConversationsBox), cache);
        boxes.openBox(name(kMessagesBox), cache);
        boxes.openBox(name(kMeshBox), texts);
    };
    try {
        openAll();
        return;
    } catch (const BoxError& e) {
        qCWarning(lcMessengerCache).noquote() << "[MessengerCache] boxes unreadable, recreating:" << e.message();
    }
    // Names the same boxes as `openAll`; a box added there has to join this list and the one in
    // `clearAll`.
    for (const char* box : {kConversationsBox, kMessagesBox, kMeshBox})
        boxes.deleteBoxFromDisk(name(box));
    openAll();
}

namespace {

// Every field of a conversation in one number, so that a save tells a changed conversation from
// the one it wrote without keeping a copy. A field added to ConversationEntity must join it, or a
// change of only that field would not reach the cache.
std::size_t fingerprintOf(const ConversationEntity& c)
{
    // Lives in memory only and is compared within one run, so it need not come out the same in
    // another.
    std::size_t h = 0;
    // Takes in the running value as well as the new one, so the order of the calls below is part
    // of the result.
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // Absent counts as 0 and a present text as its hash plus one, which tells a missing text from
    // one whose hash is 0.
    const auto text = [&mix](const std::optional<QString>& s) { mix(s ? qHash(*s) + 1 : 0); };
    const auto instant = [&mix](const std::optional<Instant>& t) {
        mix(t ? std::size_t(t->microsecondsSinceEpoch()) + 1 : 0);
    };
    // None gives 0 and zero gives 1, so a count that turns from unknown to 0 is written.
    const auto number = [&mix](const std::optional<int>& n) { mix(n ? std::size_t(std::int64_t(*n)) + 1 : 0); };
    mix(qHash(c.id));
    mix(qHash(c.participantIds));
    mix(qHash(c.type));
    text(c.name);
    text(c.avatarUrl);
    text(c.description);
    mix(std::size_t(std::int64_t(c.participantCount)));
    text(c.myRole);
    number(c.subscribersCount);
    // Three states: none is 0, false is 1, true is 2.
    mix(c.isSubscribed ? 1 + std::size_t(*c.isSubscribed) : 0);
    text(c.lastMessageContent);
    instant(c.lastMessageAt);
    text(c.lastMessageSenderId);
    text(c.lastMessageSenderName);
    mix(std::size_t(c.lastMessageIsSystem));
    text(c.otherUserName);
    text(c.otherUserId);
    text(c.otherUserAvatar);
    text(c.otherUserStatus);
    instant(c.otherUserLastSeen);
    mix(std::size_t(std::int64_t(c.unreadCount)));
    mix(std::size_t(c.isMuted));
    instant(c.mutedUntil);
    text(c.activeCallRoomName);
    mix(std::size_t(c.slowMode));
    mix(std::size_t(c.topicsEnabled));
    number(c.autoDeleteDays);
    return h;
}

}  // namespace

// Saving an unchanged list writes just the timestamp; saving an empty one removes every
// conversation row.
void MessengerCacheService::saveConversations(const std::vector<ConversationEntity>& conversations)
{
    Box& box = boxes_.openedBox(name(kConversationsBox));
    Batch batch;
    // The rows to remove unless written again: those last saved, or, when what the box holds is not
    // known, every row there is (and the earlier form's list); every conversation is written then.
    std::map<QString, std::size_t> saved;
    QSet<QString> stale;
    if (savedConversationsKnown_) {
        saved = std::move(savedConversations_);
    } else {
        for (const QString& key : box.keys())
            if (key.startsWith(kConversationPrefix) || key == kListKey)
                stale.insert(key);
    }
    std::map<QString, std::size_t> next;
    for (const ConversationEntity& conversation : conversations) {
        const QString key = kConversationPrefix + conversation.id;
        const auto was = saved.find(conversation.id);
        const std::size_t fingerprint = fingerprintOf(conversation);
        // After a save of A, B and C, a save of A, a changed B and D puts B and D here; C stays
        // behind in `saved` and is removed below.
        if (!savedConversationsKnown_ || was == saved.end() || was->second != fingerprint)
            batch.puts.append({key, conversation.toJson().toJson()});
        if (was != saved.end())
            saved.erase(was);
        // Removals are applied after puts, so a key written in this batch must not remain in the
        // set.
        stale.remove(key);
        next.emplace(conversation.id, fingerprint);
    }
    for (const auto& gone : saved)
        batch.removes.append(kConversationPrefix + gone.first);
    for (const QString& key : std::as_const(stale))
        batch.removes.append(key);
    batch.puts.append({kTimestampKey, QByteArray::number(clock_.now().millisecondsSinceEpoch())});
    // Unknown while the write runs: if it throws, the next save scans the keys and writes
    // everything instead of relying on fingerprints that were moved away.
    savedConversationsKnown_ = false;
    box.writeJson(batch.puts, batch.removes);
    savedConversations_ = std::move(next);
    savedConversationsKnown_ = true;
}

// Rows come in key order, thus by id and not in the order they were saved. Once a single row
// exists the earlier text is not consulted, even if the rows then turn out not to be objects.
std::optional<QList<QJsonObject>> MessengerCacheService::getConversations() const
{
    const Box& box = boxes_.openedBox(name(kConversationsBox));
    const auto rows = rangeLeniently(box, kConversationPrefix, kConversationsEnd);
    if (!rows.isEmpty())
        return objectsOf(rows);
    return objectsOf(readLeniently(box, kListKey));
}

std::optional<ConversationEntity> MessengerCacheService::getConversationById(const QString& conversationId) const
{
    try {
        const Box& box = boxes_.openedBox(name(kConversationsBox));
        if (const std::optional<QJsonValue> row = readLeniently(box, kConversationPrefix + conversationId))
            return row->isObject() ? std::optional(ConversationEntity::fromJson(row->toObject())) : std::nullopt;
        // Reached when the row is absent or does not read; searching the whole list is what finds
        // a conversation still kept in the earlier form.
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

// Writes at once, and unlike the held-back changes a failure reaches the caller.
void MessengerCacheService::saveMessages(const QString& conversationId, const std::vector<MessageEntity>& messages)
{
    // The whole list replaces whatever was held back for it, and whatever is stored.
    heldBack_.erase(conversationId);
    Batch batch;
    // Needed for the old keys and the next sequence. For a conversation in the earlier form the
    // batch already holds puts of its old messages; the removals below cover those too.
    Rows rows = rowsOf(conversationId, batch);
    for (const auto& row : std::as_const(rows.rows))
        batch.removes.append(row.second);
    rows.rows.clear();
    // Of 130 messages, those at positions 30 to 129 are kept.
    const std::size_t first = messages.size() > kMaxMessages ? messages.size() - kMaxMessages : 0;
    for (std::size_t i = first; i < messages.size(); ++i) {
        // The sequence runs on instead of starting at 0: removals come after puts, so a reused key
        // would delete the message just written.
        const QString key = rowKey(conversationId, rows.next++);
        batch.puts.append({key, messages[i].toJson().toJson()});
        rows.rows.append({messages[i].id, key});
    }
    // Forgotten before the write, so that after a failure the next change reads the box again.
    rows_.erase(conversationId);
    boxes_.openedBox(name(kMessagesBox)).writeJson(batch.puts, batch.removes);
    rows_[conversationId] = std::move(rows);
}

// Leaves the earlier form as it is; only a write moves it to rows.
std::optional<QList<QJsonObject>> MessengerCacheService::readMessages(const QString& conversationId) const
{
    const Box& box = boxes_.openedBox(name(kMessagesBox));
    const auto rows = rangeLeniently(box, rowsBegin(conversationId), rowsEnd(conversationId));
    if (!rows.isEmpty())
        return objectsOf(rows);
    return objectsOf(readLeniently(box, conversationId));
}

std::optional<QList<QJsonObject>> MessengerCacheService::getMessages(const QString& conversationId) const
{
    // Writes the held changes of all conversations, not just this one. A write-behind already
    // queued stays queued and finds less to do.
    if (heldBack_.count(conversationId))
        flushHeld();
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
        // `box` gives null for a box that is not open, which here simply means no history.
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
        // Stable, so messages with equal times, and those without a readable one, keep their
        // stored order among themselves.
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
    // Memory goes first: a change still held would be written back into the emptied box, and known
    // rows would name keys that are gone.
    heldBack_.clear();
    rows_.clear();
    savedConversations_.clear();
    // Unknown rather than known to be empty, since clearing the box below may fail; the next save
    // then looks for itself.
    savedConversationsKnown_ = false;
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
