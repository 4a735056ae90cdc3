#pragma once

#include "app/core/utils/instant.h"
#include "app/core/utils/ordered_json.h"
#include "app/features/messenger/domain/message_attachment.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace zorva {

class Box;
class BoxStore;

// An outgoing message the server has not confirmed yet, as the send path stores it.
struct PendingMessageRecord {
    QString conversationId;
    QString content;
    MessageAttachment attachment;
    std::optional<QString> topicId;
    Instant sentAt;    // local time of sending
    QString senderId;  // the user's id, or "me" while it is not known
    // A forward's first author; stored only when present.
    std::optional<QString> forwardedFromId{};
    std::optional<QString> forwardedFromName{};

    bool operator==(const PendingMessageRecord&) const = default;

    // The stored form: the fourteen keys in this order, none as null.
    OrderedJson toJson() const;
};

// Unconfirmed outgoing messages in the box "pending_messages", under their temporary id, so they
// are shown again after a restart and sent again when the connection returns. Until `init` has
// opened the box every call does nothing and the readers answer empty. An unreadable record is
// left in the box and skipped by every read. UI thread only.
class PendingMessageService {
public:
    static constexpr const char* kBoxName = "pending_messages";

    explicit PendingMessageService(BoxStore& boxes);

    // Opens the box; a box that cannot be opened is deleted and opened again empty. A second
    // failure reaches the caller.
    void init();

    void save(const QString& tempId, const PendingMessageRecord& record);
    void remove(const QString& tempId);
    // Every readable record with "id" set to its key, in the plain character order of the keys.
    QList<QJsonObject> getAll() const;
    QList<QJsonObject> getForConversation(const QString& conversationId) const;
    void clearAll();

private:
    BoxStore& boxes_;
    Box* box_ = nullptr;
};

}  // namespace zorva
