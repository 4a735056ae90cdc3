/*
 * Maps raw status codes and applicant fields to the labels, glyphs, colours and lines shown on the
 * verification screen. The functions keep no state and depend only on their arguments, with
 * translated texts coming from the localizations passed in. Codes are compared exactly, including
 * case, and document types or genders without a translation are shown as received.
 */
#include "app/features/kyc/presentation/kyc_format.h"

#include "app/core/utils/instant.h"
#include "app/l10n/app_localizations.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace zorva::kyc_format {

StatusConfig statusConfig(const AppLocalizations& t, const QString& status, bool inProgress)
{
    if (status == QLatin1String("VERIFIED"))
        return {t.kycVerified(), t.kycVerifiedDesc(), kVerifiedGlyph, QColor(0x22C55E)};
    if (status == QLatin1String("PENDING"))
        return {t.kycPending(), t.kycPendingDesc(), kHourglassGlyph, QColor(0xF59E0B)};
    if (status == QLatin1String("REJECTED"))
        return {t.kycRejected(), t.kycRejectedDesc(), kCancelGlyph, QColor(0xEF4444)};
    // Reached only when no named status matched, so "UNVERIFIED" with inProgress set shows the
    // in-progress header, while "REJECTED" with it set still shows rejected.
    if (inProgress)
        return {t.kycInProgress(), t.kycInProgressDesc(), kEditNoteGlyph, QColor(0xF59E0B)};
    return {t.kycUnverified(), t.kycUnverifiedDesc(), kPersonGlyph, QColor(0x64748B)};
}

// UNVERIFIED gives {false, false, false}, PENDING {true, true, false} and VERIFIED {true, true,
// true}. REJECTED, like any status not named here, gives {true, false, false}.
std::array<bool, 3> stepsDone(const QString& status)
{
    const bool verified = status == QLatin1String("VERIFIED");
    return {status != QLatin1String("UNVERIFIED"), verified || status == QLatin1String("PENDING"), verified};
}

std::optional<Action> action(const AppLocalizations& t, const QString& status, bool inProgress)
{
    // Tested first, so a rejected user is offered a retry whatever inProgress says.
    if (status == QLatin1String("REJECTED"))
        return Action{t.retryVerification(), kRefreshGlyph};
    // VERIFIED and unknown statuses stop here, even with inProgress set; below this point the
    // status is UNVERIFIED or PENDING.
    if (status != QLatin1String("UNVERIFIED") && status != QLatin1String("PENDING"))
        return std::nullopt;
    if (inProgress || status == QLatin1String("PENDING"))
        return Action{t.continueVerification(), kPlayGlyph};
    return Action{t.startVerification(), kShieldGlyph};
}

QString formatDate(const QString& text)
{
    // Starts out invalid and stays so when parsing fails, which makes the check below return the
    // text untouched.
    QDate date;
    // A time with a zone shows its UTC date; a date or time without one shows as written.
    if (const std::optional<Instant> instant = Instant::parse(text))
        date = instant->isUtc() ? instant->toDateTime().toUTC().date() : instant->toDateTime().date();
    if (!date.isValid())
        return text;
    // Day and month are padded to two digits: day 5, month 3, year 2024 gives "05.03.2024".
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QString documentTypeName(const AppLocalizations& t, const QString& type)
{
    if (type == QLatin1String("PASSPORT"))
        return t.docTypePassport();
    if (type == QLatin1String("ID_CARD"))
        return t.docTypeIdCard();
    if (type == QLatin1String("DRIVERS") || type == QLatin1String("DRIVING_LICENSE"))
        return t.docTypeDriverLicense();
    if (type == QLatin1String("RESIDENCE_PERMIT"))
        return t.docTypeResidencePermit();
    return type;
}

QString genderText(const AppLocalizations& t, const QString& gender)
{
    if (gender == QLatin1String("M"))
        return t.genderMale();
    if (gender == QLatin1String("F"))
        return t.genderFemale();
    return gender;
}

// Building and flat are added only behind a street; without one they are left out. Street "Main
// St", building "5", town "Riga" and country "LV" give "Main St, 5, Riga, LV".
QString addressLine(const AppLocalizations& t, const SumsubAddress& a)
{
    QStringList parts;
    if (a.street) {
        QString street = *a.street;
        if (a.buildingNumber)
            street += QStringLiteral(", ") + *a.buildingNumber;
        if (a.flatNumber)
            street += QStringLiteral(", ") + t.addressApartment(*a.flatNumber);
        parts << street;
    }
    // The order in this list is the order shown, and absent parts leave no stray comma because
    // only present ones are joined.
    for (const std::optional<QString>& part : {a.town, a.state, a.postCode, a.country})
        if (part)
            parts << *part;
    return parts.join(QStringLiteral(", "));
}

std::optional<QString> documentName(const SumsubIdDoc& doc)
{
    if (!doc.firstName && !doc.lastName)
        return std::nullopt;
    // The last name goes first; joining a list avoids a leading or trailing space when one name is
    // absent.
    QStringList parts;
    if (doc.lastName)
        parts << *doc.lastName;
    if (doc.firstName)
        parts << *doc.firstName;
    return parts.join(QLatin1Char(' '));
}

}  // namespace zorva::kyc_format
