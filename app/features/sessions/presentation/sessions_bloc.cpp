/*
 * Loads and deletes sessions through the repository and publishes the outcome as a state. Success
 * goes through emitLoaded, which records the list in latest_ before publishing it; failure becomes
 * a SessionsError. A load announces itself with SessionsLoading, but a deletion changes no state
 * until its answer arrives.
 */
#include "app/features/sessions/presentation/sessions_bloc.h"

#include "app/core/api/api_exception.h"

namespace zorva {

SessionsBloc::SessionsBloc(std::shared_ptr<ISessionRepository> repository, QObject* parent)
    : Bloc(SessionsInitial{}, QStringLiteral("[SessionsBloc]"), parent), repository_(std::move(repository))
{
    on<SessionsLoadRequested>(&SessionsBloc::onLoad);
    on<SessionDeleteRequested>(&SessionsBloc::onDelete);
}

void SessionsBloc::emitLoaded(QList<SessionEntity> sessions)
{
    latest_ = sessions;
    emitState(SessionsLoaded{std::move(sessions)});
}

QCoro::Task<> SessionsBloc::onLoad(const SessionsLoadRequested&)
{
    emitState(SessionsLoading{});
    QString failure;
    try {
        QList<SessionEntity> sessions = co_await guarded(repository_->getSessions());
        emitLoaded(std::move(sessions));
        co_return;
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = QStringLiteral("error.failedToLoadSessions");
    }
    emitState(SessionsError{failure});
}

QCoro::Task<> SessionsBloc::onDelete(const SessionDeleteRequested& event)
{
    // The copy lives in the coroutine, so the code after the wait does not depend on the lifetime
    // of event.
    const QString id = event.id;
    QString failure;
    try {
        co_await guarded(repository_->deleteSession(id));
        // latest_ must be read after the wait. With A, B and C listed and A and B being deleted,
        // the first answer leaves B and C and the second leaves C; a copy taken before the wait
        // would bring A back.
        QList<SessionEntity> rest = latest_;
        rest.removeIf([&id](const SessionEntity& s) { return s.id == id; });
        emitLoaded(std::move(rest));
        co_return;
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = QStringLiteral("error.failedToDeleteSession");
    }
    emitState(SessionsError{failure});
}

}  // namespace zorva
