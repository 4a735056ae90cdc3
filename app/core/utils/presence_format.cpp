/*
 * Picks the presence line by a chain of early returns in order of priority: online, then hidden or
 * unknown, then age in minutes, then calendar day. Both instants are moved to the given zone
 * first, so day comparisons and clock times follow that zone. Digits stay ASCII here;
 * formatLastSeen converts them afterwards.
 */
#include "app/core/utils/presence_format.h"

namespace zorva {

namespace {

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString clockTime(const QDateTime& t)
{
    return twoDigits(t.time().hour()) + QLatin1Char(':') + twoDigits(t.time().minute());
}

}  // namespace

LastSeenLabel describeLastSeen(const LastSeenInput& input, const QDateTime& now, const QTimeZone& zone)
{
    using Kind = LastSeenLabel::Kind;
    // An unset flag counts as offline; a true one wins even over hidden.
    if (input.isOnline.value_or(false))
        return {Kind::Online, 0, {}};
    if (input.hidden || !input.lastSeenAt || !input.lastSeenAt->isValid())
        return {Kind::Recently, 0, {}};

    const QDateTime t = input.lastSeenAt->toTimeZone(zone);
    const QDateTime localNow = now.toTimeZone(zone);
    // Whole seconds, truncated towards zero; a time in the future counts as just now.
    const qint64 seconds = t.msecsTo(localNow) / 1000;
    if (seconds < 60)
        return {Kind::JustNow, 0, {}};
    const qint64 minutes = seconds / 60;
    // Tested before the dates, so 23:50 seen from 00:30 is 40 minutes ago and not yesterday.
    if (minutes < 60)
        return {Kind::MinutesAgo, int(minutes), {}};
    if (t.date() == localNow.date())
        return {Kind::Today, 0, clockTime(t)};
    if (t.date() == localNow.addSecs(-24 * 60 * 60).date())
        return {Kind::Yesterday, 0, clockTime(t)};
    const QDate d = t.date();
    return {Kind::OnDate, 0,
            twoDigits(d.day()) + QLatin1Char('.') + twoDigits(d.month()) + QLatin1Char('.')
                + QString::number(d.year())};
}

}  // namespace zorva
