/*
 * Turns mail values into the strings, glyphs and yes/no answers that the screens show or act on.
 * Only the fallback language object and a compiled pattern are kept between calls, so the rules in
 * mail_format follow from their arguments, plus the local time zone for dates. Folder roles and
 * address statuses are matched as exact lower-case words.
 */
#include "app/features/mail/presentation/mail_format.h"

#include "app/core/utils/reader_numbers.h"
#include "app/features/mail/presentation/mail_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QRegularExpression>

namespace zorva {

const AppLocalizations* mailTextsOf(const QWidget* widget)
{
    // Static, so the pointer handed out stays valid after the return.
    static const AppLocalizationsEn english;
    const AppLocalizations* scoped = AppLocalizations::of(widget);
    return scoped ? scoped : &english;
}

}  // namespace zorva

namespace zorva::mail_format {

namespace m = mail_metrics;

QString listDate(const Instant& date, const Instant& now)
{
    // Both go to local time before the days are compared: at UTC+2, 22:30 UTC on 1 May is already
    // 00:30 on 2 May. A date on any other day, later ones included, shows as day and month.
    const QDateTime local = date.toLocal().toDateTime();
    const QDateTime today = now.toLocal().toDateTime();
    if (local.date() == today.date())
        return local.toString(QStringLiteral("HH:mm"));
    return local.toString(QStringLiteral("dd.MM"));
}

QString fullDate(const Instant& date)
{
    return date.toLocal().toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString extractAddress(const QString& from)
{
    static const QRegularExpression angle(QStringLiteral("<([^>]+)>"));
    const QRegularExpressionMatch match = angle.match(from);
    return match.hasMatch() ? match.captured(1) : from.trimmed();
}

QString replySubject(const QString& subject)
{
    // "RE: Plan" becomes "Re: RE: Plan", while "Re:Plan" stays as it is.
    return subject.startsWith(QLatin1String("Re:")) ? subject : QStringLiteral("Re: ") + subject;
}

QString folderDisplayName(const MailFolderEntity& folder, const AppLocalizations& t)
{
    if (folder.role == u"inbox")
        return t.mailFolderInbox();
    if (folder.role == u"sent")
        return t.mailFolderSent();
    if (folder.role == u"drafts")
        return t.mailFolderDrafts();
    if (folder.role == u"junk")
        return t.mailFolderJunk();
    if (folder.role == u"trash")
        return t.mailFolderTrash();
    // Reached by "custom" and by any role not listed above.
    return folder.name;
}

char32_t folderGlyph(const MailFolderEntity& folder)
{
    if (folder.role == u"inbox")
        return m::kInboxGlyph;
    if (folder.role == u"sent")
        return m::kSentGlyph;
    if (folder.role == u"drafts")
        return m::kDraftsGlyph;
    if (folder.role == u"junk")
        return m::kJunkGlyph;
    if (folder.role == u"trash")
        return m::kTrashGlyph;
    return m::kFolderGlyph;
}

QString folderChipLabel(const MailFolderEntity& folder, const AppLocalizations& t)
{
    const QString name = folderDisplayName(folder, t);
    return folder.unseen > 0
        ? name + QStringLiteral(" (") + readerNumber(folder.unseen, t.localeName()) + QLatin1Char(')')
        : name;
}

QString clientSettingsText(const MailClientSettings& settings)
{
    // One arg() call with all four values fills the places in a single pass, so a "%2" inside the
    // host or login is not replaced in turn.
    return QStringLiteral("IMAP: %1:%2 (SSL)\nSMTP: %1:%3 (SSL)\nLogin: %4")
        .arg(settings.host, QString::number(settings.imapPort), QString::number(settings.smtpPort), settings.login);
}

bool hasDraftContent(const QString& subject, const QString& body, bool sent)
{
    // Once sent there is no draft to keep, whatever the fields still hold.
    if (sent)
        return false;
    return !body.trimmed().isEmpty() || !subject.trimmed().isEmpty();
}

bool isSendLimitFailure(const QString& failureText)
{
    return failureText.contains(QLatin1String("mail_send_daily_limit")) || failureText.contains(QLatin1String("429"));
}

QString availabilityStatus(const MailAvailabilityEntity& answer)
{
    if (answer.available)
        return QStringLiteral("available");
    // Lower-cased because availabilityText compares with lower-case words; "TAKEN" would otherwise
    // find no text.
    return answer.reason ? answer.reason->toLower() : QStringLiteral("invalid");
}

std::optional<QString> availabilityText(const QString& status, const AppLocalizations& t)
{
    if (status == u"available")
        return t.mailAddressAvailable();
    if (status == u"taken")
        return t.mailAddressTaken();
    if (status == u"reserved")
        return t.mailAddressReserved();
    if (status == u"invalid")
        return t.mailAddressInvalid();
    return std::nullopt;
}

}  // namespace zorva::mail_format
