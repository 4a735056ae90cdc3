#include "app/core/utils/async_task.h"

#include <QDebug>

#include <exception>

namespace zorva {

namespace {

QCoro::Task<> runLogged(QCoro::Task<> task, QString tag)
{
    try {
        co_await task;
    } catch (const std::exception& e) {
        qWarning().noquote() << tag << "background task failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << tag << "background task failed";
    }
}

}  // namespace

void startDetached(QCoro::Task<> task, const QString& tag)
{
    // Dropping the returned task leaves the coroutine running; it frees itself when done.
    (void)runLogged(std::move(task), tag);
}

}  // namespace zorva
