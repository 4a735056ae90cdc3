/*
 * Puts the messenger's data source behind the domain's ContactRequestsRepository interface, so
 * callers holding the interface need not know the messenger.
 */
#pragma once

#include "app/features/contacts/domain/contact_requests_repository.h"

namespace zorva {

class MessengerRemoteDataSource;

// Contact requests over the messenger's REST calls.
class ContactRequestsRepositoryImpl final : public ContactRequestsRepository {
public:
    explicit ContactRequestsRepositoryImpl(MessengerRemoteDataSource& source) : source_(source) {}

    QCoro::Task<QList<QJsonObject>> received() override;
    QCoro::Task<QList<QJsonObject>> sent() override;
    QCoro::Task<> send(QString userId) override;
    QCoro::Task<QJsonObject> accept(QString requestId) override;
    QCoro::Task<> reject(QString requestId) override;

private:
    // Not owned: the source must outlive this object and the tasks it has handed out.
    MessengerRemoteDataSource& source_;
};

}  // namespace zorva
