/*
 * Keeps the look and wording of profile sections in one place. The glyph, colour and title
 * functions all read the same table row through identityOf, so the three cannot drift apart for a
 * type. The functions for visibility, for the filled check and for the preview line hold no state
 * and work from their arguments alone.
 */
#include "app/features/profile_sections/presentation/section_identity.h"

#include "app/l10n/app_localizations.h"

namespace zorva {

namespace {

struct Identity {
    char32_t glyph;
    QRgb colour;
    // A pointer to the getter and not a finished string, since the static table outlives a
    // language change; titleForType calls it on the texts it is given.
    QString (AppLocalizations::*title)() const;
};

const Identity& identityOf(SectionType type)
{
    // The row number is the enum's numeric value, so rows must stand in enumerator order and a new
    // SectionType needs its row here.
    static const Identity table[] = {
        {0xEAD5, 0xFF22D3EE, &AppLocalizations::aboutMeCoreValues},  // diamond
        {0xE80B, 0xFF3B82F6, &AppLocalizations::aboutMeWorldview},   // public (globe)
        {0xE869, 0xFFFBBF24, &AppLocalizations::aboutMeSkills},      // build (wrench)
        {0xE7C8, 0xFFA855F7, &AppLocalizations::aboutMeInterests},   // interests
        {0xE838, 0xFFF59E0B, &AppLocalizations::aboutMeDesires},     // star
        {0xE7FD, 0xFF10B981, &AppLocalizations::aboutMeBackground},  // person
        {0xE8DC, 0xFF34D399, &AppLocalizations::aboutMeLikes},       // thumb up
        {0xE8DB, 0xFFFB7185, &AppLocalizations::aboutMeDislikes},    // thumb down
    };
    return table[int(type)];
}

}  // namespace

char32_t sectionGlyph(SectionType type) { return identityOf(type).glyph; }

QColor sectionColour(SectionType type) { return QColor::fromRgba(identityOf(type).colour); }

QColor sectionColourLight(SectionType type)
{
    const QColor c = sectionColour(type);
    // Each channel closes 40% of its gap to 255: red 0x22 is 34, the gap of 221 gives 88, and the
    // result is 122.
    auto mix = [](int channel) { return channel + qRound((255 - channel) * 0.4); };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

QString titleForType(const AppLocalizations& texts, SectionType type) { return (texts.*identityOf(type).title)(); }

char32_t visibilityGlyph(SectionVisibility visibility)
{
    switch (visibility) {
    case SectionVisibility::public_: return 0xE80B;   // public
    case SectionVisibility::contacts: return 0xE7FC;  // people outline
    // Shares the fallback below, so an unexpected value is shown as locked rather than as open.
    case SectionVisibility::private_: break;
    }
    return 0xE899;  // lock outline
}

QString visibilityLabel(const AppLocalizations& texts, SectionVisibility visibility)
{
    switch (visibility) {
    case SectionVisibility::public_: return texts.aboutMeVisibilityEveryone();
    case SectionVisibility::contacts: return texts.aboutMeVisibilityContacts();
    case SectionVisibility::private_: break;
    }
    return texts.aboutMeVisibilityOnlyMe();
}

bool isSectionFilled(const std::optional<ProfileSectionEntity>& section)
{
    if (!section)
        return false;
    // Free text made up of spaces still counts, as nothing is trimmed.
    return !section->content.items.isEmpty() || !section->content.freeText.value_or(QString()).isEmpty();
}

QString sectionPreviewText(const SectionContent& content)
{
    QStringList parts;
    if (!content.items.isEmpty())
        parts.append(content.items.mid(0, 3).join(QStringLiteral(", ")));
    // Five tags a to e give "a, b, c · +2"; exactly three give no count.
    if (content.items.size() > 3)
        parts.append(QLatin1Char('+') + QString::number(content.items.size() - 3));
    const QString description = content.freeText.value_or(QString());
    if (!description.isEmpty())
        parts.append(description);
    return parts.join(QStringLiteral(" · "));
}

}  // namespace zorva
