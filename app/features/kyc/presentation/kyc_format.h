#pragma once

#include "app/features/kyc/domain/sumsub_applicant_entity.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace zorva {

class AppLocalizations;

// What the verification screen shows for a status, and the texts of the applicant record.
namespace kyc_format {

inline constexpr char32_t kVerifiedGlyph = 0xEF76;
inline constexpr char32_t kHourglassGlyph = 0xE88B;
inline constexpr char32_t kCancelGlyph = 0xE5C9;
inline constexpr char32_t kEditNoteGlyph = 0xE745;
inline constexpr char32_t kPersonGlyph = 0xE7FF;
inline constexpr char32_t kRefreshGlyph = 0xE5D5;
inline constexpr char32_t kPlayGlyph = 0xE037;
inline constexpr char32_t kShieldGlyph = 0xE8E8;
inline constexpr char32_t kClockGlyph = 0xE8B5;
inline constexpr char32_t kBellGlyph = 0xE7F4;
inline constexpr char32_t kCheckGlyph = 0xE5CA;
inline constexpr char32_t kErrorGlyph = 0xE001;
inline constexpr char32_t kWarningGlyph = 0xE002;
inline constexpr char32_t kCheckCircleGlyph = 0xE86C;

// The header of a status, chosen in this order: VERIFIED, PENDING, REJECTED, any other status in
// progress, any other status.
struct StatusConfig {
    QString label;
    QString description;
    char32_t glyph = 0;
    QColor color;
};
StatusConfig statusConfig(const AppLocalizations& t, const QString& status, bool inProgress);

// Documents, review, done: which of the three steps are done.
std::array<bool, 3> stepsDone(const QString& status);

// The action button's label and glyph; none for a status that offers no action.
struct Action {
    QString label;
    char32_t glyph = 0;
};
std::optional<Action> action(const AppLocalizations& t, const QString& status, bool inProgress);

// An ISO-8601 date or time as "dd.MM.yyyy" of its UTC date; anything else unchanged.
QString formatDate(const QString& text);

QString documentTypeName(const AppLocalizations& t, const QString& idDocType);
// "M" Male, "F" Female, any other value as received.
QString genderText(const AppLocalizations& t, const QString& gender);
// The present parts of street (with building and flat), town, state, post code and country.
QString addressLine(const AppLocalizations& t, const SumsubAddress& address);
// Last and first name of a document, an absent part left out; none when both are absent.
std::optional<QString> documentName(const SumsubIdDoc& doc);

}  // namespace kyc_format

}  // namespace zorva
