#pragma once

#include "app/features/profile/domain/presence_entity.h"

#include <QCoroTask>
#include <QString>

namespace zorva {

// Presence on the server: the signed-in user's own, and other users' as this viewer may see it. Failures arrive as the
// HTTP client's own HttpFailure (with the response when there was one), not as ApiException.
class IPresenceRepository {
public:
    virtual ~IPresenceRepository() = default;
    // Tells the server the user is present; the answer is not read.
    virtual QCoro::Task<> ping() = 0;
    // Another user's presence; an answer that is not an object or does not decode fails with
    // JsonDecodeError.
    virtual QCoro::Task<PresenceEntity> getPresence(QString userId) = 0;
};

}  // namespace zorva
