/*
 * Turns a call's raw values (seconds, instants, counts, URLs, JSON fields) into the short texts a
 * reader sees, and reads such fields from JSON records. Date and length labels that take a table
 * are first composed in Latin digits, with the table's words or English ones, and then converted
 * as a whole to the reader's digits. The only state kept between calls is one English table. The
 * JSON readers check a field's type before converting it, so a field of the wrong type yields an
 * empty value, or for a time the caller's `now`, and no error.
 */
#include "app/features/call_history/presentation/call_history_labels.h"

#include "app/core/utils/reader_numbers.h"
#include "app/l10n/app_localizations.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>
#include <memory>

namespace zorva::call_labels {

namespace {

// The width is a minimum: 7 gives "07", while 123 stays "123".
QString two(std::int64_t value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QDateTime localOf(const Instant& time) { return time.toLocal().toDateTime(); }

QString clockText(const QDateTime& t) { return two(t.time().hour()) + QLatin1Char(':') + two(t.time().minute()); }

QString todayText(const AppLocalizations* l10n, const QString& clock)
{
    return l10n ? l10n->callHistoryTodayTime(clock) : QStringLiteral("Today, ") + clock;
}

// A label in the digits of the table's language (Latin without a table).
QString inReadersDigits(const QString& text, const AppLocalizations* l10n)
{
    return l10n ? readerDigits(text, l10n->localeName()) : text;
}

// Without a table (a delegate painting off screen) the texts are English.
const AppLocalizations& textsOr(const AppLocalizations* l10n)
{
    // Built on the first call, whether or not a table is given, and kept until the program ends,
    // so the returned reference stays valid. A given table is only borrowed.
    static const std::unique_ptr<AppLocalizations> english = createAppLocalizations(u"en");
    return l10n ? *l10n : *english;
}

QString yesterdayText(const AppLocalizations* l10n, const QString& clock)
{
    return l10n ? l10n->callHistoryYesterdayTime(clock) : QStringLiteral("Yesterday, ") + clock;
}

QString fullDate(const QDateTime& t)
{
    return two(t.date().day()) + QLatin1Char('.') + two(t.date().month()) + QLatin1Char('.')
        + QString::number(t.date().year()) + QStringLiteral(", ") + clockText(t);
}

}  // namespace

QString fmtDuration(std::int64_t seconds, const AppLocalizations* l10n)
{
    // Only 0 to 59 s get the form with seconds alone; 60 s already goes on to formatDuration and
    // reads "1m 00s".
    if (seconds < 60)
        return inReadersDigits(textsOr(l10n).durationSeconds(QString::number(seconds)), l10n);
    return formatDuration(seconds, l10n);
}

QString fmtDate(const Instant& time, const Instant& now, const AppLocalizations* l10n)
{
    const QDateTime t = localOf(time);
    const QDate today = localOf(now).date();
    // The day is taken off the moment before the date is read, so month ends need no case of their
    // own: 1 February 00:30 gives 31 January.
    const QDate dayBefore = localOf(now.addSeconds(-86400)).date();
    if (t.date() == today)
        return inReadersDigits(todayText(l10n, clockText(t)), l10n);
    if (t.date() == dayBefore)
        return inReadersDigits(yesterdayText(l10n, clockText(t)), l10n);
    return inReadersDigits(fullDate(t), l10n);
}

QString formatDate(const Instant& time, const Instant& now, const AppLocalizations* l10n)
{
    const QDateTime t = localOf(time);
    const QDateTime n = localOf(now);
    // Whole days, rounded towards zero as the difference of the two moments.
    const std::int64_t days = time.microsecondsTo(now) / (86400LL * 1000000LL);
    // The count of days keeps the same day of another month out: 7 February seen on 7 March 2026
    // is 28 days, not 0.
    if (days == 0 && t.date().day() == n.date().day())
        return inReadersDigits(todayText(l10n, clockText(t)), l10n);
    // Neighbouring dates can lie almost 48 hours apart: 6 March 00:10 seen on 7 March 23:50 is 47
    // h 40 min, which truncates to 1 and still reads as yesterday.
    if (days <= 1 && n.date().day() - t.date().day() == 1)
        return inReadersDigits(yesterdayText(l10n, clockText(t)), l10n);
    return inReadersDigits(fullDate(t), l10n);
}

QString formatDuration(std::int64_t seconds, const AppLocalizations* l10n)
{
    const AppLocalizations& texts = textsOr(l10n);
    const std::int64_t m = seconds / 60;
    // From an hour on the seconds are dropped: 3,900 s makes m 65, shown as 1 and "05".
    if (m < 60)
        return inReadersDigits(texts.durationMinutesSeconds(QString::number(m), two(seconds % 60)), l10n);
    return inReadersDigits(texts.durationHoursMinutes(QString::number(m / 60), two(m % 60)), l10n);
}

QString fmtPosition(std::int64_t milliseconds)
{
    // A negative position counts as 0. The division cuts and doesn't round, so 59,999 ms is still
    // second 59.
    const std::int64_t totalSeconds = std::max<std::int64_t>(0, milliseconds) / 1000;
    return two((totalSeconds / 60) % 60) + QLatin1Char(':') + two(totalSeconds % 60);
}

// Takes no table, so the digits stay Latin; the day is not padded, the month is.
QString summaryCardDate(const Instant& time)
{
    const QDateTime t = localOf(time);
    return QString::number(t.date().day()) + QLatin1Char('.') + two(t.date().month()) + QLatin1Char(' ') + clockText(t);
}

QString minutesLabel(std::int64_t seconds, const AppLocalizations* l10n)
{
    // The count goes in as a number so that the table can choose the plural form. There is no
    // hours form: 3,900 s counts as 65 minutes.
    return textsOr(l10n).callHistoryMinutesCount(seconds / 60);
}

QString tasksLabel(std::int64_t count, const AppLocalizations* l10n)
{
    return textsOr(l10n).callHistoryTaskCount(count);
}

QString partyName(const CallEntry& row, const AppLocalizations* l10n)
{
    CallPartyWords words;
    words.assistant = l10n ? l10n->voiceAiAssistant() : QStringLiteral("AI Assistant");
    words.unknown = l10n ? l10n->callHistoryUnknown() : QStringLiteral("Unknown");
    // Only the words are supplied here; callPartyName picks among them. The lambda holds the bare
    // table pointer, so the table has to outlive `words`, which ends with this call.
    words.meshDevice = [l10n](const QString& device) {
        return l10n ? l10n->meshDeviceFallback(device) : QStringLiteral("Mesh device ") + device;
    };
    return callPartyName(row, words);
}

QString cutToCodeUnits(const QString& text, int limit)
{
    // The dots come on top of the limit, so a cut text has limit + 3 code units.
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral("...");
}

double nextSpeed(double current)
{
    // Exact comparison works because 1, 1.5 and 2 have exact binary values.
    if (current == 1.0)
        return 1.5;
    if (current == 1.5)
        return 2.0;
    return 1.0;
}

QString speedLabel(double speed)
{
    if (speed == std::floor(speed))
        return QString::number(static_cast<std::int64_t>(speed)) + QLatin1Char('x');
    return QString::number(speed) + QLatin1Char('x');
}

// The segment is cut out, decoded, cleaned, given an extension and then shortened, in that order.
// The prefix goes on last and is not counted in the length limit.
QString recordingFileName(const QUrl& url, std::int64_t nowMs)
{
    // The last segment as the address splits it, decoded only then: an encoded "/" stays inside it.
    const QString path = url.path(QUrl::FullyEncoded);
    QString name;
    if (path.isEmpty() || path == QStringLiteral("/"))
        name = QStringLiteral("recording.mp3");
    else
        name = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    // One plain name: nothing that climbs, separates or hides.
    QString safe;
    safe.reserve(name.size());
    // The format category covers invisible marks such as the right-to-left override, which can
    // make a name display in another order than it is stored.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format)
            safe += QLatin1Char('_');
        else
            safe += c;
    }
    // Pairs are taken from the left, so "..." becomes "_." and a single dot before an extension
    // stays.
    while (safe.contains(QStringLiteral("..")))
        safe.replace(QStringLiteral(".."), QStringLiteral("_"));
    // An empty segment, left by an address that ends in "/", also comes here and becomes ".mp3".
    if (!safe.contains(QLatin1Char('.')))
        safe += QStringLiteral(".mp3");
    if (safe.size() > kMaxRecordingNameLength) {
        const int dot = safe.lastIndexOf(QLatin1Char('.'));
        // An ending counts as an extension up to 10 characters, dot included. It is set aside and
        // its length taken off the limit, so the shortened name keeps its type and has exactly the
        // maximum length.
        const QString extension = (dot >= 0 && safe.size() - dot <= 10) ? safe.mid(dot) : QString();
        safe = safe.left(kMaxRecordingNameLength - extension.size()) + extension;
    }
    return QStringLiteral("zorva_rec_") + QString::number(nowMs) + QLatin1Char('_') + safe;
}

QString textOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

std::optional<std::int64_t> intOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers are held as doubles. The bound lies just under 2^53, so every whole number let
    // through is exact; 2.5 fails the first test.
    if (number != std::floor(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<bool> boolOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<QJsonObject> objectOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

Instant timeOf(const QJsonObject& object, const QString& key, const Instant& now)
{
    const QJsonValue value = object.value(key);
    // An absent field, another type and an unparseable text all fall through to `now`.
    if (value.isString())
        if (const std::optional<Instant> parsed = Instant::parse(value.toString()))
            return parsed->toLocal();
    return now.toLocal();
}

QStringList textsOf(const QJsonObject& object, const QString& key)
{
    QStringList out;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return out;
    // Empty texts are kept here, unlike in participantsText.
    for (const QJsonValue& item : value.toArray())
        if (item.isString())
            out << item.toString();
    return out;
}

QString itemText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // A whole number goes through an integer because the double form keeps six significant
        // digits: 1234567 would read "1.23457e+06".
        return d == std::floor(d) && std::abs(d) < 9.0e15 ? QString::number(static_cast<std::int64_t>(d))
                                                          : QString::number(d);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        const QString display = textOf(o, QStringLiteral("displayName"));
        // "name" also steps in when "displayName" is present but empty or not a text.
        return display.isEmpty() ? textOf(o, QStringLiteral("name")) : display;
    }
    return QString();
}

QString participantsText(const QJsonObject& object)
{
    QStringList names;
    const QJsonValue value = object.value(QStringLiteral("participants"));
    if (value.isArray())
        for (const QJsonValue& item : value.toArray())
            if (const QString text = itemText(item); !text.isEmpty())
                names << text;
    return names.join(QStringLiteral(", "));
}

}  // namespace zorva::call_labels
