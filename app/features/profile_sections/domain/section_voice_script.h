#pragma once

#include "app/core/utils/ordered_json.h"
#include "app/features/profile_sections/domain/profile_section_entity.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace zorva {

// What the section editor's voice session tells the model, and how the model's one tool changes
// the editor. Plain functions of their inputs, so the texts and the merge rules are checked alone.
namespace section_voice {

inline constexpr char kToolName[] = "upsert_section";

// The session's instructions: Russian when `languageCode` is "ru", English otherwise. `title` is
// the section's title in the UI language, `tags` the editor's tags and `description` its text
// (trimmed here; an empty one is written as such).
QString instructions(const QString& languageCode, const QString& title, const QStringList& tags,
                     const QString& description);

// The one tool definition of "tools".
OrderedJson toolDefinition(const QString& title, SectionType type);

// The model's arguments merged into the editor: each item not yet among `tags` (exact comparison)
// is appended in order; a non-empty "freeText" joins `description` on a new line unless the
// trimmed description already contains it (an empty description takes it whole). Throws
// std::runtime_error for "items" that is not a list of texts or a "freeText" that is not text;
// items appended before the fault stay.
void mergeArguments(const QJsonObject& arguments, QStringList& tags, QString& description);

// The direct write's body: "type", "content" {"items", "freeText" only when the trimmed
// description is not empty}, "visibility".
OrderedJson directWriteBody(SectionType type, const QStringList& tags, const QString& description,
                            SectionVisibility visibility);

}  // namespace section_voice

}  // namespace zorva
