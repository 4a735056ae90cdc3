#pragma once

#include "app/features/mesh/domain/mesh_call_history_entry.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace zorva {

class MeshCallHistoryWatch;

// The mesh calls this device held, newest first. The mesh is the one writer; the call history
// reads and follows it. Listeners always get whole lists, never single entries.
class MeshCallHistoryRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Every readable entry, newest start first.
    virtual QList<MeshCallHistoryEntry> getAll() const = 0;
    // Stores the entry (replacing one of the same call id), then announces the new list.
    virtual void add(const MeshCallHistoryEntry& entry) = 0;
    virtual std::unique_ptr<MeshCallHistoryWatch> watch() const = 0;

signals:
    // The list after a change, for every watch.
    void announced(const QList<zorva::MeshCallHistoryEntry>& entries);
};

// One listener of the mesh call history: first the list as it was when the listener was made,
// delivered on the next pass of the event loop, then every list announced after it, in order.
// Destroying it ends the subscription. UI thread only.
class MeshCallHistoryWatch : public QObject {
    Q_OBJECT
public:
    MeshCallHistoryWatch(const MeshCallHistoryRepository& repository, QList<MeshCallHistoryEntry> first);

signals:
    void listed(const QList<zorva::MeshCallHistoryEntry>& entries);

private:
    void announce(const QList<MeshCallHistoryEntry>& entries);
    void flushFirst();

    std::optional<QList<MeshCallHistoryEntry>> first_;
};

}  // namespace zorva
