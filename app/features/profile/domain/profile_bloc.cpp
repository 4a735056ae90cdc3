/*
 * Turns load and update events into a sequence of profile states. Each handler notes the current
 * account number, emits an interim state, awaits the repository through settle() and then emits
 * the result. Every emission of a handler passes through emitFor(), which compares the noted
 * number with account_, so an answer arriving after reset() changes nothing.
 */
#include "app/features/profile/domain/profile_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/features/profile/domain/i_profile_repository.h"

namespace zorva {

Q_LOGGING_CATEGORY(lcProfileBloc, "zorva.profile.bloc")

namespace {
// A read or a change settled into a value, so the handler's guarded wait sees no exception of its
// own to catch.
struct Outcome {
    std::optional<UserEntity> user;
    std::optional<QString> apiMessage;  // set for an ApiException
    QString otherError;
};

// Awaits the call and fills one field: the user on success, the message of an ApiException, or the
// text of another standard exception.
QCoro::Task<Outcome> settle(QCoro::Task<UserEntity> call)
{
    Outcome outcome;
    try {
        outcome.user = co_await std::move(call);
    } catch (const ApiException& error) {
        outcome.apiMessage = error.message();
    } catch (const std::exception& error) {
        outcome.otherError = QString::fromUtf8(error.what());
    }
    co_return outcome;
}
}  // namespace

ProfileBloc::ProfileBloc(QObject* parent) : ProfileBloc(nullptr, parent) {}

ProfileBloc::ProfileBloc(std::shared_ptr<IProfileRepository> repository, QObject* parent)
    : Bloc(ProfileInitial{}, QStringLiteral("[ProfileBloc]"), parent), repository_(std::move(repository))
{
    on<ProfileLoadRequested>(&ProfileBloc::onLoad);
    on<ProfileUpdateSubmitted>(&ProfileBloc::onUpdate);
}

void ProfileBloc::reset()
{
    // Raised before the state is emitted, so handlers already waiting are outdated by the time
    // anyone sees ProfileInitial.
    ++account_;
    emitState(ProfileInitial{});
}

void ProfileBloc::emitFor(int account, ProfileState next)
{
    if (account == account_)
        emitState(std::move(next));
}

QCoro::Task<> ProfileBloc::onLoad(const ProfileLoadRequested&)
{
    ++loadRequests_;
    if (!repository_)
        co_return;
    // Noted before the wait: if a load starts at account 0 and reset() makes it 1, its late answer
    // is dropped.
    const int account = account_;
    const std::optional<UserEntity> cached = repository_->getCachedProfile();
    emitFor(account, cached ? ProfileState(ProfileLoaded{*cached}) : ProfileState(ProfileLoading{}));
    auto settled = settle(repository_->getProfile());
    const Outcome outcome = co_await guarded(std::move(settled));
    // A failure with a cached profile on screen emits nothing, so that profile stays; otherwise
    // the server's message is shown, or the kLoadFailed key when there is none.
    if (outcome.user)
        emitFor(account, ProfileLoaded{*outcome.user});
    else if (!cached)
        emitFor(account, ProfileError{outcome.apiMessage.value_or(QString::fromLatin1(kLoadFailed))});
}

QCoro::Task<> ProfileBloc::onUpdate(const ProfileUpdateSubmitted& event)
{
    if (!repository_)
        co_return;
    const int account = account_;
    emitFor(account, ProfileLoading{});
    auto settled = settle(repository_->updateProfile(event.fields));
    const Outcome outcome = co_await guarded(std::move(settled));
    if (outcome.user) {
        emitFor(account, ProfileLoaded{*outcome.user});
        co_return;
    }
    // Only failures other than ApiException are logged, because their text never reaches the
    // state: the user gets the kUpdateFailed key.
    if (!outcome.apiMessage)
        qCWarning(lcProfileBloc).noquote() << "[ProfileBloc] Update error:" << outcome.otherError;
    emitFor(account, ProfileError{outcome.apiMessage.value_or(QString::fromLatin1(kUpdateFailed))});
}

}  // namespace zorva
