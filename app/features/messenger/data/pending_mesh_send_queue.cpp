/*
 * Holds texts in a vector, each with the set of users it has reached. A caller asks dueFor what a
 * user still lacks, delivers it and reports back through markDelivered; the entry stays for the
 * other participants until remove or clear drops it.
 */
#include "app/features/messenger/data/pending_mesh_send_queue.h"

#include <algorithm>

namespace zorva {

void PendingMeshSendQueue::enqueue(const QString& clientId, const QString& content, const QString& conversationId,
                                   const Instant& queuedAt)
{
    Entry entry{{clientId, conversationId, content, queuedAt}, {}};
    for (Entry& existing : entries_) {
        if (existing.due.clientId == clientId) {
            // Replacing in place keeps the queue position but forgets earlier deliveries, so the
            // text is due again for everyone.
            existing = std::move(entry);
            return;
        }
    }
    entries_.push_back(std::move(entry));
}

std::vector<PendingMeshSendEntry> PendingMeshSendQueue::dueFor(const ParticipantsOf& participantsOf,
                                                               const QString& userId) const
{
    std::vector<PendingMeshSendEntry> due;
    for (const Entry& entry : entries_) {
        if (entry.deliveredTo.contains(userId))
            continue;
        // Membership is looked up at each call, so a change of participants takes effect without
        // touching the queue.
        if (participantsOf(entry.due.conversationId).contains(userId))
            due.push_back(entry.due);
    }
    return due;
}

bool PendingMeshSendQueue::markDelivered(const QString& clientId, const QString& userId)
{
    for (Entry& entry : entries_) {
        if (entry.due.clientId != clientId)
            continue;
        // Must be read before the insert. Delivering to A and then B answers true, then false;
        // repeating A also answers false.
        const bool first = entry.deliveredTo.isEmpty();
        entry.deliveredTo.insert(userId);
        return first;
    }
    return false;
}

void PendingMeshSendQueue::remove(const QString& clientId)
{
    std::erase_if(entries_, [&](const Entry& e) { return e.due.clientId == clientId; });
}

bool PendingMeshSendQueue::contains(const QString& clientId) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.due.clientId == clientId; });
}

}  // namespace zorva
