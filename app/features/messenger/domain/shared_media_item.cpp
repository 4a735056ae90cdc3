/*
 * Reads pages of shared media and prepares what their views show: pictures, badges, sizes, dates,
 * links and call recordings. JSON passes through strict readers into items, and the helpers then
 * work on those items or on plain values without keeping state. For links, keepLinks() asks
 * linkOf(), which rules out contact and poll bodies before extractUrl() searches the text. Badges
 * and summary titles share cutUnits() for shortening. callMediaOf() stands apart and picks its
 * entries from raw call history.
 */
#include "app/features/messenger/domain/shared_media_item.h"

#include "app/core/utils/bidi_text.h"
#include "app/core/utils/json_reader.h"
#include "app/features/messenger/domain/message_conventions.h"
#include "app/l10n/byte_size_units.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace zorva {

namespace {

const QString kItem = QStringLiteral("SharedMediaItem");

}  // namespace

std::optional<QString> SharedMediaItem::gridPicture() const
{
    if (thumbnailMediumUrl)
        return thumbnailMediumUrl;
    if (thumbnailSmallUrl)
        return thumbnailSmallUrl;
    return fileUrl;
}

std::optional<QString> SharedMediaItem::fullPicture() const { return thumbnailLargeUrl ? thumbnailLargeUrl : fileUrl; }

SharedMediaItem SharedMediaItem::fromJson(const QJsonValue& value)
{
    const JsonReader r = JsonReader::of(value, kItem);
    SharedMediaItem item;
    item.id = r.requiredString(QStringLiteral("id"));
    item.content = r.optionalString(QStringLiteral("content"));
    // A timestamp must be text; text that is no timestamp only loses the date.
    if (const auto sentAt = r.optionalString(QStringLiteral("sentAt")))
        item.sentAt = Instant::parse(*sentAt);
    item.fileUrl = r.optionalString(QStringLiteral("fileUrl"));
    item.fileName = r.optionalString(QStringLiteral("fileName"));
    if (const auto size = r.optionalWholeInt(QStringLiteral("fileSize")))
        item.fileSize = qint64(*size);
    item.fileType = r.optionalString(QStringLiteral("fileType"));
    item.thumbnailSmallUrl = r.optionalString(QStringLiteral("thumbnailSmallUrl"));
    item.thumbnailMediumUrl = r.optionalString(QStringLiteral("thumbnailMediumUrl"));
    item.thumbnailLargeUrl = r.optionalString(QStringLiteral("thumbnailLargeUrl"));
    return item;
}

SharedMediaPage SharedMediaPage::fromJson(const QJsonValue& value)
{
    const JsonReader r = JsonReader::of(value, QStringLiteral("SharedMediaPage"));
    SharedMediaPage page;
    for (const QJsonValue& item : r.requiredArray(QStringLiteral("items")))
        page.items.push_back(SharedMediaItem::fromJson(item));
    page.nextCursor = r.optionalString(QStringLiteral("nextCursor"));
    return page;
}

QString sharedMediaTypeName(SharedMediaKind kind)
{
    switch (kind) {
    case SharedMediaKind::Media: return QStringLiteral("media");
    case SharedMediaKind::Documents: return QStringLiteral("documents");
    case SharedMediaKind::Links: return QStringLiteral("links");
    }
    // Reached only by a value outside the enum; a new kind needs its own case above or it gets an
    // empty name.
    return {};
}

namespace shared_media {

QString cutUnits(const QString& text, int units)
{
    // Returning early here also guarantees that index `units` exists when the pair check below
    // reads it.
    if (text.size() <= units)
        return text;
    int end = units;
    // With 4 units, "abc" plus an emoji of two units would be cut inside the emoji; stepping back
    // gives "abc".
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

QString extensionBadge(const std::optional<QString>& fileName)
{
    if (!fileName)
        return QStringLiteral("FILE");
    // Another user's name: its direction controls would show in the badge, or turn it around.
    const QString last = withoutBidiControls(*fileName).section(QLatin1Char('.'), -1);
    // Upper-casing comes before the cut because it can lengthen text ("ß" becomes "SS").
    // "report.final.docx" gives "DOCX", and "README", having no dot, gives "READ".
    return cutUnits(last.toUpper(), 4);
}

QString formatSize(qint64 bytes, const ByteSizeUnits& units)
{
    // The unit is chosen from the exact byte count: 1023 stays in bytes, 1024 becomes 1.0 and 1536
    // becomes 1.5 kilobytes. QString::number ignores the user's locale, so the decimal sign is a
    // point.
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1Char(' ') + units.bytes;
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QLatin1Char(' ') + units.kilobytes;
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QLatin1Char(' ') + units.megabytes;
}

std::optional<QString> extractUrl(const QString& text)
{
    // An address ends at white space or at a character that never stands unescaped in one, such
    // as the quote and brace that close a JSON text around it.
    static const QRegularExpression address(QStringLiteral("https?://[^\\s\"'<>{}|\\\\^`]+"));
    const QRegularExpressionMatch match = address.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString url = match.captured(0);
    // Punctuation that ends the sentence is not part of the address; a closing bracket is, when
    // the address opened it.
    while (!url.isEmpty()) {
        // One character goes per turn and the brackets are counted again, as each removal changes
        // the balance. An address ending in "x_(y))." loses the point, then one ")" because 1 < 2,
        // and stops at "x_(y)" with the brackets even.
        const QChar last = url.back();
        const bool sentenceMark = QStringLiteral(".,;:!?").contains(last);
        const bool strayParen = last == QLatin1Char(')') && url.count(QLatin1Char('(')) < url.count(QLatin1Char(')'));
        const bool strayBracket = last == QLatin1Char(']') && url.count(QLatin1Char('[')) < url.count(QLatin1Char(']'));
        if (!sentenceMark && !strayParen && !strayBracket)
            break;
        url.chop(1);
    }
    if (url.endsWith(QLatin1String("://")))
        return std::nullopt;
    return url;
}

std::optional<QString> linkOf(const SharedMediaItem& item)
{
    const QString content = item.content.value_or(QString());
    // A shared contact or a poll carries addresses of its own (an avatar), not a link someone sent.
    if (conventions::isContactBody(content) || conventions::isPollBody(content))
        return std::nullopt;
    return extractUrl(content);
}

void keepLinks(SharedMediaPage& page)
{
    // The remaining items keep their order. A page may end up empty while its cursor still points
    // to more, so an empty list does not mean the last page.
    std::erase_if(page.items, [](const SharedMediaItem& item) { return !linkOf(item); });
}

QString shortDate(const std::optional<Instant>& at)
{
    if (!at)
        return {};
    return at->toDateTime().toString(QStringLiteral("dd.MM.yy"));
}

QString localDateTime(const QJsonValue& iso)
{
    if (!iso.isString())
        return {};
    const std::optional<Instant> at = Instant::parse(iso.toString());
    if (!at)
        return {};
    return at->toLocal().toDateTime().toString(QStringLiteral("dd.MM.yy HH:mm"));
}

QString summaryTitle(const QString& summary)
{
    constexpr int kShown = 60;
    if (summary.size() <= kShown)
        return summary;
    // The dots come on top of the limit: a longer summary gives up to 63 units, or 62 when a
    // surrogate pair sits at the cut.
    return cutUnits(summary, kShown) + QStringLiteral("...");
}

QString playTime(qint64 milliseconds)
{
    // A negative time counts as 0, and part seconds are dropped. 3725000 ms is 3725 s: 62 minutes
    // modulo 60 is 2, with 5 seconds left, so it shows "02:05".
    const qint64 seconds = qMax<qint64>(0, milliseconds) / 1000;
    return QStringLiteral("%1:%2")
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

CallMedia callMediaOf(const QJsonValue& history, const QString& conversationId)
{
    CallMedia media;
    // Qt tells an undefined value from null, so a missing history goes on to the list check and
    // throws.
    if (history.isNull())
        return media;
    if (!history.isArray())
        throw JsonDecodeError(QStringLiteral("call history: expected a list"));
    for (const QJsonValue& value : history.toArray()) {
        const JsonReader call = JsonReader::of(value, QStringLiteral("CallHistoryItem"));
        // Comes before the summary is read, so a malformed meetingSummary in another
        // conversation's call does not throw. A missing or non-text conversationId never equals
        // the text and is passed over, yet every element still has to be an object.
        if (call.object().value(QStringLiteral("conversationId")) != QJsonValue(conversationId))
            continue;
        const std::optional<QJsonObject> summary = call.optionalObject(QStringLiteral("meetingSummary"));
        if (!summary)
            continue;
        const QJsonValue recording = summary->value(QStringLiteral("recordingUrl"));
        if (recording.isString() && !recording.toString().isEmpty()) {
            // Each list gets its own copy of the call, so one call with both a recording and a
            // summary lands in both lists, and neither entry carries the key added for the other.
            QJsonObject entry = call.object();
            entry.insert(QStringLiteral("recordingUrl"), recording);
            media.recordings.append(entry);
        }
        const QJsonValue text = summary->value(QStringLiteral("summary"));
        if (text.isString() && !text.toString().isEmpty()) {
            QJsonObject entry = call.object();
            entry.insert(QStringLiteral("summaryText"), text);
            media.summaries.append(entry);
        }
    }
    return media;
}

}  // namespace shared_media

}  // namespace zorva
