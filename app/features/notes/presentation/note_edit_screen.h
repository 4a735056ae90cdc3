#pragma once

#include "app/features/notes/domain/note_entity.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace zorva {

class ProgressSpinner;

// The page that writes a new note or edits one: a title and a body of plain text under an app bar
// with the save action, in an accent colour that follows the title as it is typed. Saving stores
// the trimmed texts; a title of only blanks saves nothing. A failed save shows the error in a red
// bar and keeps the page with its text.
class NoteEditScreen : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<QCoro::Task<>(QString title, QString content)> onCreate;
        std::function<QCoro::Task<>(QString id, QString title, QString content)> onUpdate;
        // The page is done: true after a save, false when left without one.
        std::function<void(bool saved)> onClosed;
    };

    NoteEditScreen(std::optional<NoteEntity> note, Callbacks callbacks, QWidget* parent = nullptr);

    // The accent colour: of the trimmed title; of the note's id when that is empty; of "note-new"
    // for a new note without a title.
    static QColor accentFor(const QString& title, const std::optional<NoteEntity>& note);
    QColor accent() const;

    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* contentField() const { return content_; }
    QPushButton* saveButton() const { return save_; }
    bool isSaving() const { return saving_; }

    QCoro::Task<> save();
    void leave();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void recolor();
    void setSaving(bool saving);

    std::optional<NoteEntity> note_;
    Callbacks callbacks_;
    QToolButton* back_;
    QLabel* heading_;
    QPushButton* save_;
    ProgressSpinner* spinner_;
    QWidget* accentBar_;
    QLineEdit* title_;
    QWidget* divider_;
    QPlainTextEdit* content_;
    bool saving_ = false;
};

}  // namespace zorva
