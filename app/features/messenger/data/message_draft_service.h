#pragma once

#include <QString>

#include <optional>

namespace zorva {

class Box;
class BoxStore;

// The unsent composer text of each conversation (key: the conversation id, or the conversation
// id, ":" and the topic id), kept in the box "message_drafts" per signed-in user: another account
// on this computer never sees them, and the same user finds them again after signing back in.
// Drafts survive sign-out and restarts. Without a user, or until `init` has opened the box,
// nothing is stored and nothing is found. UI thread only.
class MessageDraftService {
public:
    static constexpr const char* kBoxName = "message_drafts";

    explicit MessageDraftService(BoxStore& boxes);

    // Opens the box; a box that cannot be opened is deleted and opened again empty. A second
    // failure reaches the caller.
    void init();

    std::optional<QString> getDraft(const QString& userId, const QString& key) const;
    // Stores the text unchanged; a text that is empty or only white space deletes the draft.
    void saveDraft(const QString& userId, const QString& key, const QString& text);

private:
    static QString storageKey(const QString& userId, const QString& key);

    BoxStore& boxes_;
    Box* box_ = nullptr;
};

}  // namespace zorva
