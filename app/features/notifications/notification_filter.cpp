/*
 * Renders a notification filter as debug text, as the argument map for the native call, and as a
 * hash that agrees with its equality.
 */
#include "app/features/notifications/notification_filter.h"

#include <QHashFunctions>

namespace zorva {

QString NotificationFilter::toString() const
{
    return QStringLiteral("NotificationFilter(app: %1, sender: %2, sinceMinutes: %3, limit: %4)")
        .arg(app.value_or(QStringLiteral("null")), sender.value_or(QStringLiteral("null")))
        .arg(sinceMinutes)
        .arg(limit);
}

QVariantMap NotificationFilter::toMethodArgs() const
{
    QVariantMap args;
    // An absent value is left out instead of being sent as null; an empty text that is present is
    // still sent.
    if (app)
        args.insert(QStringLiteral("app"), *app);
    if (sender)
        args.insert(QStringLiteral("sender"), *sender);
    args.insert(QStringLiteral("sinceMinutes"), sinceMinutes);
    args.insert(QStringLiteral("limit"), limit);
    return args;
}

size_t qHash(const NotificationFilter& f, size_t seed)
{
    return qHashMulti(seed, f.app.value_or(QString()), f.app.has_value(), f.sender.value_or(QString()),
                      f.sender.has_value(), f.sinceMinutes, f.limit);
}

}  // namespace zorva
