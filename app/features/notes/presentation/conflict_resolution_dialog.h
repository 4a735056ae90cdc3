#pragma once

#include "app/core/widgets/modal_overlay.h"
#include "app/features/notes/domain/note_entity.h"

#include <QCoroTask>

#include <functional>

class QAbstractButton;
class QLabel;

namespace zorva {

class ClampedTextView;

// Settles a synchronisation conflict: the local version (the note's title and content) beside the
// server's (the "title" and "content" of its `conflictedWith`), and three answers: close, take the
// server's, keep mine. The dialog decides nothing: it closes, then hands the choice to `onResolve` and waits for it.
// The calendar shows it for its events, wrapped as transient notes.
class ConflictResolutionDialog : public ModalOverlay {
    Q_OBJECT
public:
    using OnResolve = std::function<QCoro::Task<>(ConflictResolution)>;
    static constexpr int kContentLines = 5;

    // Shows the dialog and waits until it closes and, after a choice, until `onResolve` is done; a
    // failure of `onResolve` reaches the caller. Closing it otherwise reports nothing.
    static QCoro::Task<> run(QWidget* anchor, NoteEntity note, OnResolve onResolve);
    static ConflictResolutionDialog* show(QWidget* anchor, const NoteEntity& note);

    void choose(ConflictResolution resolution) { close(QVariant(int(resolution))); }

    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* acceptServerButton() const { return acceptServer_; }
    QAbstractButton* keepMineButton() const { return keepMine_; }
    ClampedTextView* localContent() const { return localContent_; }
    ClampedTextView* serverContent() const { return serverContent_; }
    QLabel* serverTitle() const { return serverTitle_; }

protected:
    void layoutPanel() override;
    void changeEvent(QEvent* event) override;

private:
    ConflictResolutionDialog(QWidget* anchor, const NoteEntity& note);
    void retranslate();
    void recolor();

    QLabel* title_;
    QLabel* intro_;
    QLabel* localHeading_ = nullptr;
    QLabel* serverHeading_ = nullptr;
    QList<QLabel*> bodyLabels_;
    QLabel* serverTitle_ = nullptr;
    // The server no longer holds the note at all: its block says so.
    bool serverDeleted_ = false;
    ClampedTextView* localContent_ = nullptr;
    ClampedTextView* serverContent_ = nullptr;
    QAbstractButton* close_;
    QAbstractButton* acceptServer_;
    QAbstractButton* keepMine_;
};

}  // namespace zorva
