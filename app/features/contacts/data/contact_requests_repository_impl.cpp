/*
 * Passes each contact-request operation on to the messenger's data source. Nothing is cached,
 * retried or caught here, so a failure reaches whoever awaits the task.
 */
#include "app/features/contacts/data/contact_requests_repository_impl.h"

#include "app/features/messenger/data/messenger_remote_data_source.h"

#include <utility>

namespace zorva {

QCoro::Task<QList<QJsonObject>> ContactRequestsRepositoryImpl::received() { return source_.getContactRequests(); }

QCoro::Task<QList<QJsonObject>> ContactRequestsRepositoryImpl::sent() { return source_.getSentContactRequests(); }

QCoro::Task<> ContactRequestsRepositoryImpl::send(QString userId)
{
    // Awaiting the call, where the other methods return its task, discards whatever result it has.
    co_await source_.sendContactRequest(std::move(userId));
}

QCoro::Task<QJsonObject> ContactRequestsRepositoryImpl::accept(QString requestId)
{
    return source_.acceptContactRequest(std::move(requestId));
}

QCoro::Task<> ContactRequestsRepositoryImpl::reject(QString requestId)
{
    return source_.rejectContactRequest(std::move(requestId));
}

}  // namespace zorva
