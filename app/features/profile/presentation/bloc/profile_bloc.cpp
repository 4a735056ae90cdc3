/*
 * Counts reload requests: the handler registered in the constructor raises the counter, reads no
 * profile and emits no state.
 */
#include "app/features/profile/presentation/bloc/profile_bloc.h"

namespace zorva {

ProfileBloc::ProfileBloc(QObject* parent) : Bloc(ProfileInitial{}, QStringLiteral("[ProfileBloc]"), parent)
{
    on<ProfileLoadRequested>(&ProfileBloc::onLoad);
}

QCoro::Task<> ProfileBloc::onLoad(const ProfileLoadRequested&)
{
    ++loadRequests_;
    co_return;
}

}  // namespace zorva
