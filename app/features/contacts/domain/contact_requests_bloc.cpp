/*
 * Turns user actions and feed signals into events, and events into new states built from a copy of
 * state(). A handler that waits for the repository reads state() again afterwards, so changes made
 * during the wait survive. Loads, realtime requests and restored requests all replace the incoming
 * list through setIncoming(), which keeps the count in step with it. Accepting and rejecting share
 * answer(), which takes the request out before the server is asked.
 */
#include "app/features/contacts/domain/contact_requests_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/contacts/domain/contact_directory.h"
#include "app/features/contacts/domain/contact_requests_feed.h"
#include "app/features/contacts/domain/contact_requests_repository.h"

#include <QLoggingCategory>

#include <algorithm>
#include <exception>

namespace zorva {

namespace {

Q_LOGGING_CATEGORY(lcContactRequests, "zorva.contacts.requests")

QString actionErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A request counts as pending while the server has not given it another status.
bool isPendingRequest(const QJsonObject& request)
{
    // A missing, null or "PENDING" status counts: three requests with no status, "PENDING" and
    // "ACCEPTED" give 2.
    const QJsonValue status = request.value("status");
    return status.isUndefined() || status.isNull() || status == QLatin1String("PENDING");
}

int countPending(const QList<QJsonObject>& requests)
{
    return int(std::count_if(requests.begin(), requests.end(), isPendingRequest));
}

}  // namespace

ContactRequestsBloc::ContactRequestsBloc(ContactRequestsRepository& repository, ContactRequestsFeed& feed,
                                         ContactDirectory* contacts, QObject* parent)
    : Bloc(ContactRequestsState{}, QStringLiteral("[ContactRequestsBloc]"), parent), repository_(repository),
      contacts_(contacts)
{
    // Lists reloaded after each change: only the newest load's answer is shown.
    onLatest<LoadContactRequests>(&ContactRequestsBloc::onLoadContactRequests);
    onLatest<LoadSentContactRequests>(&ContactRequestsBloc::onLoadSentContactRequests);
    // Sends and answers are not registered as latest-only: each concerns its own user or request,
    // so a newer one must not displace the result of an older one.
    on<SendContactRequest>(&ContactRequestsBloc::onSendContactRequest);
    on<AcceptContactRequest>(&ContactRequestsBloc::onAcceptContactRequest);
    on<RejectContactRequest>(&ContactRequestsBloc::onRejectContactRequest);
    on<ContactRequestReceived>(&ContactRequestsBloc::onContactRequestReceived);
    on<ContactRequestAccepted>(&ContactRequestsBloc::onContactRequestAccepted);
    // The default state drops both lists, the count, the error and the ids together, so nothing of
    // one session shows in the next.
    on<ContactRequestsSessionReset>([this](const ContactRequestsSessionReset&) -> QCoro::Task<> {
        emitState(ContactRequestsState{});
        co_return;
    });

    // The lists keep each request as the server's record.
    connect(&feed, &ContactRequestsFeed::requestReceived, this,
            [this](const ContactRequestEvent& request) { add(ContactRequestReceived{request.record}); });
    connect(&feed, &ContactRequestsFeed::requestAccepted, this,
            [this](const ContactAcceptedEvent& accepted) { add(ContactRequestAccepted{accepted.record}); });
    // Each `connected` signal reloads the incoming list only; the sent list is read on its own
    // event.
    connect(&feed, &ContactRequestsFeed::connected, this, [this] { add(LoadContactRequests{}); });
    connect(&feed, &ContactRequestsFeed::sessionReset, this, [this] { add(ContactRequestsSessionReset{}); });
}

void ContactRequestsBloc::setIncoming(QList<QJsonObject> requests, std::optional<QString> error)
{
    ContactRequestsState next = state();
    // Counted before the move on the next line empties `requests`.
    next.pendingContactRequests = countPending(requests);
    next.contactRequests = std::move(requests);
    // Without a new error the old one stays, so a successful reload does not wipe a failure the
    // user has yet to see.
    if (error)
        next.error = std::move(error);
    emitState(std::move(next));
}

QCoro::Task<> ContactRequestsBloc::onLoadContactRequests(const LoadContactRequests&)
{
    try {
        QList<QJsonObject> requests = co_await guarded(repository_.received());
        setIncoming(std::move(requests));
    } catch (const std::exception& ex) {
        // A failed load is only logged; the list and count shown before remain.
        qCDebug(lcContactRequests).noquote()
            << "[ContactRequestsBloc] LoadContactRequests error: " + redactText(actionErrorText(ex));
    }
}

QCoro::Task<> ContactRequestsBloc::onLoadSentContactRequests(const LoadSentContactRequests&)
{
    try {
        QList<QJsonObject> requests = co_await guarded(repository_.sent());
        ContactRequestsState next = state();
        next.sentContactRequests = std::move(requests);
        next.contactRequestSent.reset();
        emitState(std::move(next));
    } catch (const std::exception& caught) {
        logHandled(lcContactRequests, QStringLiteral("[ContactRequestsBloc] sent contact requests not loaded"), caught);
    }
}

QCoro::Task<> ContactRequestsBloc::onSendContactRequest(const SendContactRequest& e)
{
    // A new attempt forgets the last failure, so the same failure again is shown again.
    if (state().error) {
        ContactRequestsState cleared = state();
        cleared.error.reset();
        emitState(std::move(cleared));
    }
    // The failure is kept in two forms: the raw text is matched below to recognise certain
    // refusals, the key is what the state shows.
    std::optional<QString> failure;
    QString failureKey;
    try {
        co_await guarded(repository_.send(e.userId));
    } catch (const std::exception& ex) {
        failure = actionErrorText(ex);
        failureKey = failureMessageKey(ex);
    }
    ContactRequestsState next = state();
    if (!failure) {
        next.contactRequestSent = e.userId;
        emitState(std::move(next));
        co_return;
    }
    // The two answers that mean "you can already write to each other" lead to the direct chat.
    if (failure->contains(QLatin1String("Already contacts")) || failure->contains(QLatin1String("already sent"))) {
        // No error is set on this path, since opening the chat is the outcome. The match is on the
        // server's wording and case, so any other text ends in the error branch.
        emit conversationWanted(e.userId);
    } else {
        next.error = failureKey;
        emitState(std::move(next));
    }
}

// The id is taken by value, so the coroutine owns it across its waits.
QCoro::Task<> ContactRequestsBloc::answer(QString requestId, bool accept)
{
    QList<QJsonObject> without = state().contactRequests;
    int removedAt = -1;
    std::optional<QJsonObject> removed;
    // Position and record are noted before the removal, because a failed call needs both to
    // restore the request.
    for (int i = 0; i < without.size(); ++i)
        if (without[i].value("id").toString() == requestId) {
            removedAt = i;
            removed = without[i];
            break;
        }
    without.removeIf([&](const QJsonObject& r) { return r.value("id").toString() == requestId; });
    ContactRequestsState next = state();
    next.pendingContactRequests = countPending(without);
    next.contactRequests = std::move(without);
    next.error.reset();
    emitState(std::move(next));
    try {
        if (accept) {
            const QJsonObject reply = co_await guarded(repository_.accept(requestId));
            // The sender is known only from the removed record; for an id that was not in the list
            // the directory is not told.
            if (contacts_ && removed)
                contacts_->setContact(removed->value("senderId").toString(), true);
            const QJsonValue conversationId = reply.value("conversationId");
            // Without a text id in the reply, neither the state nor the messenger hears of a
            // conversation. Once set, the id stays until another accept replaces it or the session
            // is reset.
            if (conversationId.isString()) {
                ContactRequestsState opened = state();
                opened.newConversationId = conversationId.toString();
                emitState(std::move(opened));
                emit conversationsChanged();
            }
        } else {
            co_await guarded(repository_.reject(requestId));
        }
    } catch (const std::exception& ex) {
        // The server kept the request: show it again where it was, unless it came back meanwhile.
        QList<QJsonObject> now = state().contactRequests;
        const bool back = std::any_of(now.begin(), now.end(),
                                      [&](const QJsonObject& r) { return r.value("id").toString() == requestId; });
        // The list may have changed during the wait, so the old position is clamped. Removing b
        // from [a, b, c] notes 1; if the list is now [x, a, c], b returns as [x, b, a, c], and
        // into an empty list it goes at 0.
        if (removed && !back)
            now.insert(std::clamp(removedAt, 0, int(now.size())), *removed);
        setIncoming(std::move(now), failureMessageKey(ex));
        emit actionFailed(actionFailureMessage(ex));
    }
}

QCoro::Task<> ContactRequestsBloc::onAcceptContactRequest(const AcceptContactRequest& e)
{
    co_await guarded(answer(e.requestId, true));
}

QCoro::Task<> ContactRequestsBloc::onRejectContactRequest(const RejectContactRequest& e)
{
    co_await guarded(answer(e.requestId, false));
}

QCoro::Task<> ContactRequestsBloc::onContactRequestReceived(const ContactRequestReceived& e)
{
    const QJsonValue id = e.payload.value("id");
    // The new record goes first and an older one with the same id is dropped: b arriving on [a, b]
    // gives [b, a], not a duplicate.
    QList<QJsonObject> requests{e.payload};
    for (const QJsonObject& r : state().contactRequests)
        if (r.value("id") != id)
            requests << r;
    setIncoming(std::move(requests));
    co_return;
}

QCoro::Task<> ContactRequestsBloc::onContactRequestAccepted(const ContactRequestAccepted& e)
{
    // Both sides hear the acceptance; of its two users, one is the signed-in user, whose own entry
    // nothing reads.
    if (contacts_) {
        // A missing id reads as empty text, which setContact() ignores.
        contacts_->setContact(e.payload.value("senderId").toString(), true);
        contacts_->setContact(e.payload.value("receiverId").toString(), true);
    }
    emit conversationsChanged();
    add(LoadSentContactRequests{});
    add(LoadContactRequests{});
    ContactRequestsState next = state();
    // Cleared here as well as by the sent-list load, because that load clears it only when it
    // succeeds.
    next.contactRequestSent.reset();
    emitState(std::move(next));
    co_return;
}

}  // namespace zorva
