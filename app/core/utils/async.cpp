#include "app/core/utils/async.h"

#include "app/core/utils/log.h"

#include <QThreadPool>

namespace zorva {

namespace {

QCoro::Task<> runLogged(QCoro::Task<> task, QString tag)
{
    try {
        co_await task;
    } catch (const std::exception& e) {
        qCWarning(lcAsync).noquote() << tag << "background task failed:" << redactText(QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcAsync).noquote() << tag << "background task failed";
    }
}

}  // namespace

void startOffUiThread(std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }

void startDetached(QCoro::Task<> task, const QString& tag)
{
    // Dropping the returned task leaves the coroutine running; it frees itself when done.
    (void)runLogged(std::move(task), tag);
}

}  // namespace zorva
