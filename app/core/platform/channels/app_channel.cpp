/*
 * Refuses method calls and subscriptions with the same error: thrown to the caller of a method,
 * only logged for an event stream.
 */
#include "app/core/platform/channels/app_channel.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAppChannel, "zorva.app_channel")

namespace zorva {

// what() carries the full text, message_ only the inner sentence, which toString wraps again.
MissingPluginException::MissingPluginException(const QString& method, const QString& channel)
    : std::runtime_error(QStringLiteral("MissingPluginException(No implementation found for method %1 on channel %2)")
                             .arg(method, channel)
                             .toStdString()),
      message_(QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel))
{
}

QString MissingPluginException::toString() const
{
    return QStringLiteral("MissingPluginException(") + message_ + QLatin1Char(')');
}

QCoro::Task<QVariant> UnimplementedMethodChannel::invokeMethod(const QString& method, const QVariant&)
{
    throw MissingPluginException(method, name_);
    // Never reached, but it makes this function a coroutine: the exception is kept in the task and
    // surfaces where that is awaited.
    co_return QVariant();
}

void UnimplementedEventChannel::listen()
{
    // Reported like the toolkit reports a failed subscription: in the log, not to the listener.
    if (reported_)
        return;
    reported_ = true;
    qCWarning(lcAppChannel).noquote() << MissingPluginException(QStringLiteral("listen"), name_).toString();
}

}  // namespace zorva
