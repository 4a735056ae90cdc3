#pragma once

#include "app/core/bloc/bloc.h"

#include <variant>

namespace zorva {

// Asks for the user's profile to be read again from the server.
struct ProfileLoadRequested {
    bool operator==(const ProfileLoadRequested&) const = default;
};

using ProfileEvent = std::variant<ProfileLoadRequested>;

struct ProfileInitial {
    bool operator==(const ProfileInitial&) const = default;
};

using ProfileState = std::variant<ProfileInitial>;

// The state holder of the user's own profile, one for the whole app. Until the profile screens
// exist it only takes the reload requests of other screens (the e-mail verification), and there is
// no profile view yet to refresh.
class ProfileBloc : public Bloc<ProfileEvent, ProfileState> {
    Q_OBJECT
public:
    explicit ProfileBloc(QObject* parent = nullptr);

    int loadRequests() const { return loadRequests_; }

private:
    QCoro::Task<> onLoad(const ProfileLoadRequested& event);
    int loadRequests_ = 0;
};

}  // namespace zorva
