#pragma once

#include "app/core/utils/instant.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace zorva {

// A queued text as it is handed out for delivery.
struct PendingMeshSendEntry {
    QString clientId;
    QString conversationId;
    QString content;
    Instant queuedAt;
};

// Texts that found no mesh peer when they were sent, kept in memory in insertion order until the
// server's copy settles them. Delivery over the mesh only marks an entry as delivered to a
// participant; it never removes it. UI thread only.
class PendingMeshSendQueue {
public:
    using ParticipantsOf = std::function<QStringList(const QString& conversationId)>;

    // A new entry; one with the same id is replaced in place with an empty delivered set.
    void enqueue(const QString& clientId, const QString& content, const QString& conversationId,
                 const Instant& queuedAt);
    // Entries of conversations `userId` takes part in that it has not received yet, in queue order.
    std::vector<PendingMeshSendEntry> dueFor(const ParticipantsOf& participantsOf, const QString& userId) const;
    // Marks the entry delivered to `userId`; true when this was its first delivery. False when the
    // entry is gone.
    bool markDelivered(const QString& clientId, const QString& userId);
    void remove(const QString& clientId);
    bool contains(const QString& clientId) const;
    int size() const { return int(entries_.size()); }
    void clear() { entries_.clear(); }

private:
    struct Entry {
        PendingMeshSendEntry due;
        QSet<QString> deliveredTo;
    };
    std::vector<Entry> entries_;
};

}  // namespace zorva
