#pragma once

#include "app/features/notes/domain/note_entity.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zorva {

// The notes as screens use them: the local store, shown at once, and the server reached later
// through the outbox. The repository never starts a replay itself.
class INotesRepository {
public:
    virtual ~INotesRepository() = default;

    using ListListener = std::function<void(const QList<NoteEntity>& notes)>;
    using CountListener = std::function<void(int count)>;

    // The list now, then after every change of the store, newest `updatedAt` first, until the
    // answered object is destroyed.
    virtual std::unique_ptr<QObject> watchAll(ListListener listener) = 0;
    // How many notes carry a conflict, now and after every change of the store.
    virtual std::unique_ptr<QObject> watchConflictCount(CountListener listener) = 0;
    // How many notes have a change the server refused for want of a valid session, now and after
    // every change of the outbox; they go out once the session works again.
    virtual std::unique_ptr<QObject> watchWaitingForSession(CountListener listener) = 0;

    virtual QCoro::Task<NoteEntity> create(QString title, QString content, NoteSource source = NoteSource::Manual) = 0;
    // Fails with std::logic_error when the note is not stored.
    virtual QCoro::Task<NoteEntity> update(QString id, std::optional<QString> title,
                                           std::optional<QString> content) = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
    // Merges the server's notes into the store; never fails.
    virtual QCoro::Task<> refresh() = 0;
    // Fails, changing nothing, when the server's version cannot be read for the choice.
    virtual QCoro::Task<> resolveConflict(QString id, ConflictResolution resolution) = 0;
};

}  // namespace zorva
