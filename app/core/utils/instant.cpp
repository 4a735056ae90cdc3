/*
 * Converts between calendar text, QDateTime and a signed 64-bit count of microseconds since 1970,
 * with a flag for reading it as UTC or local time. Parsing tries a fixed-position reader for the
 * common UTC form, then a regular expression for the rest; both turn the date into a day count and
 * add the time of day. Printing runs the day count backwards. Splitting a moment rounds down, not
 * towards zero, so times before 1970 land in the right day and millisecond.
 */
#include "app/core/utils/instant.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace zorva {

namespace {

constexpr std::int64_t kUsPerSecond = 1000000;
constexpr std::int64_t kUsPerDay = 86400 * kUsPerSecond;
// 200,000 years are about 6.3e18 microseconds, below the 64-bit limit of about 9.2e18, which
// leaves room for the time of day and a zone offset.
constexpr std::int64_t kMaxYear = 200000;

// C++ division rounds towards zero; this rounds down. For -1 / 1000 the quotient is 0 with a
// remainder and the signs differ, so the result is -1. The divisor must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and the leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // The calendar repeats every 400 years, or 146097 days. Rounding down keeps the year within
    // that span at 0 to 399 for negative years too, which the unsigned arithmetic below needs.
    const std::int64_t era = floorDiv(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year with 1 March as 0. Five months from March have 153 days, which gives the
    // month lengths without a table: for 1 May the month index is 2, and (153 * 2 + 2) / 5 = 61,
    // the 31 days of March plus the 30 of April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 1 March of year 0 to 1970-01-01, so that date gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil: it takes days since 1970-01-01 and writes the date into the three
// references.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year. On the last
    // day of the span, 146096, this is (146096 - 100 + 4 - 1) / 365 = 399; without the last term
    // it would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the calendar year they were taken from.
    y += m <= 2;
}

// Offset of local time from UTC, in seconds, at the given UTC moment.
int localOffsetAt(std::int64_t utcUs)
{
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(floorDiv(utcUs, 1000), Qt::LocalTime);
    return dt.offsetFromUtc();
}

// The UTC moment of a local wall-clock time given as microseconds since the epoch "as if UTC".
std::int64_t localWallToUtc(std::int64_t wallUs)
{
    // Two passes settle the offset around daylight-saving changes.
    std::int64_t guess = wallUs - static_cast<std::int64_t>(localOffsetAt(wallUs)) * kUsPerSecond;
    // Example: a zone goes from +1 to +2 hours at 01:00 UTC. For a wall time of 01:30 the first
    // pass reads the offset at 01:30 UTC, +2, and guesses 23:30 the day before; the offset there
    // is +1, so the second pass gives the right 00:30 UTC.
    guess = wallUs - static_cast<std::int64_t>(localOffsetAt(guess)) * kUsPerSecond;
    return guess;
}

QString pad(std::int64_t value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

}  // namespace

Instant Instant::fromMicrosecondsSinceEpoch(std::int64_t us, bool utc)
{
    // The other factories and the arithmetic in the header end here, the one place that sets
    // valid_; a default-constructed Instant stays invalid.
    Instant i;
    i.us_ = us;
    i.utc_ = utc;
    i.valid_ = true;
    return i;
}

Instant Instant::fromMillisecondsSinceEpoch(std::int64_t ms, bool utc)
{
    return fromMicrosecondsSinceEpoch(ms * 1000, utc);
}

Instant Instant::fromDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    // Anything but plain local time, a fixed offset or a named zone included, becomes a UTC
    // instant of the same moment.
    return fromMillisecondsSinceEpoch(dateTime.toMSecsSinceEpoch(), dateTime.timeSpec() != Qt::LocalTime);
}

Instant Instant::fromUtc(int year, int month, int day, int hour, int minute, int second, int microsecond)
{
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t us =
        days * kUsPerDay + (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * kUsPerSecond + microsecond;
    return fromMicrosecondsSinceEpoch(us, true);
}

namespace {

// The form the server and our writers produce, "2024-05-01T10:20:30.123456Z", read without the
// general pattern: it is most of what a catch-up page holds. Anything else answers nothing and
// takes the general path.
std::optional<std::int64_t> parseCanonicalUtc(QStringView t)
{
    const qsizetype n = t.size();
    // The length test must come first: it keeps the fixed positions below within the text. Twenty
    // characters are the form without a fraction.
    if (n < 20 || t[n - 1] != QLatin1Char('Z') || t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-')
        || t[10] != QLatin1Char('T') || t[13] != QLatin1Char(':') || t[16] != QLatin1Char(':'))
        return std::nullopt;
    const auto digits = [&](qsizetype from, qsizetype count) -> int {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    // A field with a non-digit came back as -1 and is refused here. Hour 24 is let through and
    // carries over: "2024-05-01T24:00:00Z" is midnight of 2 May.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 24 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    std::int64_t fraction = 0;
    if (n > 20) {
        if (t[19] != QLatin1Char('.') || n == 21)
            return std::nullopt;
        // Round to microseconds: the seventh digit decides.
        std::int64_t tenths = 0;
        // A short fraction is filled up with zeros: ".5" is read as 5000000 and gives 500000
        // microseconds. ".9999995" rounds up to 1000000, a full second, which the sum below
        // carries over.
        for (qsizetype i = 20; i < 27; ++i) {
            const char16_t c = i < n - 1 ? t[i].unicode() : u'0';
            if (c < u'0' || c > u'9')
                return std::nullopt;
            tenths = tenths * 10 + (c - u'0');
        }
        // Digits past the seventh don't change the value, but they must still be digits.
        for (qsizetype i = 27; i < n - 1; ++i)
            if (t[i].unicode() < u'0' || t[i].unicode() > u'9')
                return std::nullopt;
        fraction = (tenths + 5) / 10;
    }
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kUsPerDay
        + (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * kUsPerSecond + fraction;
}

}  // namespace

std::optional<Instant> Instant::parse(const QString& text)
{
    // Both paths use the same ranges and rounding, so a text the short one reads would give the
    // same moment on the general one.
    if (const auto us = parseCanonicalUtc(text))
        return fromMicrosecondsSinceEpoch(*us, true);
    // Groups: 1 to 3 date, 4 to 7 time and fraction, 8 the whole zone, 9 to 11 its sign, hours and
    // minutes. The year takes up to six digits but gives some back when the rest needs them, so
    // "20240501" is still 2024.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const std::int64_t year = m.captured(1).toLongLong();
    // Microseconds since 1970 in 64 bits reach about 292,000 years either way; a six-digit year
    // beyond that would overflow, so it is no date.
    if (year < -kMaxYear || year > kMaxYear)
        return std::nullopt;
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59)
        return std::nullopt;

    std::int64_t fraction = 0;
    if (const QString f = m.captured(7); !f.isEmpty()) {
        // Round to microseconds: the seventh digit decides.
        QString digits = f.left(7);
        while (digits.size() < 7)
            digits.append(QLatin1Char('0'));
        const std::int64_t tenths = digits.toLongLong();
        fraction = (tenths + 5) / 10;
    }

    std::int64_t us = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kUsPerDay
        + (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * kUsPerSecond + fraction;

    const bool hasZone = !m.captured(8).isEmpty();
    // Without a zone the sum is wall-clock time, not yet a moment, and needs the local offset
    // taken out.
    if (!hasZone)
        return fromMicrosecondsSinceEpoch(localWallToUtc(us), false);

    if (!m.captured(9).isEmpty()) {
        const int sign = m.captured(9) == QLatin1String("-") ? -1 : 1;
        const int offH = m.captured(10).toInt();
        const int offM = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        // Local time east of UTC is ahead, so its offset is subtracted: 10:00+03:00 becomes 07:00
        // UTC. The offset itself is not kept.
        us -= sign * (static_cast<std::int64_t>(offH) * 3600 + offM * 60) * kUsPerSecond;
    }
    return fromMicrosecondsSinceEpoch(us, true);
}

std::int64_t Instant::millisecondsSinceEpoch() const { return floorDiv(us_, 1000); }

QDateTime Instant::toDateTime() const
{
    if (!valid_)
        return {};
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), utc_ ? Qt::UTC : Qt::LocalTime);
}

QString Instant::toIsoString() const
{
    if (!valid_)
        return {};
    // Shifting by the local offset first lets the same splitting below give wall-clock fields.
    const std::int64_t wall = utc_ ? us_ : us_ + static_cast<std::int64_t>(localOffsetAt(us_)) * kUsPerSecond;
    const std::int64_t days = floorDiv(wall, kUsPerDay);
    // From here on the value lies between 0 and one day, so plain division and remainder are
    // enough.
    std::int64_t rest = wall - days * kUsPerDay;
    std::int64_t y;
    unsigned mo, d;
    civilFromDays(days, y, mo, d);
    const std::int64_t micro = rest % 1000;
    const std::int64_t milli = (rest / 1000) % 1000;
    std::int64_t secs = rest / kUsPerSecond;
    const std::int64_t s = secs % 60;
    const std::int64_t mi = (secs / 60) % 60;
    const std::int64_t h = secs / 3600;

    QString yearText;
    // Other years get a sign and six digits, such as "+012024", a form that parse reads back.
    if (y >= 0 && y <= 9999)
        yearText = pad(y, 4);
    else
        yearText = (y < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(y < 0 ? -y : y, 6);

    QString out = yearText + QLatin1Char('-') + pad(mo, 2) + QLatin1Char('-') + pad(d, 2) + QLatin1Char('T') + pad(h, 2)
        + QLatin1Char(':') + pad(mi, 2) + QLatin1Char(':') + pad(s, 2) + QLatin1Char('.') + pad(milli, 3);
    if (micro != 0)
        out += pad(micro, 3);
    if (utc_)
        out += QLatin1Char('Z');
    return out;
}

}  // namespace zorva
