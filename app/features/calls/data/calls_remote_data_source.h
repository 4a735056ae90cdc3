#pragma once

#include "app/features/calls/domain/call_room_answers.h"

#include <QCoroTask>
#include <QString>

namespace zorva {

class DioClient;

// "/voice/rooms/public/<code>", the code escaped; throws std::invalid_argument for an empty code.
QString publicRoomPath(const QString& code);

// The calls' REST calls: voice rooms and the call history. Failures arrive as ApiException (the
// server or the transport) or JsonDecodeError (an answer of the wrong shape).
class CallsRemoteDataSource {
public:
    static constexpr int kRecentCallsLimit = 50;

    explicit CallsRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // POST "/voice/rooms" with {"conversationId", "withAi": false}: the new room's "roomName", the
    // empty text when the answer names none.
    QCoro::Task<QString> createRoom(QString conversationId);

    // POST "/voice/rooms" with {}: a new room and this user's token for it.
    QCoro::Task<RoomTokenAnswer> createRoomToken();
    // POST "/voice/rooms/<room>/join" with {}: this user's token for an existing room.
    QCoro::Task<RoomTokenAnswer> joinRoom(QString roomName);
    // POST "/voice/rooms/public/<code>/join-auth": the signed-in user's token for a public room;
    // the password goes only when not empty. An empty code is refused without a request.
    QCoro::Task<RoomTokenAnswer> joinPublicRoom(QString code, QString password);

    // How many of the most recent calls (the first page of "/voice/call-history", up to
    // kRecentCallsLimit) were missed. The answer is a list of objects; null counts as empty.
    QCoro::Task<int> countMissedCalls();

    // POST "/messenger/call-ended" with {"conversationId", "roomName"}: the call is over for this
    // user; the server tells the conversation's other members. The answer carries nothing used.
    QCoro::Task<> sendCallEnded(QString conversationId, QString roomName);

private:
    DioClient& dio_;
};

}  // namespace zorva
