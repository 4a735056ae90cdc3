#pragma once

#include "app/features/messenger/domain/shared_media_item.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zorva {

class DioClient;

// The server calls of another user's profile, its alias editor, the shared media of a conversation
// and the share target's topic picker. Every id goes into its path escaped, so an id that came from
// a link (or is a user name) names one path segment and nothing else. Failures arrive as
// ApiException, malformed answers as JsonDecodeError.
class PeerProfileApi {
public:
    struct Alias {
        QString targetId;
        std::optional<QString> customName;
    };

    explicit PeerProfileApi(DioClient& dio) : dio_(dio) {}

    // GET "/profile/{userId}".
    QCoro::Task<QJsonObject> profile(QString userId);
    // GET "/messenger/contacts/check/{userId}".
    QCoro::Task<QJsonObject> contactCheck(QString userId);
    // GET "/messenger/contacts/aliases"; an empty answer is an empty list, entries that are not
    // objects are skipped.
    QCoro::Task<QList<Alias>> aliases();
    // POST "/messenger/contacts/request" {"receiverId"}.
    QCoro::Task<> sendContactRequest(QString userId);
    // PUT "/messenger/contacts/aliases/{userId}" {"customName"}.
    QCoro::Task<> saveAlias(QString userId, QString customName);
    // POST and DELETE "/messenger/contacts/{userId}/block", no body.
    QCoro::Task<> block(QString userId);
    QCoro::Task<> unblock(QString userId);
    // DELETE "/messenger/contacts/{userId}".
    QCoro::Task<> removeContact(QString userId);
    // PATCH "/messenger/contacts/requests/{id}/reject" without a body: the sender takes a request back.
    QCoro::Task<> revokeRequest(QString requestId);
    // GET "/messenger/conversations/{id}/media?type=...", with "&cursor=" and the cursor as the
    // server sent it for a further page.
    QCoro::Task<SharedMediaPage> sharedMedia(QString conversationId, SharedMediaKind kind,
                                             std::optional<QString> cursor = std::nullopt);
    // GET "/voice/call-history?page=0&limit=100", the answer as it came.
    QCoro::Task<QJsonValue> callHistory();
    // GET "/messenger/conversations/{id}/topics": a list of objects, else JsonDecodeError.
    QCoro::Task<QList<QJsonObject>> topics(QString conversationId);

private:
    DioClient& dio_;
};

}  // namespace zorva
