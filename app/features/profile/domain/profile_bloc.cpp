#include "app/features/profile/domain/profile_bloc.h"

namespace zorva {

ProfileBloc::ProfileBloc(QObject* parent) : ProfileBloc(Source{}, parent) {}

ProfileBloc::ProfileBloc(Source source, QObject* parent)
    : Bloc(ProfileInitial{}, QStringLiteral("[ProfileBloc]"), parent), source_(std::move(source))
{
    on<ProfileLoadRequested>(&ProfileBloc::onLoad);
}

QCoro::Task<> ProfileBloc::onLoad(const ProfileLoadRequested&)
{
    ++loadRequests_;
    if (!source_.fetch)
        co_return;
    const std::optional<QJsonObject> cached = source_.cached ? source_.cached() : std::nullopt;
    if (cached)
        emitState(ProfileLoaded{UserEntity::fromJson(*cached)});
    else
        emitState(ProfileLoading{});
    QString failure;
    try {
        QJsonObject fresh = co_await guarded(source_.fetch());
        emitState(ProfileLoaded{UserEntity::fromJson(fresh)});
        co_return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!std::holds_alternative<ProfileLoaded>(state()))
        emitState(ProfileError{failure});
}

}  // namespace zorva
