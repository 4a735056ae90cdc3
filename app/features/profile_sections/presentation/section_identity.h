#pragma once

#include "app/features/profile_sections/domain/profile_section_entity.h"

#include <QColor>
#include <QString>

#include <optional>

namespace zorva {

class AppLocalizations;

// How a section looks wherever it is named: its glyph, its accent colour and its title.
char32_t sectionGlyph(SectionType type);
QColor sectionColour(SectionType type);
// The accent mixed 40% towards white, the far end of the editor's title gradient.
QColor sectionColourLight(SectionType type);
QString titleForType(const AppLocalizations& texts, SectionType type);

char32_t visibilityGlyph(SectionVisibility visibility);
QString visibilityLabel(const AppLocalizations& texts, SectionVisibility visibility);

// A stored section with at least one tag or a description that is not empty.
bool isSectionFilled(const std::optional<ProfileSectionEntity>& section);
// The first three tags joined by ", ", then "+<the others>" when there are more, then the
// description when there is one, the parts joined by " · ".
QString sectionPreviewText(const SectionContent& content);

}  // namespace zorva
