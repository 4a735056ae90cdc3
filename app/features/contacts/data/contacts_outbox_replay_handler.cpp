/*
 * Sends accepts and rejects that were queued offline, and tells the outbox whether a record is
 * done, should be retried or is dead. replay reads the action from the payload, calls the server
 * and lets resultOf judge an API error. After an accept that will not be retried,
 * settleLocalAccept clears the pending mark on the local row.
 */
#include "app/features/contacts/data/contacts_outbox_replay_handler.h"

#include "app/core/api/api_exception.h"
#include "app/features/contacts/data/contacts_local_data_source.h"
#include "app/features/contacts/data/contacts_logging.h"
#include "app/features/contacts/data/contacts_remote_data_source.h"
#include "app/features/contacts/data/contacts_repository_impl.h"

namespace zorva {

namespace {

const QString kAccept = QStringLiteral("accept");
const QString kReject = QStringLiteral("reject");

OutboxReplayResult resultOf(const ApiException& error)
{
    const int status = error.statusCode().value_or(0);
    const QString reason = QStringLiteral("HTTP %1: %2").arg(status).arg(error.message());
    // A 404 or 409 counts as done, so a request that is gone or already decided does not stay in
    // the outbox.
    if (status == 404 || status == 409)
        return OutboxReplaySuccess{};
    // This test must precede the range check: without a status the value is 0, which would also
    // pass as below 400 and be retried without the flag set here.
    if (!error.statusCode())
        return OutboxReplayRetry{reason, true};
    // 401 too: the session is being renewed, the decision itself is still wanted.
    if (status < 400 || status > 499 || status == 401 || status == 408 || status == 429)
        return OutboxReplayRetry{reason};
    // Only the remaining 4xx codes get here: a 403 ends the record, while a 503 was already sent
    // to retry by the test for values above 499.
    return OutboxReplayDead{reason};
}

}  // namespace

ContactsOutboxReplayHandler::ContactsOutboxReplayHandler(ContactsRemoteDataSource& remote,
                                                         ContactsLocalDataSource& local)
    : remote_(remote), local_(local)
{
}

QString ContactsOutboxReplayHandler::feature() const { return QString::fromLatin1(ContactsRepositoryImpl::kFeature); }

QCoro::Task<OutboxReplayResult> ContactsOutboxReplayHandler::replay(OutboxOp op)
{
    // A missing payload or an action that is not a string gives an empty text, and the record ends
    // as dead before a request is sent.
    const QString action = op.payload ? op.payload->value(QStringLiteral("action")).toString() : QString();
    if (action != kAccept && action != kReject)
        co_return OutboxReplayDead{QStringLiteral("unknown contacts action: ") + action};

    OutboxReplayResult result = OutboxReplaySuccess{};
    std::optional<QString> conversationId;
    try {
        if (action == kAccept) {
            const QJsonObject answer = co_await remote_.acceptContactRequest(op.entityId);
            // An absent, empty or non-string id leaves conversationId unset, and the row then
            // keeps the one it has.
            const QJsonValue id = answer.value(QStringLiteral("conversationId"));
            if (id.isString() && !id.toString().isEmpty())
                conversationId = id.toString();
        } else {
            co_await remote_.rejectContactRequest(op.entityId);
        }
    } catch (const ApiException& error) {
        result = resultOf(error);
    } catch (const std::exception& error) {
        // Failures other than API errors carry no status to judge by, so they are retried.
        result = OutboxReplayRetry{QString::fromUtf8(error.what())};
    }
    // A retry will send the accept again, so the row stays pending. Success and dead both end the
    // record, and no later replay of it would clear the mark.
    if (action == kAccept && !std::holds_alternative<OutboxReplayRetry>(result))
        settleLocalAccept(op.entityId, conversationId);
    co_return result;
}

void ContactsOutboxReplayHandler::settleLocalAccept(const QString& requestId,
                                                    const std::optional<QString>& conversationId)
{
    try {
        // The box is keyed by user id and the record knows only the request id, so the list has to
        // be searched. getAll returns its own list, which makes the upsert inside the loop
        // harmless to the iteration.
        for (const ContactItemEntity& item : local_.getAll()) {
            if (!item.localPending || item.requestId != requestId)
                continue;
            ContactItemEntity settled = item.copyWith({.localPending = false});
            if (conversationId)
                settled.conversationId = conversationId;
            local_.upsert(settled);
        }
    } catch (const std::exception& error) {
        // The accept itself went out; the row keeps its mark until the box can be written.
        qCWarning(lcContacts).noquote() << "[contacts] settling the accepted row failed:" << error.what();
    }
}

}  // namespace zorva
