#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/profile/domain/user_entity.h"

#include <QCoroTask>
#include <QJsonObject>

#include <functional>
#include <optional>
#include <variant>

namespace zorva {

// Asks for the user's profile: the cached one at once, then the server's.
struct ProfileLoadRequested {
    bool operator==(const ProfileLoadRequested&) const = default;
};

using ProfileEvent = std::variant<ProfileLoadRequested>;

struct ProfileInitial {
    bool operator==(const ProfileInitial&) const = default;
};
struct ProfileLoading {
    bool operator==(const ProfileLoading&) const = default;
};
struct ProfileLoaded {
    UserEntity user;
    bool operator==(const ProfileLoaded&) const = default;
};
struct ProfileError {
    QString message;
    bool operator==(const ProfileError&) const = default;
};

using ProfileState = std::variant<ProfileInitial, ProfileLoading, ProfileLoaded, ProfileError>;

// The state holder of the user's own profile, one for the whole app. A load shows the cached
// profile (or the loading state when none is cached), then the server's; a failed fetch keeps
// what is shown, or shows the error when nothing is.
class ProfileBloc : public Bloc<ProfileEvent, ProfileState> {
    Q_OBJECT
public:
    struct Source {
        std::function<std::optional<QJsonObject>()> cached;
        // GET "/profile"; throws on failure.
        std::function<QCoro::Task<QJsonObject>()> fetch;
    };

    // Without a source a load request is only counted.
    explicit ProfileBloc(QObject* parent = nullptr);
    explicit ProfileBloc(Source source, QObject* parent = nullptr);

    int loadRequests() const { return loadRequests_; }

private:
    QCoro::Task<> onLoad(const ProfileLoadRequested& event);
    Source source_;
    int loadRequests_ = 0;
};

}  // namespace zorva
