/*
 * Keeps the lines of the voice sessions in order of arrival and picks out those the assistant's
 * thread still lacks. A line is looked up by role and key together, so the first delta or text
 * creates it and later ones change it in place. A translation is linked by storing the assistant
 * line's key in the user line, so the link survives growth of the vector. pendingReplicas only
 * reads a transcript and returns copies.
 */
#include "app/features/assistant/domain/voice_transcript.h"

#include "app/features/assistant/domain/replica_persisted.h"

#include <algorithm>

namespace zorva {

// The pointer is good only until the vector grows or shrinks, so callers use it at once.
VoiceTranscriptEntry* VoiceTranscript::find(const QString& role, const QString& key)
{
    for (VoiceTranscriptEntry& entry : entries_) {
        if (entry.key == key && entry.role == role)
            return &entry;
    }
    return nullptr;
}

void VoiceTranscript::append(const QString& role, const QString& delta, const QString& key, bool translator)
{
    if (VoiceTranscriptEntry* entry = find(role, key)) {
        entry->text += delta;
        return;
    }
    entries_.push_back({role, delta, key, std::nullopt, std::nullopt, translator});
}

void VoiceTranscript::replace(const QString& role, const QString& text, const QString& key,
                              const std::optional<QString>& lang, bool translator)
{
    // A user placeholder with this key is found here too, so the transcribed text takes the place
    // where the utterance began.
    if (VoiceTranscriptEntry* entry = find(role, key)) {
        entry->text = text;
        if (lang)
            entry->originalLang = lang;
        return;
    }
    entries_.push_back({role, text, key, lang, std::nullopt, translator});
}

void VoiceTranscript::addPlaceholder(const QString& key, bool translator)
{
    // The key alone decides, so a late start signal puts no placeholder behind text that has
    // already arrived.
    const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.key == key; });
    if (!known)
        entries_.push_back(
            {QStringLiteral("user"), kTranscriptPlaceholder, key, std::nullopt, std::nullopt, translator});
}

void VoiceTranscript::remove(const QString& key)
{
    std::erase_if(entries_, [&](const VoiceTranscriptEntry& e) { return e.key == key; });
}

void VoiceTranscript::pairLastUserWith(const QString& assistantKey)
{
    // With user lines u1 and u2 both unpaired, the first call marks u2 and the next one u1.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->role == QLatin1String("user") && !it->pairedItemId) {
            it->pairedItemId = assistantKey;
            return;
        }
    }
}

const VoiceTranscriptEntry* VoiceTranscript::pairedOf(const VoiceTranscriptEntry& user) const
{
    if (!user.pairedItemId)
        return nullptr;
    for (const VoiceTranscriptEntry& entry : entries_) {
        if (entry.role == QLatin1String("assistant") && entry.key == *user.pairedItemId)
            return &entry;
    }
    return nullptr;
}

bool VoiceTranscript::isPairedAssistant(const VoiceTranscriptEntry& entry) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const VoiceTranscriptEntry& e) {
        return e.role == QLatin1String("user") && e.pairedItemId == entry.key;
    });
}

std::vector<PendingReplica> pendingReplicas(const std::vector<VoiceTranscriptEntry>& transcript,
                                            const std::vector<MessageEntity>& messages)
{
    std::vector<PendingReplica> pending;
    for (const VoiceTranscriptEntry& entry : transcript) {
        if (entry.madeInTranslator)
            continue;
        if (entry.role != QLatin1String("user") && entry.role != QLatin1String("assistant"))
            continue;
        // Trimming serves the test only; the stored text goes out unchanged.
        const QString trimmed = entry.text.trimmed();
        if (trimmed.isEmpty() || trimmed == kTranscriptPlaceholder)
            continue;
        if (replicaAlreadyPersisted(entry.text, messages))
            continue;
        pending.push_back({entry.role, entry.text});
    }
    return pending;
}

}  // namespace zorva
