#pragma once

#include "app/features/assistant/domain/assistant_action.h"
#include "app/features/assistant/domain/voice_transcript.h"
#include "app/features/assistant/presentation/assistant_chat_bloc.h"
#include "app/features/assistant/presentation/chat/assistant_file_card.h"

#include <QHash>
#include <QListView>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVariantAnimation;

namespace zorva {

class AssistantFeedDelegate;
class AssistantFeedModel;
class ProgressSpinner;

// The feed's list: its rows sit at the bottom and grow upwards, and a list resting at its newest
// row stays there as rows come. The text of a row can be selected with the mouse (a drag within
// the row, a double click for all of it) and copied with the copy key or the context menu, which
// copies the whole row when nothing is selected.
class AssistantFeedList : public QListView {
    Q_OBJECT
public:
    explicit AssistantFeedList(QWidget* parent = nullptr);
    bool isAtBottom() const;
    void setDelegateForHits(AssistantFeedDelegate* delegate) { hits_ = delegate; }
    // The selected text, or the text of `row` (when >= 0) with nothing selected.
    QString textToCopy(int row = -1) const;
    // Puts textToCopy(row) on the clipboard; false when there was nothing to copy.
    bool copy(int row = -1);

signals:
    // The list was scrolled to within a screen of its first row.
    void nearTop();
    void fileTapped(int row);
    void actionTapped(int row);
    void linkTapped(const QString& link);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void anchor();
    QStyleOptionViewItem optionFor(const QModelIndex& index) const;

    AssistantFeedDelegate* hits_ = nullptr;
    bool stick_ = true;
    bool anchoring_ = false;
    // Rows put above the others keep what the user looks at in place: the distance from the
    // bottom is restored once the list has its new height (-1: nothing to restore).
    int keepFromBottom_ = -1;
    // The row a press started a selection in (-1: none), and whether the mouse moved the cursor.
    int selectingRow_ = -1;
    bool dragged_ = false;
};

// The assistant's thread as the screen shows it: a progress indicator while it loads, the error
// with a retry, the hint when it is empty, and otherwise the list of messages, the spoken lines
// not stored yet and the typing row. It holds the file cards of the rows whose files were opened.
class AssistantChatFeed : public QWidget {
    Q_OBJECT
public:
    struct Services {
        AssistantFileCard::Services files;
        // Opens a web address in the browser; false when it did not.
        std::function<bool(const QUrl&)> launch;
    };

    AssistantChatFeed(const AssistantThread& thread, Services services, QWidget* parent = nullptr);
    ~AssistantChatFeed() override;

    void setStatus(AssistantChatStatus status);
    void setPending(std::vector<PendingReplica> pending);
    void retranslate();

    AssistantChatStatus status() const { return status_; }
    // "progress", "error", "empty" or "list": what the feed shows now.
    QString shownView() const;
    AssistantFeedList* list() const { return list_; }
    AssistantFeedModel& model() const { return *model_; }
    AssistantFeedDelegate& delegate() const { return *delegate_; }
    // The card of a message's file, made on its first tap.
    AssistantFileCard* cardFor(int row);
    QPushButton* retryButton() const { return retry_; }

signals:
    void retryRequested();
    // Older messages are wanted: the list was scrolled near its top.
    void olderRequested();
    void actionTapped(const zorva::AssistantAction& action);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void openFile(int row);
    void updateSpinner();

    Services services_;
    const AssistantThread& thread_;
    AssistantChatStatus status_ = AssistantChatStatus::initial;
    AssistantFeedModel* model_;
    AssistantFeedDelegate* delegate_;
    AssistantFeedList* list_;
    QStackedLayout* stack_;
    QWidget* progressPage_;
    QWidget* errorPage_;
    QLabel* errorText_;
    QPushButton* retry_;
    QLabel* hint_;
    QVariantAnimation* spin_;
    QHash<QString, AssistantFileCard*> cards_;
};

}  // namespace zorva
