#pragma once

#include <QCoroTask>

namespace zorva {

class DioClient;

// The calendar's REST calls; for now the invitations the messenger's badge counts. Failures arrive
// as ApiException (the server or the transport) or JsonDecodeError (an answer of the wrong shape).
class CalendarRemoteDataSource {
public:
    explicit CalendarRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // How many of the user's invitations ("/calendar/invites") are still pending: those without a
    // status, or with "PENDING". The answer is a list of objects; null counts as empty.
    QCoro::Task<int> countPendingInvites();

private:
    DioClient& dio_;
};

}  // namespace zorva
