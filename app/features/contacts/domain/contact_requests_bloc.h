#pragma once

#include "app/core/bloc/bloc.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace zorva {

class ContactDirectory;
class ContactRequestsFeed;
class ContactRequestsRepository;

struct LoadContactRequests {
    bool operator==(const LoadContactRequests&) const = default;
};
struct LoadSentContactRequests {
    bool operator==(const LoadSentContactRequests&) const = default;
};
struct SendContactRequest {
    QString userId;
    bool operator==(const SendContactRequest&) const = default;
};
struct AcceptContactRequest {
    QString requestId;
    bool operator==(const AcceptContactRequest&) const = default;
};
struct RejectContactRequest {
    QString requestId;
    bool operator==(const RejectContactRequest&) const = default;
};
struct ContactRequestReceived {
    QJsonObject payload;
    bool operator==(const ContactRequestReceived&) const = default;
};
struct ContactRequestAccepted {
    QJsonObject payload;
    bool operator==(const ContactRequestAccepted&) const = default;
};
struct ContactRequestsSessionReset {
    bool operator==(const ContactRequestsSessionReset&) const = default;
};

using ContactRequestsEvent =
    std::variant<LoadContactRequests, LoadSentContactRequests, SendContactRequest, AcceptContactRequest,
                 RejectContactRequest, ContactRequestReceived, ContactRequestAccepted, ContactRequestsSessionReset>;

struct ContactRequestsState {
    // Requests to the user, newest first, and the user's own, as the server sent them.
    QList<QJsonObject> contactRequests;
    QList<QJsonObject> sentContactRequests;
    // The user a request just went to; cleared when the sent list is read again.
    std::optional<QString> contactRequestSent;
    // Requests to the user still waiting for an answer.
    int pendingContactRequests = 0;
    // Why the last send or answer failed, as the message key a screen shows (`localizedErrorMessage`).
    std::optional<QString> error;
    // The direct conversation an accepted request opened.
    std::optional<QString> newConversationId;
    bool operator==(const ContactRequestsState&) const = default;
};

// Contact requests of the signed-in user: both lists, sending and answering, and the count of
// those waiting. The conversations belong to the messenger: `conversationsChanged` tells it an
// accepted request changed its list, and `conversationWanted` that a request was refused because
// the two can already write to each other, so the direct chat should open. An accepted request,
// either way, makes the two contacts in the account's contact directory. UI thread only.
class ContactRequestsBloc : public Bloc<ContactRequestsEvent, ContactRequestsState> {
    Q_OBJECT
public:
    ContactRequestsBloc(ContactRequestsRepository& repository, ContactRequestsFeed& feed,
                        ContactDirectory* contacts = nullptr, QObject* parent = nullptr);

signals:
    void conversationsChanged();
    void conversationWanted(const QString& userId);
    // Accepting or declining a request failed; `message` is an error key or the server's
    // sentence. The request is back in the list.
    void actionFailed(const QString& message);

private:
    QCoro::Task<> onLoadContactRequests(const LoadContactRequests& e);
    QCoro::Task<> onLoadSentContactRequests(const LoadSentContactRequests& e);
    QCoro::Task<> onSendContactRequest(const SendContactRequest& e);
    QCoro::Task<> onAcceptContactRequest(const AcceptContactRequest& e);
    QCoro::Task<> onRejectContactRequest(const RejectContactRequest& e);
    QCoro::Task<> onContactRequestReceived(const ContactRequestReceived& e);
    QCoro::Task<> onContactRequestAccepted(const ContactRequestAccepted& e);
    // A request answered on the server: removed at once, put back when the server refuses.
    QCoro::Task<> answer(QString requestId, bool accept);
    // The incoming list replaced, with the count of those waiting.
    void setIncoming(QList<QJsonObject> requests, std::optional<QString> error = std::nullopt);

    ContactRequestsRepository& repository_;
    ContactDirectory* contacts_;
};

}  // namespace zorva
