#pragma once

#include <QCoroTask>
#include <QString>

namespace zorva {

class DioClient;

// The calls' REST calls: voice rooms and the call history. Failures arrive as ApiException (the
// server or the transport) or JsonDecodeError (an answer of the wrong shape).
class CallsRemoteDataSource {
public:
    static constexpr int kRecentCallsLimit = 50;

    explicit CallsRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // POST "/voice/rooms" with {"conversationId", "withAi": false}: the new room's "roomName", the
    // empty text when the answer names none.
    QCoro::Task<QString> createRoom(QString conversationId);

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
