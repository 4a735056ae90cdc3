#pragma once

#include "app/features/messenger/domain/message_entity.h"

#include <QString>

#include <optional>
#include <vector>

namespace zorva {

// One line of a voice session's transcript. `key` is "user:" or "ai:" followed by the server's
// item id; `pairedItemId` (translator mode) is the key of the assistant line that translates a
// user line.
struct VoiceTranscriptEntry {
    QString role;  // "user" or "assistant"
    QString text;
    QString key;
    std::optional<QString> originalLang;
    std::optional<QString> pairedItemId;
    bool madeInTranslator = false;
    bool operator==(const VoiceTranscriptEntry&) const = default;
};

// A spoken line the assistant's thread does not hold yet.
struct PendingReplica {
    QString role;
    QString text;
    bool operator==(const PendingReplica&) const = default;
};

// The placeholder of a user utterance still being transcribed (U+2026).
inline const QString kTranscriptPlaceholder = QString(QChar(0x2026));

// The transcript of the assistant screen's voice sessions, in order of arrival. UI thread.
class VoiceTranscript {
public:
    const std::vector<VoiceTranscriptEntry>& entries() const { return entries_; }
    bool isEmpty() const { return entries_.empty(); }

    // Adds `delta` to the line of this key and role, or starts one.
    void append(const QString& role, const QString& delta, const QString& key, bool translator);
    // Sets the text (and the language, when given) of the line of this key and role, or adds one.
    void replace(const QString& role, const QString& text, const QString& key, const std::optional<QString>& lang,
                 bool translator);
    // A user utterance began: a placeholder unless a line with this key exists.
    void addPlaceholder(const QString& key, bool translator);
    // Removes every line of this key.
    void remove(const QString& key);
    // The last user line without a translation gets `assistantKey` as its translation.
    void pairLastUserWith(const QString& assistantKey);

    // The assistant line a user line is translated by, or none.
    const VoiceTranscriptEntry* pairedOf(const VoiceTranscriptEntry& user) const;
    // Whether some user line names this assistant line as its translation.
    bool isPairedAssistant(const VoiceTranscriptEntry& entry) const;

private:
    VoiceTranscriptEntry* find(const QString& role, const QString& key);

    std::vector<VoiceTranscriptEntry> entries_;
};

// The lines of the normal mode that are neither empty, nor a placeholder, nor held by the thread as
// a voice message already, in transcript order.
std::vector<PendingReplica> pendingReplicas(const std::vector<VoiceTranscriptEntry>& transcript,
                                            const std::vector<MessageEntity>& messages);

}  // namespace zorva
