/*
 * Answers every group call operation with the same exception and touches no state or network. The
 * arguments are left unnamed because none of them is read.
 */
#include "app/features/call_history/data/unsupported_group_call_operations.h"

namespace zorva {

GroupCallUnsupported::GroupCallUnsupported()
    : std::runtime_error("group call operations are not supported by this client")
{
}

QCoro::Task<GroupCall> UnsupportedGroupCallOperations::create(QStringList, std::optional<QString>)
{
    // The co_return below is never reached, but it makes the body a coroutine. The exception is
    // therefore held in the returned task and thrown at the co_await; without it the call itself
    // would throw. The other operations follow the same pattern.
    throw GroupCallUnsupported();
    co_return GroupCall{};
}
QCoro::Task<GroupCall> UnsupportedGroupCallOperations::join(QString)
{
    throw GroupCallUnsupported();
    co_return GroupCall{};
}
QCoro::Task<> UnsupportedGroupCallOperations::decline(QString)
{
    throw GroupCallUnsupported();
    co_return;
}
QCoro::Task<> UnsupportedGroupCallOperations::leave(QString)
{
    throw GroupCallUnsupported();
    co_return;
}
QCoro::Task<> UnsupportedGroupCallOperations::invite(QString, QStringList)
{
    throw GroupCallUnsupported();
    co_return;
}
QCoro::Task<> UnsupportedGroupCallOperations::kick(QString, QString)
{
    throw GroupCallUnsupported();
    co_return;
}
QCoro::Task<> UnsupportedGroupCallOperations::muteAll(QString)
{
    throw GroupCallUnsupported();
    co_return;
}
QCoro::Task<> UnsupportedGroupCallOperations::end(QString)
{
    throw GroupCallUnsupported();
    co_return;
}

}  // namespace zorva
