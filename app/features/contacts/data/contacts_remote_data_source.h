#pragma once

#include "app/features/messenger/domain/conversation_entity.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <vector>

namespace zorva {

class DioClient;

// The contacts' server calls: the contact requests under "/messenger/contacts" and the
// conversations the list learns direct chats from. An answer of the wrong shape is a
// JsonDecodeError; ids in paths are escaped as one segment. UI thread only.
class ContactsRemoteDataSource {
public:
    explicit ContactsRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // GET "/messenger/contacts/requests": the requests sent to the user, a list of objects.
    QCoro::Task<QList<QJsonObject>> getContactRequests();
    // GET "/messenger/contacts/requests/sent": the requests the user sent, a list of objects.
    QCoro::Task<QList<QJsonObject>> getSentContactRequests();
    // GET "/messenger/conversations".
    QCoro::Task<std::vector<ConversationEntity>> getConversations();
    // POST "/messenger/conversations" {"participantId"}: the direct conversation with the user.
    QCoro::Task<ConversationEntity> createConversation(QString participantId);
    // POST "/messenger/contacts/request" {"receiverId"}.
    QCoro::Task<QJsonObject> sendContactRequest(QString receiverId);
    // PATCH "/messenger/contacts/requests/<id>/accept" and ".../reject", each with an empty object.
    QCoro::Task<QJsonObject> acceptContactRequest(QString requestId);
    QCoro::Task<> rejectContactRequest(QString requestId);

private:
    DioClient& dio_;
};

}  // namespace zorva
