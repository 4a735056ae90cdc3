/*
 * Keeps one unsent text under a single key of the box and treats blank text as no draft, both on
 * writing and on reading. Storage exceptions end here, so a failed read looks like an absent
 * draft.
 */
#include "app/features/assistant/data/assistant_draft_storage.h"

#include "app/core/storage/box/box.h"
#include "app/core/utils/log.h"

#include <exception>

namespace zorva {

namespace {
const QString kKey = QStringLiteral("draft");
}

std::optional<QString> AssistantDraftStorage::read() const
{
    try {
        std::optional<QString> text = box_.getText(kKey);
        if (!text || text->trimmed().isEmpty())
            return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AssistantDraftStorage::save(const QString& text)
{
    try {
        // Saving only spaces deletes the earlier draft, so it cannot come back.
        if (text.trimmed().isEmpty())
            box_.remove(kKey);
        else
            box_.putText(kKey, text);
    } catch (const std::exception&) {
    }
}

void AssistantDraftStorage::clear()
{
    try {
        box_.remove(kKey);
    } catch (const std::exception&) {
    }
}

}  // namespace zorva
