/*
 * Feeds a Qt view from a plain list of notes: setNotes compares the new list with the held one by
 * id, row by row, and either resets the model or signals single rows.
 */
#include "app/features/notes/presentation/notes_list_model.h"

namespace zorva {

NotesListModel::NotesListModel(QObject* parent) : QAbstractListModel(parent) {}

bool NotesListModel::setNotes(QList<NoteEntity> notes)
{
    bool sameRows = notes.size() == notes_.size();
    // The check goes by position, so ids a, b followed by b, a count as other rows and reset the
    // model.
    for (qsizetype i = 0; sameRows && i < notes.size(); ++i)
        sameRows = notes.at(i).id == notes_.at(i).id;
    if (!sameRows) {
        beginResetModel();
        notes_ = std::move(notes);
        endResetModel();
        return true;
    }
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (notes.at(i) == notes_.at(i))
            continue;
        notes_[i] = notes.at(i);
        const QModelIndex changed = index(int(i));
        emit dataChanged(changed, changed);
    }
    return false;
}

int NotesListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(notes_.size()); }

QVariant NotesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= notes_.size())
        return {};
    const NoteEntity& note = notes_.at(index.row());
    if (role == NoteRole)
        return QVariant::fromValue(note);
    if (role == Qt::DisplayRole)
        return note.title;
    return {};
}

}  // namespace zorva
