#pragma once

#include "app/features/notes/domain/note_entity.h"

#include <QAbstractListModel>
#include <QList>

namespace zorva {

// The rows of the notes list: the last list the store delivered, in its order. A list with the
// same notes in the same order changes only the rows whose note changed (an edit, a sync mark), so
// one edit in a long list repaints one card; any other list resets the rows.
class NotesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NoteRole = Qt::UserRole + 1 };

    explicit NotesListModel(QObject* parent = nullptr);

    // Answers whether the rows were reset (rather than changed in place).
    bool setNotes(QList<NoteEntity> notes);
    const QList<NoteEntity>& notes() const { return notes_; }
    const NoteEntity& noteAt(int row) const { return notes_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<NoteEntity> notes_;
};

}  // namespace zorva
