/*
 * Finds, strips and writes room links in free text. The constructor folds the production hosts and
 * the app's own origin into one pattern_, which firstLink, startsWithLink and withoutLinks share.
 * ownBase_ also heads the links linkFor writes, so with a valid own base they are found again by
 * the same object. anyRoomCode is looser and accepts a room path on whatever host.
 */
#include "app/features/calendar/domain/calendar_room_link.h"

#include "zorva/build_config.h"

namespace zorva {

namespace {

constexpr char kCodeChars[] = "[A-Za-z0-9_-]+";

QString originOf(const QUrl& base)
{
    if (!base.isValid() || base.host().isEmpty())
        return {};
    QString origin = base.scheme() + QStringLiteral("://") + base.host();
    if (base.port() >= 0)
        origin += QLatin1Char(':') + QString::number(base.port());
    return origin;
}

}  // namespace

CalendarRoomLinks::CalendarRoomLinks(const QStringList& productionHosts, const QUrl& ownBase)
    : ownBase_(originOf(ownBase))
{
    QStringList prefixes;
    for (const QString& host : productionHosts) {
        if (!host.isEmpty())
            prefixes << QStringLiteral("https://(?:staging\\.)?") + QRegularExpression::escape(host);
    }
    if (!ownBase_.isEmpty())
        prefixes << QRegularExpression::escape(ownBase_);
    // With no prefix at all the pattern starts with "(?!)", which matches nowhere; an empty group
    // would accept "/room/..." after anything.
    const QString alternatives = prefixes.isEmpty() ? QStringLiteral("(?!)") : prefixes.join(QLatin1Char('|'));
    pattern_ = QRegularExpression(QStringLiteral("(?:") + alternatives + QStringLiteral(")/room/")
                                  + QLatin1String(kCodeChars));
}

QStringList CalendarRoomLinks::buildHosts()
{
    QStringList hosts;
    for (std::string_view host : build::kLinkHosts)
        if (!host.empty())
            hosts << QString::fromUtf8(host.data(), qsizetype(host.size()));
    return hosts;
}

const CalendarRoomLinks& CalendarRoomLinks::build()
{
    static const CalendarRoomLinks links(
        buildHosts(),
        QUrl(QString::fromUtf8(build::kPublicWebBaseUrl.data(), qsizetype(build::kPublicWebBaseUrl.size()))));
    return links;
}

std::optional<QString> CalendarRoomLinks::firstLink(const QString& text) const
{
    const QRegularExpressionMatch match = pattern_.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

QString CalendarRoomLinks::codeOf(const QString& link)
{
    // The 6 below is the length of "/room/". Text without it gives an empty code.
    const qsizetype at = link.lastIndexOf(QStringLiteral("/room/"));
    return at < 0 ? QString() : link.mid(at + 6);
}

bool CalendarRoomLinks::startsWithLink(const QString& text) const
{
    // The anchor ties the match to offset 0; more text may follow the link.
    const QRegularExpressionMatch match =
        pattern_.match(text, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return match.hasMatch();
}

QString CalendarRoomLinks::withoutLinks(const QString& text) const
{
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = pattern_.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        qsizetype start = match.capturedStart(0);
        qsizetype keepUntil = start;
        // Takes one line break along with the link, so "Hi\nLINK\nBye" becomes "Hi\nBye". The test
        // against `from` keeps the index valid for a link at the very start and stops at the end
        // of the previous link.
        if (keepUntil > from && text.at(keepUntil - 1) == QLatin1Char('\n'))
            --keepUntil;
        out += text.mid(from, keepUntil - from);
        from = match.capturedEnd(0);
    }
    out += text.mid(from);
    return out;
}

QString CalendarRoomLinks::linkFor(const QString& code) const { return ownBase_ + QStringLiteral("/room/") + code; }

std::optional<QString> CalendarRoomLinks::anyRoomCode(const QString& text)
{
    static const QRegularExpression room(QStringLiteral("/room/(") + QLatin1String(kCodeChars) + QLatin1Char(')'));
    const QRegularExpressionMatch match = room.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

}  // namespace zorva
