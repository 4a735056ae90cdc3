#pragma once

#include <QCoroTask>

namespace zorva {

// The signed-in user's presence on the server. Failures arrive as the HTTP client's own
// HttpFailure (with the response when there was one), not as ApiException.
class IPresenceRepository {
public:
    virtual ~IPresenceRepository() = default;
    // Tells the server the user is present; the answer is not read.
    virtual QCoro::Task<> ping() = 0;
};

}  // namespace zorva
