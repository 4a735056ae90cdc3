/*
 * Turns the data source's raw session objects into entities for code that knows just the
 * ISessionRepository interface.
 */
#pragma once

#include "app/features/sessions/data/sessions_remote_data_source.h"
#include "app/features/sessions/domain/i_session_repository.h"

#include <memory>

namespace zorva {

class SessionsRepositoryImpl final : public ISessionRepository {
public:
    explicit SessionsRepositoryImpl(std::shared_ptr<SessionsRemoteDataSource> remote) : remote_(std::move(remote)) {}

    QCoro::Task<QList<SessionEntity>> getSessions() override
    {
        const QList<QJsonObject> raw = co_await remote_->getSessions();
        QList<SessionEntity> sessions;
        sessions.reserve(raw.size());
        // The server's order is kept. An element that fails to parse throws out of the loop, and
        // the entities built so far are dropped.
        for (const QJsonObject& element : raw)
            sessions.append(SessionEntity::fromJson(element));
        co_return sessions;
    }

    QCoro::Task<> deleteSession(QString id) override { co_await remote_->deleteSession(std::move(id)); }

private:
    std::shared_ptr<SessionsRemoteDataSource> remote_;
};

}  // namespace zorva
