#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace zorva {

// The user's own profile as other features read and change it; the profile's server calls
// implement it.
class ProfileSource {
public:
    virtual ~ProfileSource() = default;
    // The profile object as the server sent it.
    virtual QCoro::Task<QJsonObject> getProfile() = 0;
    // A name another user has fails with ApiException 409.
    virtual QCoro::Task<> setUsername(QString username) = 0;
};

}  // namespace zorva
