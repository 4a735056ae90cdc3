#pragma once

#include "app/core/bloc/bloc.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/profile/domain/user_entity.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <variant>

namespace zorva {

class IProfileRepository;

// Asks for the user's profile: the cached one at once, then the server's.
struct ProfileLoadRequested {
    bool operator==(const ProfileLoadRequested&) const = default;
};
// Changes profile fields: `fields` is sent unchanged, in its key order, as the body of the change.
struct ProfileUpdateSubmitted {
    OrderedJson fields;
    bool operator==(const ProfileUpdateSubmitted& other) const { return fields.toJson() == other.fields.toJson(); }
};

using ProfileEvent = std::variant<ProfileLoadRequested, ProfileUpdateSubmitted>;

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
// `message` is a server sentence or an error key; screens show it through resolveErrorMessage.
struct ProfileError {
    QString message;
    bool operator==(const ProfileError&) const = default;
};

using ProfileState = std::variant<ProfileInitial, ProfileLoading, ProfileLoaded, ProfileError>;

// The state holder of the user's own profile, one for the whole app (the root view keeps it).
// - A load shows the cached profile at once (or ProfileLoading when none is cached), then the
//   server's; a failed read keeps a cached profile already shown, or shows the error.
// - An update goes through ProfileLoading to the profile read back after the change, or the error;
//   the profile shown before is gone from the state until the next load.
// - Events are handled concurrently, nothing queued: the state after overlapping loads and updates
//   is the one emitted last.
// - reset() puts it back to ProfileInitial for the next account; answers of calls started before
//   it are dropped.
class ProfileBloc : public Bloc<ProfileEvent, ProfileState> {
    Q_OBJECT
public:
    static constexpr const char* kLoadFailed = "error.failedToLoadProfile";
    static constexpr const char* kUpdateFailed = "error.failedToUpdateProfile";

    // Without a repository a load request is only counted.
    explicit ProfileBloc(QObject* parent = nullptr);
    explicit ProfileBloc(std::shared_ptr<IProfileRepository> repository, QObject* parent = nullptr);

    void reset();

    int loadRequests() const { return loadRequests_; }

private:
    QCoro::Task<> onLoad(const ProfileLoadRequested& event);
    QCoro::Task<> onUpdate(const ProfileUpdateSubmitted& event);
    void emitFor(int account, ProfileState next);

    std::shared_ptr<IProfileRepository> repository_;
    int loadRequests_ = 0;
    // Bumped by reset(): a handler emits only while it is still the account it started for.
    int account_ = 0;
};

}  // namespace zorva
