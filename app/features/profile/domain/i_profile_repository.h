#pragma once

#include "app/core/utils/ordered_json.h"
#include "app/features/profile/domain/user_entity.h"

#include <QCoroTask>

#include <optional>

namespace zorva {

// The signed-in user's own profile, read from the server with the last good answer as a fallback
// of any age. Server and transport failures arrive as ApiException, decoding failures as
// JsonDecodeError.
class IProfileRepository {
public:
    virtual ~IProfileRepository() = default;
    // The server's profile; when the read or its decoding fails, the cached one; with no cache,
    // the first failure.
    virtual QCoro::Task<UserEntity> getProfile() = 0;
    // PUT "/profile" with exactly `fields`, then the profile as read back; no fallback.
    virtual QCoro::Task<UserEntity> updateProfile(OrderedJson fields) = 0;
    // The cached profile; none when nothing is cached or it does not decode.
    virtual std::optional<UserEntity> getCachedProfile() const = 0;
};

}  // namespace zorva
