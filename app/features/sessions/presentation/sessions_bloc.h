#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/sessions/domain/i_session_repository.h"

#include <memory>
#include <variant>

namespace zorva {

struct SessionsLoadRequested {
    bool operator==(const SessionsLoadRequested&) const = default;
};
struct SessionDeleteRequested {
    QString id;
    bool operator==(const SessionDeleteRequested&) const = default;
};
using SessionsEvent = std::variant<SessionsLoadRequested, SessionDeleteRequested>;

struct SessionsInitial {
    bool operator==(const SessionsInitial&) const = default;
};
struct SessionsLoading {
    bool operator==(const SessionsLoading&) const = default;
};
struct SessionsLoaded {
    QList<SessionEntity> sessions;  // in server order
    bool operator==(const SessionsLoaded&) const = default;
};
// An ApiException message, "error.failedToLoadSessions" or "error.failedToDeleteSession".
struct SessionsError {
    QString message;
    bool operator==(const SessionsError&) const = default;
};
using SessionsState = std::variant<SessionsInitial, SessionsLoading, SessionsLoaded, SessionsError>;

// The account's sessions, one holder for the whole app. Deletions run side by side: each answer
// removes its session from the latest loaded list at that moment, so ending several sessions at
// once leaves none of them listed once all have succeeded.
class SessionsBloc final : public Bloc<SessionsEvent, SessionsState> {
    Q_OBJECT
public:
    explicit SessionsBloc(std::shared_ptr<ISessionRepository> repository, QObject* parent = nullptr);

private:
    QCoro::Task<> onLoad(const SessionsLoadRequested& event);
    QCoro::Task<> onDelete(const SessionDeleteRequested& event);
    void emitLoaded(QList<SessionEntity> sessions);

    std::shared_ptr<ISessionRepository> repository_;
    // The list of the most recent SessionsLoaded, kept through later error states.
    QList<SessionEntity> latest_;
};

}  // namespace zorva
