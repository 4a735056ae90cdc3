/*
 * Maps roles, verification states, members and form input to the texts, colours and request bodies
 * used by the organisation screens. The functions keep no state and take the localisations as an
 * argument, so a changed language takes effect only when a caller asks again. Member names build
 * on each other: the display name starts from the full name and falls back to the e-mail.
 */
#include "app/features/organizations/presentation/organization_format.h"

#include "app/core/utils/bidi_text.h"
#include "app/l10n/app_localizations.h"

namespace zorva::organization_format {

QString roleLabel(const AppLocalizations& t, TenantRole role)
{
    switch (role) {
    case TenantRole::Owner: return t.roleOwner();
    case TenantRole::Admin: return t.roleAdmin();
    case TenantRole::Operator: return t.roleOperator();
    case TenantRole::Viewer: return t.roleViewer();
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new role is added without a label.
    return {};
}

ThemedColor roleColor(TenantRole role)
{
    switch (role) {
    case TenantRole::Owner: return &AppColorsExtension::primary;
    case TenantRole::Admin: return &AppColorsExtension::accent;
    case TenantRole::Operator: return &AppColorsExtension::warning;
    case TenantRole::Viewer: return &AppColorsExtension::textSecondary;
    }
    return &AppColorsExtension::textSecondary;
}

QString kybPillLabel(const AppLocalizations& t, KybStatus status)
{
    switch (status) {
    case KybStatus::None: return t.noKyb();
    case KybStatus::Pending: return t.kybPending();
    case KybStatus::Verified: return t.kybVerified();
    case KybStatus::Rejected: return t.kybRejected();
    }
    return {};
}

// Pending and Verified use fixed colours that stay the same in each theme, while the other two
// follow the theme. kybDetail picks theme colours for all four, so the pill and the detail badge
// can differ for one status.
ThemedColor kybPillColor(KybStatus status)
{
    switch (status) {
    case KybStatus::None: return &AppColorsExtension::textSecondary;
    case KybStatus::Pending: return QColor(0xFFF59E0B);
    case KybStatus::Verified: return QColor(0xFF22C55E);
    case KybStatus::Rejected: return &AppColorsExtension::error;
    }
    return &AppColorsExtension::textSecondary;
}

KybDetail kybDetail(const AppLocalizations& t, KybStatus status)
{
    switch (status) {
    case KybStatus::None: return {t.kybNone(), &AppColorsExtension::textSecondary, t.kybNoneOrgDesc(), kBusinessGlyph};
    case KybStatus::Pending:
        return {t.kybPending(), &AppColorsExtension::warning, t.kybPendingOrgDesc(), kHourglassGlyph};
    case KybStatus::Verified:
        return {t.kybVerified(), &AppColorsExtension::primary, t.kybVerifiedOrgDesc(), kVerifiedGlyph};
    case KybStatus::Rejected:
        return {t.kybRejected(), &AppColorsExtension::error, t.kybRejectedOrgDesc(), kCancelGlyph};
    }
    // The default members of KybDetail give a value outside the enumerators empty texts, the
    // secondary colour and no glyph.
    return {};
}

QPair<QColor, QColor> avatarGradient(const QString& tenantId)
{
    static const QRgb pairs[6][2] = {{0xFF2563EB, 0xFF1E40AF}, {0xFF7C3AED, 0xFF5B21B6}, {0xFF059669, 0xFF065F46},
                                     {0xFFD97706, 0xFFB45309}, {0xFFDC2626, 0xFF991B1B}, {0xFF0891B2, 0xFF0E7490}};
    // Code units are unsigned, so the remainder stays within 0 to 5 and always fits the table. An
    // id starting with "a" has unit 97, and 97 % 6 is 1, which picks the second pair; all ids with
    // that first character share it.
    const int index = tenantId.isEmpty() ? 0 : tenantId.at(0).unicode() % 6;
    return {QColor::fromRgba(pairs[index][0]), QColor::fromRgba(pairs[index][1])};
}

QString avatarLetter(const QString& name) { return nameInitial(name); }

// Joining a list avoids a stray blank when one part is missing: "Ann" with an empty last name
// gives "Ann", and no names at all give an empty string, which callers test for.
QString memberFullName(const TenantMemberEntity& member)
{
    QStringList parts;
    for (const std::optional<QString>& part : {member.firstName, member.lastName})
        if (part && !part->isEmpty())
            parts << *part;
    return parts.join(QLatin1Char(' '));
}

QString memberDisplayName(const TenantMemberEntity& member)
{
    const QString full = memberFullName(member);
    return isolatedName(full.isEmpty() ? member.email : full);
}

QString memberTargetId(const TenantMemberEntity& member) { return member.userId.value_or(member.id); }

// Trims before testing, so a field of blanks counts as empty. The name " Acme " with a blank
// e-mail and no other input gives a body holding only "name" with "Acme", while a blank name gives
// no body at all.
std::optional<QJsonObject> tenantRequest(const QString& name, const QString& email, const QString& website,
                                         const QString& legalAddress)
{
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty())
        return std::nullopt;
    QJsonObject body{{QStringLiteral("name"), trimmedName}};
    const QPair<const char*, QString> optional[] = {
        {"email", email.trimmed()}, {"website", website.trimmed()}, {"legalAddress", legalAddress.trimmed()}};
    for (const auto& [key, value] : optional)
        if (!value.isEmpty())
            body.insert(QLatin1String(key), value);
    return body;
}

}  // namespace zorva::organization_format
