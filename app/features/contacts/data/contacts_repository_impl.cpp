/*
 * Keeps the box of contact records in step with three sources: the server's lists, the user's own
 * decisions and the contact directory. A refresh fetches and merges; an accept or reject goes
 * through squashAndQueue and then starts a replay that delivers it; a directory signal corrects a
 * single row. What ties these paths together is the `localPending` mark and the queued records:
 * while a decision is undelivered, the merge and the directory leave its row alone. Readers follow
 * the result through watchAll on the same box.
 */
#include "app/features/contacts/data/contacts_repository_impl.h"

#include "app/core/services/outbox_replay_service.h"
#include "app/core/storage/account_owner.h"
#include "app/core/storage/outbox_queue.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/utils/uuid.h"
#include "app/features/contacts/data/contacts_logging.h"
#include "app/features/contacts/data/contacts_remote_data_source.h"
#include "app/features/contacts/domain/contact_directory.h"

#include <QHash>
#include <QJsonValue>

#include <exception>

namespace zorva {

Q_LOGGING_CATEGORY(lcContacts, "zorva.contacts")

namespace {

QString text(const QJsonObject& map, const char* key) { return map.value(QLatin1String(key)).toString(); }

// Tells a missing, null or non-text value (nullopt) from an empty text, which comes back as a set,
// empty string. text() folds both into the empty string.
std::optional<QString> optionalText(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A request without a status is still open.
bool isOpenRequest(const QJsonObject& map)
{
    // The comparison is case-sensitive, and a status that is neither text nor null reads as an
    // empty string, so both "pending" and 5 count as closed.
    const QJsonValue status = map.value(QLatin1String("status"));
    return status.isUndefined() || status.isNull() || status.toString() == QLatin1String("PENDING");
}

// A value that is missing, not a text or not parsable gives nullopt instead of failing, so one bad
// date does not stop a refresh.
std::optional<Instant> lenientInstant(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    return value.isString() ? Instant::parse(value.toString()) : std::nullopt;
}

// An exception_ptr shows its content only when rethrown, hence the throw and catch in one
// function. `error` must not be null.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Waits for a task and keeps its failure instead of throwing it, so that tasks started together
// are all waited for.
template <typename T> QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr& failure)
{
    // `failure` is a reference shared by the tasks started together, so it has to outlive them
    // all. The first failure is kept and later ones are dropped.
    std::optional<T> value;
    try {
        T result = co_await std::move(task);
        value = std::move(result);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    co_return value;
}

}  // namespace

ContactsRepositoryImpl::ContactsRepositoryImpl(ContactsLocalDataSource& local, ContactsRemoteDataSource& remote,
                                               OutboxQueue& queue, OutboxReplayService& replay,
                                               const AccountOwner& owner, Clock& clock, ContactDirectory* contacts)
    : local_(local), remote_(remote), queue_(queue), replay_(replay), owner_(owner), clock_(clock), contacts_(contacts)
{
    // The directory is the context object, so the connection ends with it if it goes first. The
    // lambda holds `this`, which is why the destructor has to disconnect as well.
    if (contacts_)
        standingChanged_ = QObject::connect(contacts_, &ContactDirectory::changed, contacts_,
                                            [this](const QString& userId) { onStandingChanged(userId); });
}

ContactsRepositoryImpl::~ContactsRepositoryImpl() { QObject::disconnect(standingChanged_); }

void ContactsRepositoryImpl::onStandingChanged(const QString& userId)
{
    // Reached only through the connection made when `contacts_` is set, so the pointer needs no
    // check here. A user without a row gets none: a new contact's row comes from a refresh.
    const std::optional<ContactItemEntity> stored = local_.getById(userId);
    if (!stored || stored->localPending)
        return;
    // A standing other than Contact counts as no contact. An Incoming row whose user becomes a
    // contact turns Accepted and keeps its other fields; an Accepted row whose user stops being
    // one is removed.
    const bool contact = contacts_->standing(userId) == ContactDirectory::Standing::Contact;
    if (contact && stored->status != ContactStatus::Accepted)
        local_.upsert(stored->copyWith({.status = ContactStatus::Accepted}));
    // A removal or a block ends the row of a contact; a request of theirs or to them stays.
    else if (!contact && stored->status == ContactStatus::Accepted)
        local_.remove(userId);
}

std::unique_ptr<ContactsWatch> ContactsRepositoryImpl::watchAll(ContactsWatch::Listener listener)
{
    return local_.watchAll(std::move(listener));
}

// Records in another state, such as FailedDead, are left out, so a request whose decision was
// given up can show again as incoming.
QCoro::Task<QSet<QString>> ContactsRepositoryImpl::undeliveredDecisions()
{
    const QList<OutboxOp> ops = co_await queue_.pending();
    QSet<QString> ids;
    for (const OutboxOp& op : ops) {
        if (op.feature == QLatin1String(kFeature)
            && (op.status == OutboxOpStatus::Pending || op.status == OutboxOpStatus::Inflight))
            ids.insert(op.entityId);
    }
    co_return ids;
}

QCoro::Task<> ContactsRepositoryImpl::refresh()
{
    // Started together; each is waited for, so none is left running when one fails.
    std::exception_ptr failure;
    // A QCoro::Task starts running when it is called, so the three requests are under way before
    // the first co_await below.
    auto incomingTask = settle(remote_.getContactRequests(), failure);
    auto conversationsTask = settle(remote_.getConversations(), failure);
    auto sentTask = settle(remote_.getSentContactRequests(), failure);
    const std::optional<QList<QJsonObject>> incoming = co_await std::move(incomingTask);
    const std::optional<std::vector<ConversationEntity>> conversations = co_await std::move(conversationsTask);
    const std::optional<QList<QJsonObject>> sent = co_await std::move(sentTask);
    // An optional is empty only if its task threw, and then `failure` is set. Past this check the
    // three lists can be dereferenced; before it the box has not been touched.
    if (failure) {
        qCDebug(lcContacts).noquote() << "[contacts] refresh failed:" << redactText(describe(failure));
        co_return;
    }

    try {
        // The claim comes before the box is read. Otherwise rows of another account, above all
        // those marked `localPending`, would be carried into this one's merge.
        const std::optional<QString> account = co_await owner_.signedInAccount();
        if (account && local_.claimFor(*account))
            qCDebug(lcContacts).noquote() << "[contacts] dropped the list of another account";
        // Read after the lists have arrived, so a decision queued while they were on their way is
        // counted too.
        const QSet<QString> decided = co_await undeliveredDecisions();

        // Nothing below waits: the merge reads the box once and writes it once.
        QHash<QString, ContactItemEntity> stored;
        for (ContactItemEntity& item : local_.getAll())
            stored.insert(item.userId, std::move(item));
        QList<ContactItemEntity> upserts;
        // A record decided here stays until its decision is delivered; an unchanged one is not rewritten.
        auto write = [&](const ContactItemEntity& item) {
            const auto it = stored.constFind(item.userId);
            if (it == stored.cend() || (!it->localPending && *it != item))
                upserts.append(item);
        };
        QSet<QString> seen;
        for (const QJsonObject& request : *incoming) {
            if (!isOpenRequest(request))
                continue;
            const QString userId = text(request, "senderId");
            if (userId.isEmpty())
                continue;
            // Passing over a decided request does not mark its sender as seen. A later list may
            // still name them; if none does, their row is pruned unless it is marked
            // `localPending`.
            const std::optional<QString> requestId = optionalText(request, "id");
            if (requestId && decided.contains(*requestId))
                continue;
            seen.insert(userId);
            ContactItemEntity item;
            item.userId = userId;
            item.name = text(request, "senderName");
            item.username = optionalText(request, "senderUsername");
            item.avatarUrl = optionalText(request, "senderAvatar");
            item.status = ContactStatus::Incoming;
            item.requestId = requestId;
            write(item);
        }
        for (const ConversationEntity& conversation : *conversations) {
            // Upper-casing lets "direct" count like "DIRECT"; a group is passed over even when it
            // names another user.
            if (conversation.type.toUpper() != QLatin1String("DIRECT"))
                continue;
            const QString userId = conversation.otherUserId.value_or(QString());
            if (userId.isEmpty() || seen.contains(userId))
                continue;
            // The chat with someone who is no contact (any more) stays; their row does not.
            if (contacts_ && !contacts_->isContact(userId, true))
                continue;
            seen.insert(userId);
            // Built from nothing rather than from the stored row, so an accepted row that still
            // carried its `requestId` loses it here and gains the conversation's id.
            ContactItemEntity item;
            item.userId = userId;
            item.name = conversation.otherUserName.value_or(QString());
            item.avatarUrl = conversation.otherUserAvatar;
            item.status = ContactStatus::Accepted;
            item.conversationId = conversation.id;
            write(item);
        }
        for (const QJsonObject& request : *sent) {
            if (!isOpenRequest(request))
                continue;
            const QString userId = text(request, "receiverId");
            if (userId.isEmpty() || seen.contains(userId))
                continue;
            seen.insert(userId);
            ContactItemEntity item;
            item.userId = userId;
            item.name = text(request, "receiverName");
            item.username = optionalText(request, "receiverUsername");
            item.avatarUrl = optionalText(request, "receiverAvatar");
            item.status = ContactStatus::Pending;
            item.requestId = optionalText(request, "id");
            item.requestSentAt = lenientInstant(request, "updatedAt");
            // With "updatedAt" unreadable and "createdAt" 10:00, the time is 10:00. With both
            // unreadable it stays empty and the row is written all the same.
            if (!item.requestSentAt)
                item.requestSentAt = lenientInstant(request, "createdAt");
            write(item);
        }
        QStringList removals;
        // If the server returns three empty lists, every row without the mark is removed. as_const
        // keeps the loop from detaching the hash.
        for (const ContactItemEntity& item : std::as_const(stored)) {
            if (!item.localPending && !seen.contains(item.userId))
                removals.append(item.userId);
        }
        // No user can be in both lists: a written one was put into `seen` first, and a removed one
        // is not in it.
        local_.apply(upserts, removals);
    } catch (const std::exception& error) {
        // An error thrown before apply leaves the merge unwritten. The caller is not told; the
        // failure goes to the log alone.
        qCDebug(lcContacts).noquote() << "[contacts] refresh stopped:" << redactText(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> ContactsRepositoryImpl::acceptContactRequest(QString requestId, QString userId)
{
    // Queued first, shown second: a crash between the two leaves a queued accept whose replay
    // settles the row, never a row marked pending that nothing will ever send.
    co_await squashAndQueue(requestId, QStringLiteral("accept"));
    // Without a stored row there is nothing to mark, yet the decision stays queued. copyWith keeps
    // `requestId`, which still names the request while the accept is under way.
    if (const std::optional<ContactItemEntity> stored = local_.getById(userId))
        local_.upsert(stored->copyWith({.status = ContactStatus::Accepted, .localPending = true}));
    // Told after the row is marked, so that if this raises the directory's signal,
    // onStandingChanged finds `localPending` and leaves the row alone.
    if (contacts_)
        contacts_->setContact(userId, true);
    // Not awaited: the accept is finished once it is queued and shown, and a slow or absent server
    // does not hold up the caller.
    startReplay();
}

QCoro::Task<> ContactsRepositoryImpl::rejectContactRequest(QString requestId, QString userId)
{
    // Nothing is left to carry a mark, so the queued record alone keeps a refresh from listing the
    // request again.
    local_.remove(userId);
    co_await squashAndQueue(requestId, QStringLiteral("reject"));
    startReplay();
}

QCoro::Task<> ContactsRepositoryImpl::squashAndQueue(QString requestId, QString action)
{
    // `ops` is a list of its own, so removing from the queue does not disturb the loop. An accept
    // of "r1" followed by a reject of "r1" leaves just the reject; a record for "r9" is untouched.
    const QList<OutboxOp> ops = co_await queue_.pending();
    for (const OutboxOp& op : ops) {
        if (op.feature == QLatin1String(kFeature) && op.entityId == requestId)
            co_await queue_.remove(op.opId);
    }
    OutboxOp op;
    op.opId = newUuidV4();
    op.feature = QString::fromLatin1(kFeature);
    op.op = OutboxOpKind::Update;
    op.entityId = requestId;
    op.payload = QJsonObject{{QStringLiteral("action"), action}};
    op.attempts = 0;
    op.status = OutboxOpStatus::Pending;
    op.createdAt = clock_.now().toUtc();
    co_await queue_.enqueue(std::move(op));
}

// Started after the row shows the decision, so the replay's own settling of the row comes last.
void ContactsRepositoryImpl::startReplay() { startDetached(replay_.drain(), QStringLiteral("[outbox]")); }

// Writes nothing to the box: the sent request appears there with the next refresh. A failure
// reaches the caller.
QCoro::Task<QJsonObject> ContactsRepositoryImpl::sendContactRequest(QString userId)
{
    QJsonObject answer = co_await remote_.sendContactRequest(userId);
    co_return answer;
}

QCoro::Task<QString> ContactsRepositoryImpl::openDirectConversation(QString userId)
{
    const ConversationEntity conversation = co_await remote_.createConversation(userId);
    // Looked up after the wait, so the row is the current one. It is written only when the id
    // differs, and a user without a row gets none.
    if (const std::optional<ContactItemEntity> stored = local_.getById(userId);
        stored && stored->conversationId != conversation.id)
        local_.upsert(stored->copyWith({.conversationId = conversation.id}));
    co_return conversation.id;
}

}  // namespace zorva
