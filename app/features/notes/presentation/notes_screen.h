#pragma once

#include "app/features/notes/domain/note_entity.h"
#include "app/features/notes/presentation/notes_dictation.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QListView;
class QStackedWidget;

namespace zorva {

class AppTextField;
class EmptyStateView;
class INotesRepository;
class NoteCardDelegate;
class NoteEditScreen;
class NotesListModel;
class ProgressSpinner;
class PullToRefresh;

// The notes page at "/dashboard/notes": the notes of the local store as they change, newest
// first, with a banner while conflicts wait for the user, a card per note (sync mark, conflict
// dialog, delete with confirmation) and the editor over the list for a new or an existing note.
// Opening it refreshes from the server; pulling the list down refreshes, then drains the outbox.
// A search field above the list narrows it to the notes whose title or text holds every word typed
// (any case); a banner says when changes wait for a session that works again.
// The microphone button above the add button holds a spoken session (NotesDictation) that saves
// notes; a strip under the title tells whether it listens or speaks.
class NotesScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        INotesRepository* repository = nullptr;
        // One pass of the outbox over every feature.
        std::function<QCoro::Task<>()> drain;
        NotesDictationServices dictation;
    };

    explicit NotesScreen(Services services, QWidget* parent = nullptr);
    ~NotesScreen() override;

    NotesListModel* model() const { return model_; }
    QListView* listView() const { return list_; }
    NoteCardDelegate* delegate() const { return delegate_; }
    QWidget* conflictBanner() const { return banner_; }
    QLabel* conflictBannerText() const { return bannerText_; }
    QWidget* sessionBanner() const { return sessionBanner_; }
    QLabel* sessionBannerText() const { return sessionBannerText_; }
    AppTextField* searchField() const { return search_; }
    QWidget* emptyState() const;
    // The view shown when the search finds nothing; null while it is not shown.
    QWidget* searchEmptyState() const;
    QWidget* addButton() const { return add_; }
    QWidget* dictationButton() const { return mic_; }
    // The one spinner that stands in for both floating buttons while a dictation connects.
    QWidget* dictationSpinner() const { return busy_; }
    QWidget* dictationStrip() const { return strip_; }
    QLabel* dictationStripText() const { return stripText_; }
    NotesDictation* dictation() const { return dictation_; }
    NoteEditScreen* editor() const { return editor_; }
    bool isLoading() const { return loading_; }
    int conflictCount() const { return conflicts_; }

    void openEditor(const std::optional<NoteEntity>& note = std::nullopt);
    // Asks, then deletes.
    QCoro::Task<> confirmDelete(NoteEntity note);
    QCoro::Task<> settleConflict(NoteEntity note);
    // Refresh, then one pass of the outbox, with the indicator at the top of the list.
    QCoro::Task<> pullToRefresh();

protected:
    void changeEvent(QEvent* event) override;
    // Escape in a search field that holds text clears it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void showNotes(const QList<NoteEntity>& notes);
    void showConflictCount(int count);
    void showWaitingForSession(int count);
    void applySearch();
    void updateBody();
    void placeFab();
    void closeEditor();
    void showError(const QString& text);
    void showDictation();

    Services services_;
    NotesListModel* model_;
    NoteCardDelegate* delegate_;
    QStackedWidget* pages_;
    QWidget* listPage_;
    QLabel* title_;
    QWidget* banner_;
    QLabel* bannerText_;
    QWidget* sessionBanner_;
    QLabel* sessionBannerText_;
    QWidget* searchBar_;
    AppTextField* search_;
    QAbstractButton* clearSearch_;
    QWidget* searchEmptyHolder_;
    EmptyStateView* searchEmpty_ = nullptr;
    QString searchEmptyQuery_;
    // The store's last list; the model shows the part the search lets through.
    QList<NoteEntity> allNotes_;
    PullToRefresh* pull_;
    QStackedWidget* body_;
    ProgressSpinner* spinner_;
    QListView* list_;
    QWidget* emptyHolder_;
    EmptyStateView* empty_ = nullptr;
    QWidget* add_;
    QWidget* mic_ = nullptr;
    QWidget* busy_ = nullptr;
    QWidget* strip_ = nullptr;
    QLabel* stripIcon_ = nullptr;
    QLabel* stripText_ = nullptr;
    NotesDictation* dictation_ = nullptr;
    NoteEditScreen* editor_ = nullptr;
    std::unique_ptr<QObject> listWatch_;
    std::unique_ptr<QObject> countWatch_;
    std::unique_ptr<QObject> sessionWatch_;
    bool loading_ = true;
    int conflicts_ = 0;
    int waitingForSession_ = 0;
};

// Whether the note's title or text holds every word of the query, in any case; an empty query
// lets every note through.
bool noteMatchesQuery(const NoteEntity& note, const QString& query);

}  // namespace zorva
