#pragma once

#include "app/features/call_history/data/group_call_dtos.h"

#include <QCoroTask>
#include <QList>

namespace zorva {

class DioClient;

// GET "/voice/group-calls/active". A decoding failure passes through as JsonDecodeError, not as
// an ApiException.
class GroupCallRemoteDatasource {
public:
    explicit GroupCallRemoteDatasource(DioClient& dio) : dio_(dio) {}

    QCoro::Task<QList<GroupCallDto>> getActive();

private:
    DioClient& dio_;
};

}  // namespace zorva
