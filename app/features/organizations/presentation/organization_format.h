#pragma once

#include "app/core/theme/theme_controller.h"
#include "app/features/organizations/domain/tenant_entity.h"

#include <QColor>
#include <QJsonObject>
#include <QPair>
#include <QString>

namespace zorva {

class AppLocalizations;

// Texts, colours and request bodies the organisation screens share.
namespace organization_format {

inline constexpr char32_t kBusinessGlyph = 0xE0AF;
inline constexpr char32_t kAddGlyph = 0xE145;
inline constexpr char32_t kChevronGlyph = 0xE5CC;
inline constexpr char32_t kPersonAddGlyph = 0xE7FE;
inline constexpr char32_t kEditGlyph = 0xE3C9;
inline constexpr char32_t kGlobeGlyph = 0xE894;
inline constexpr char32_t kMailGlyph = 0xE0BE;
inline constexpr char32_t kPhoneGlyph = 0xE0CD;
inline constexpr char32_t kShieldGlyph = 0xE8E8;
inline constexpr char32_t kHourglassGlyph = 0xE88B;
inline constexpr char32_t kVerifiedGlyph = 0xEF76;
inline constexpr char32_t kCancelGlyph = 0xE5C9;
inline constexpr char32_t kCallGlyph = 0xE0B0;
inline constexpr char32_t kDropDownGlyph = 0xE5C5;
inline constexpr char32_t kCheckGlyph = 0xE5CA;
inline constexpr char32_t kPersonRemoveGlyph = 0xEF66;
inline constexpr char32_t kEnvelopeGlyph = 0xE0E1;
inline constexpr char32_t kBadgeGlyph = 0xEA67;
inline constexpr char32_t kPinGlyph = 0xE0C8;

QString roleLabel(const AppLocalizations& t, TenantRole role);
// Owner primary, admin accent, operator warning, viewer secondary text.
ThemedColor roleColor(TenantRole role);

// The verification pill of a list card: "No KYB", "Pending", ... with its colour.
QString kybPillLabel(const AppLocalizations& t, KybStatus status);
ThemedColor kybPillColor(KybStatus status);

// The verification panel of the detail screen.
struct KybDetail {
    QString label;
    ThemedColor color = &AppColorsExtension::textSecondary;
    QString description;
    char32_t glyph = 0;
};
KybDetail kybDetail(const AppLocalizations& t, KybStatus status);

// The card avatar's gradient: fixed by the first UTF-16 unit of the id modulo 6 (the first pair
// for an empty id).
QPair<QColor, QColor> avatarGradient(const QString& tenantId);
// The name's first character upper-cased (nameInitial), "?" for an empty name.
QString avatarLetter(const QString& name);

// First and last name, each when present and not empty, joined by a blank.
QString memberFullName(const TenantMemberEntity& member);
// The full name, or the e-mail when that is empty, as shown (isolatedName).
QString memberDisplayName(const TenantMemberEntity& member);
// The id the member endpoints take: the user id, or the membership id without one.
QString memberTargetId(const TenantMemberEntity& member);

// The body of a creation or an update: "name" trimmed, and "email", "website", "legalAddress"
// trimmed, each only when not empty. None when the trimmed name is empty.
std::optional<QJsonObject> tenantRequest(const QString& name, const QString& email, const QString& website,
                                         const QString& legalAddress);

}  // namespace organization_format

}  // namespace zorva
