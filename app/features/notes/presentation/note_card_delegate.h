#pragma once

#include "app/features/notes/domain/note_entity.h"

#include <QStyledItemDelegate>

class QListView;

namespace zorva {

// Paints one note as a card: an accent bar on the leading edge in the note's colour, a headset
// badge for dictated notes, the title (wrapping), the sync mark (orange for a conflict, grey while
// unsent), a delete button, up to three lines of content and the local creation time. Clicks on
// the card, its conflict mark and its delete button come out as signals.
class NoteCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Rows the view lays out per turn of the event loop.
    static constexpr int kLayoutBatch = 60;

    explicit NoteCardDelegate(QListView* view);

    // The accent colour of a note: of its title, or of its id when the title is empty.
    static QColor accentOf(const NoteEntity& note);
    // "dd.MM.yyyy HH:mm" of the creation time in local time.
    static QString timeText(const NoteEntity& note);

    struct Geometry {
        QRect card;
        QRect badge;  // empty without one
        QRect title;
        QRect mark;  // the sync or conflict mark; empty without one
        QRect remove;
        QRect content;
        QRect time;
    };
    Geometry geometry(const QRect& row, const NoteEntity& note, Qt::LayoutDirection direction) const;

    // The height last measured for the note at the view's width; -1 when there is none.
    int measuredHeight(const QString& noteId) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    void openRequested(const zorva::NoteEntity& note);
    void deleteRequested(const zorva::NoteEntity& note);
    void conflictRequested(const zorva::NoteEntity& note);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    int heightFor(const NoteEntity& note, int width) const;

    QListView* view_;
};

}  // namespace zorva
