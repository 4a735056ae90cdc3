#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace zorva {

// The eight sections a user describes themself in, in display order.
enum class SectionType { coreValues, worldview, skills, interests, desires, background, likes, dislikes };

inline constexpr std::array<SectionType, 8> kSectionTypes{
    SectionType::coreValues, SectionType::worldview,  SectionType::skills, SectionType::interests,
    SectionType::desires,    SectionType::background, SectionType::likes,  SectionType::dislikes};

// Who may read a section.
enum class SectionVisibility { public_, contacts, private_ };

inline constexpr std::array<SectionVisibility, 3> kSectionVisibilities{
    SectionVisibility::public_, SectionVisibility::contacts, SectionVisibility::private_};

// The upper-case wire texts ("SKILLS", "PRIVATE"); parsing answers none for any other text.
QString sectionTypeWire(SectionType type);
std::optional<SectionType> sectionTypeFromWire(const QString& text);
QString sectionVisibilityWire(SectionVisibility visibility);
std::optional<SectionVisibility> sectionVisibilityFromWire(const QString& text);

// A section's tags, in the order the user added them, and its description.
struct SectionContent {
    QStringList items;
    std::optional<QString> freeText;

    bool operator==(const SectionContent&) const = default;

    // "items" missing or null gives no tags; an element that is not a string fails with
    // JsonDecodeError, as does a "freeText" that is neither a string nor null.
    static SectionContent fromJson(const QJsonObject& json);
    // {"items": [...], "freeText": text or null}: both keys always written.
    OrderedJson toJson() const;
    // For logs only.
    QString toString() const;
};

// One stored section. Decoding is strict: a missing field, a type or visibility outside the wire
// texts, or a date that does not parse fails with JsonDecodeError.
struct ProfileSectionEntity {
    QString id;
    QString userId;
    SectionType type = SectionType::coreValues;
    SectionContent content;
    SectionVisibility visibility = SectionVisibility::private_;
    Instant updatedAt;

    bool operator==(const ProfileSectionEntity&) const = default;

    static ProfileSectionEntity fromJson(const QJsonObject& json);
    // id, userId, type, content, visibility, updatedAt, in that order.
    OrderedJson toJson() const;
    // For logs only.
    QString toString() const;
};

}  // namespace zorva
