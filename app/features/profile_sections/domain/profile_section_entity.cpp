/*
 * Translates profile sections between enums, structs and JSON, and writes their log form. One
 * table of names per enum serves both directions of the wire format, so what is written can be
 * read back. Decoding an entity goes through a reader that throws on the first field that does not
 * fit and hands the nested content object to its own decoder. The log form uses separate name
 * lists, which follow the enums' numeric order.
 */
#include "app/features/profile_sections/domain/profile_section_entity.h"

#include "app/core/utils/json_reader.h"

#include <QJsonArray>

namespace zorva {

namespace {

// The wire text is not always the member's name in capitals: coreValues is "VALUES". An enumerator
// added to SectionType needs a row here to be read from the server.
constexpr EnumNames<SectionType> kTypeNames{
    {SectionType::coreValues, "VALUES"}, {SectionType::worldview, "WORLDVIEW"},
    {SectionType::skills, "SKILLS"},     {SectionType::interests, "INTERESTS"},
    {SectionType::desires, "DESIRES"},   {SectionType::background, "BACKGROUND"},
    {SectionType::likes, "LIKES"},       {SectionType::dislikes, "DISLIKES"}};

constexpr EnumNames<SectionVisibility> kVisibilityNames{{SectionVisibility::public_, "PUBLIC"},
                                                        {SectionVisibility::contacts, "CONTACTS"},
                                                        {SectionVisibility::private_, "PRIVATE"}};

// The member names of the log form.
QString typeMember(SectionType type)
{
    // Indexed by the enumerator's number, so the order must match the declaration of SectionType:
    // skills is 2 and picks names[2]. A new enumerator without an entry here would read past the
    // end.
    static const char* const names[] = {"coreValues", "worldview",  "skills", "interests",
                                        "desires",    "background", "likes",  "dislikes"};
    return QStringLiteral("SectionType.") + QLatin1String(names[int(type)]);
}

QString visibilityMember(SectionVisibility visibility)
{
    // Must keep the declaration order of SectionVisibility, as the number is the index.
    static const char* const names[] = {"public_", "contacts", "private_"};
    return QStringLiteral("SectionVisibility.") + QLatin1String(names[int(visibility)]);
}

}  // namespace

QString sectionTypeWire(SectionType type) { return enumName(type, kTypeNames); }

std::optional<SectionType> sectionTypeFromWire(const QString& text)
{
    // The comparison is exact and case-sensitive: "SKILLS" gives skills, while "skills" runs
    // through the table and gives none.
    for (const auto& [value, name] : kTypeNames)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

QString sectionVisibilityWire(SectionVisibility visibility) { return enumName(visibility, kVisibilityNames); }

std::optional<SectionVisibility> sectionVisibilityFromWire(const QString& text)
{
    for (const auto& [value, name] : kVisibilityNames)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

SectionContent SectionContent::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("SectionContent"));
    SectionContent content;
    content.items = r.stringList(QStringLiteral("items"));
    content.freeText = r.optionalString(QStringLiteral("freeText"));
    return content;
}

OrderedJson SectionContent::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.set(QStringLiteral("items"), items);
    // A default OrderedJson is written as null, so a section without text still carries the key.
    json.set(QStringLiteral("freeText"), freeText ? OrderedJson(*freeText) : OrderedJson());
    return json;
}

QString SectionContent::toString() const
{
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls a tag containing "%2" would be taken for a marker.
    return QStringLiteral("SectionContent(items: [%1], freeText: %2)")
        .arg(items.join(QStringLiteral(", ")), freeText.value_or(QStringLiteral("null")));
}

ProfileSectionEntity ProfileSectionEntity::fromJson(const QJsonObject& json)
{
    const JsonReader r(json, QStringLiteral("ProfileSectionEntity"));
    ProfileSectionEntity section;
    section.id = r.requiredString(QStringLiteral("id"));
    section.userId = r.requiredString(QStringLiteral("userId"));
    // An unknown text throws here instead of leaving the struct's default, which would silently
    // turn it into coreValues.
    section.type = r.requiredEnum(QStringLiteral("type"), kTypeNames);
    // The object itself must be present, though it may lack "items": {} decodes to a section
    // without tags.
    section.content = SectionContent::fromJson(r.requiredObject(QStringLiteral("content")));
    section.visibility = r.requiredEnum(QStringLiteral("visibility"), kVisibilityNames);
    section.updatedAt = r.requiredInstant(QStringLiteral("updatedAt"));
    return section;
}

OrderedJson ProfileSectionEntity::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.set(QStringLiteral("id"), id)
        .set(QStringLiteral("userId"), userId)
        .set(QStringLiteral("type"), sectionTypeWire(type))
        .set(QStringLiteral("content"), content.toJson())
        .set(QStringLiteral("visibility"), sectionVisibilityWire(visibility))
        .set(QStringLiteral("updatedAt"), updatedAt.toIsoString());
    return json;
}

QString ProfileSectionEntity::toString() const
{
    return QStringLiteral("ProfileSectionEntity(id: %1, userId: %2, type: %3, content: %4, visibility: %5, "
                          "updatedAt: %6)")
        .arg(id, userId, typeMember(type), content.toString(), visibilityMember(visibility), updatedAt.toIsoString());
}

}  // namespace zorva
