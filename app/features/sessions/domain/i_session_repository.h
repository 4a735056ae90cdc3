#pragma once

#include "app/features/sessions/domain/session_entity.h"

#include <QCoroTask>
#include <QList>

namespace zorva {

// The account's sessions. Server and transport failures arrive as ApiException; an answer of the
// wrong shape (one bad element fails the whole list) as JsonDecodeError.
class ISessionRepository {
public:
    virtual ~ISessionRepository() = default;
    virtual QCoro::Task<QList<SessionEntity>> getSessions() = 0;
    virtual QCoro::Task<> deleteSession(QString id) = 0;
};

}  // namespace zorva
