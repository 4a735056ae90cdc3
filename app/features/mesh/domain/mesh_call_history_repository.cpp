/*
 * Hands a listener the list it started with on the next event-loop pass, or sooner if an
 * announcement comes first, then passes on each announced list.
 */
#include "app/features/mesh/domain/mesh_call_history_repository.h"

#include <QTimer>

namespace zorva {

MeshCallHistoryWatch::MeshCallHistoryWatch(const MeshCallHistoryRepository& repository,
                                           QList<MeshCallHistoryEntry> first)
    : first_(std::move(first))
{
    connect(&repository, &MeshCallHistoryRepository::announced, this,
            [this](const QList<MeshCallHistoryEntry>& entries) { announce(entries); });
    QTimer::singleShot(0, this, [this] { flushFirst(); });
}

void MeshCallHistoryWatch::flushFirst()
{
    if (!first_)
        return;
    const QList<MeshCallHistoryEntry> first = std::move(*first_);
    // Moving the value out leaves the optional engaged, so this reset is what marks the list
    // delivered; done before the emit, it stops a re-entrant call from sending it twice.
    first_.reset();
    emit listed(first);
}

void MeshCallHistoryWatch::announce(const QList<MeshCallHistoryEntry>& entries)
{
    // A list announced before the first delivery still comes after it.
    flushFirst();
    emit listed(entries);
}

}  // namespace zorva
